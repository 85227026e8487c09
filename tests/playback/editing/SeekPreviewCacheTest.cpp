/*
 * Checks the bookkeeping of a proxy cache: its byte budget, its folders on disk and its build
 * gate, using tiny files instead of encoded video. Range entries share file leases, and a folder
 * disappears when the last holder of its lease lets go. Asking for the available bytes can itself
 * evict entries. A successful beginBuild has to be matched by finishBuild, because shutdown waits
 * for it.
 */
#include "playback/editing/SeekPreviewCache.h"

#include "platform/Uuid.h"
#include "support/AwaitTask.h"
#include "support/EventLoop.h"
#include "tools/SourceIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace morvane {
namespace {

using Cache = SeekPreviewCache;

// A proxy folder with one file of `bytes` recorded size.
std::shared_ptr<Cache::FileLease> lease(const QString& base, std::int64_t bytes) {
    // The lease deletes the whole folder of its file, so each one needs a folder of its own. The
    // budget counts the `bytes` passed in, which lets five bytes on disk stand for 20 MiB.
    const QString folder = base + QStringLiteral("/proxy-") + Uuid::text(QUuid::createUuid());
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/video.mov"));
    file.open(QIODevice::WriteOnly);
    file.write("proxy");
    file.close();
    return std::make_shared<Cache::FileLease>(file.fileName(), bytes);
}

qint64 finishedProcess() {
    QProcess process;
    process.start(QStringLiteral("true"), {});
    process.waitForFinished();
    return process.processId() ? process.processId() : 999999;
}

TEST(SeekPreviewCacheTest, TheBudgetEvictsOldRangesWhileTheirLeasesCanGo) {
    QTemporaryDir base;
    Cache cache;
    EXPECT_EQ(cache.availableBytes(), 50331648);
    const std::int64_t twenty = 20 * 1024 * 1024;
    const Cache::RangeKey key{base.filePath("source.mp4"), "r", 1, 0};
    auto first = lease(base.path(), twenty);
    auto second = lease(base.path(), twenty);
    const QString firstFolder = QFileInfo(first->url).absolutePath();
    // Recording a file counts its bytes but does not keep the lease alive: the folder goes below
    // as soon as the test drops the last pointer.
    cache.recordFile(first);
    cache.recordFile(second);
    cache.appendRange(std::make_shared<Cache::RangeEntry>(key, first, av::TimeRange{0, 100}));
    cache.appendRange(std::make_shared<Cache::RangeEntry>(key, second, av::TimeRange{0, 100}));
    second.reset();
    // The first lease is held elsewhere (a player item): evicting it frees nothing, so the second
    // goes as well.
    EXPECT_EQ(cache.availableBytes(), 8388608 + twenty);
    EXPECT_TRUE(cache.rangeEntries().empty());
    EXPECT_TRUE(QFileInfo::exists(firstFolder));
    first.reset();
    EXPECT_FALSE(QFileInfo::exists(firstFolder)); // the last holder removed its folder
    EXPECT_EQ(cache.availableBytes(), 50331648);

    auto older = lease(base.path(), twenty);
    auto newer = lease(base.path(), twenty);
    cache.recordFile(older);
    cache.recordFile(newer);
    cache.appendRange(std::make_shared<Cache::RangeEntry>(key, older, av::TimeRange{0, 100}));
    cache.appendRange(std::make_shared<Cache::RangeEntry>(key, newer, av::TimeRange{0, 100}));
    older.reset();
    newer.reset();
    // Here the entries are the last holders. Evicting the older one gives 48 - 20 = 28 MiB, and
    // eviction stops there with the newer range kept.
    EXPECT_EQ(cache.availableBytes(), 29360128);
    EXPECT_EQ(cache.rangeEntries().size(), 1u);
}

TEST(SeekPreviewCacheTest, ReclaimingRemovesOnlyWellNamedFoldersOfFinishedProcessesOnce) {
    QTemporaryDir base;
    const QString uuid = Uuid::text(QUuid::createUuid());
    const qint64 dead = finishedProcess();
    const QString prefix = Cache::folderPrefix;
    // Each name breaks one rule: a process number of 0, one with a letter in it, no UUID, a
    // malformed UUID, and the number of the running process.
    const QStringList kept{prefix + "0-" + uuid, prefix + "12a-" + uuid,
                           prefix + QString::number(dead),
                           prefix + QString::number(dead) + "-not-a-uuid",
                           prefix + QString::number(::getpid()) + "-" + uuid};
    for (const QString& name : kept)
        QDir(base.path()).mkdir(name);
    const QString abandoned = prefix + QString::number(dead) + "-" + uuid;
    // The inner folder makes a plain rmdir fail, so the removal has to work on whole trees.
    QDir(base.path()).mkpath(abandoned + "/inner");
    // A link with an abandoned name: the link goes, what it points at stays.
    QDir(base.path()).mkpath("target");
    QFile(base.filePath("target/keep.txt")).open(QIODevice::WriteOnly);
    const QString link = prefix + QString::number(dead) + "-" + Uuid::text(QUuid::createUuid());
    ASSERT_TRUE(QFile::link(base.filePath("target"), base.filePath(link)));

    Cache cache;
    cache.reclaimAbandonedFiles(base.path());
    for (const QString& name : kept)
        EXPECT_TRUE(QFileInfo::exists(base.filePath(name))) << name.toStdString();
    EXPECT_FALSE(QFileInfo::exists(base.filePath(abandoned)));
    // isSymLink looks at the link itself, whereas exists would follow it to the target.
    EXPECT_FALSE(QFileInfo(base.filePath(link)).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(base.filePath("target/keep.txt")));

    // The name that was just removed is created again, so its survival shows that the second call
    // does no work.
    QDir(base.path()).mkdir(abandoned);
    cache.reclaimAbandonedFiles(base.path());
    EXPECT_TRUE(QFileInfo::exists(base.filePath(abandoned))); // once per process
}

TEST(SeekPreviewCacheTest, FoldersAreNamedByProcessAndShutdownWaitsForTheBuild) {
    QTemporaryDir base;
    Cache cache;
    const QString folder = cache.makeDirectory(base.path());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(Cache::folderPrefix +
                                                        QString::number(::getpid()) + "-"));
    // The last 37 characters are a hyphen and a UUID of 36.
    EXPECT_EQ(QFileInfo(folder).fileName().size(),
              Cache::folderPrefix.size() + QString::number(::getpid()).size() + 37);

    ASSERT_TRUE(cache.beginBuild());
    EXPECT_FALSE(cache.beginBuild());
    bool finished = false;
    // The captures live in the lambda object, not in the coroutine, so `shutdown` must stay in
    // scope until the task has ended. The task starts at the call and runs up to its first real
    // wait.
    auto shutdown = [&]() -> QCoro::Task<> {
        co_await cache.shutdown();
        finished = true;
    };
    auto running = shutdown();
    test::runEventsFor(100);
    EXPECT_FALSE(finished);
    cache.finishBuild();
    ASSERT_TRUE(test::waitUntil([&] { return finished; }));
    EXPECT_FALSE(cache.beginBuild()); // no build after shutdown
}

TEST(SeekPreviewCacheTest, EntriesStopBeingCurrentWhenTheirFilesChangeAndCoverHalfOpenRanges) {
    QTemporaryDir base;
    const QString source = QDir::cleanPath(base.filePath("source.mp4"));
    // The file closes when the lambda returns, so the new content is on disk before an identity is
    // taken from it.
    const auto write = [&](const QByteArray& text) {
        QFile file(source);
        file.open(QIODevice::WriteOnly);
        file.write(text);
    };
    write("source");
    auto proxy = lease(base.path(), 10);
    const Cache::RangeEntry entry({source, TrackingReprojection::sourceIdentity(source), 1, 0},
                                  proxy, av::TimeRange{100, 50});
    EXPECT_TRUE(entry.isCurrent());
    // The other spelling matches because paths are cleaned before they are compared. The range
    // starts at 100 and is 50 long, so 150 is already outside.
    EXPECT_TRUE(entry.covers({base.path() + "/./source.mp4", 1, 100}));
    EXPECT_FALSE(entry.covers({source, 2, 120}));
    EXPECT_FALSE(entry.covers({source, 1, 150}));
    // Another length: the identity changes whatever the resolution of the file's time.
    write("replaced source");
    EXPECT_FALSE(entry.isCurrent());

    auto other = lease(base.path(), 10);
    const Cache::Entry whole(source, av::Composition(), other,
                             TrackingReprojection::sourceIdentity(source));
    EXPECT_TRUE(whole.isCurrent());
    // The source is untouched here: a missing proxy file is enough to make an entry stale.
    QFile::remove(other->url);
    EXPECT_FALSE(whole.isCurrent());
}

} // namespace
} // namespace morvane
