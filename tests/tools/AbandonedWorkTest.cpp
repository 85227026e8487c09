/*
 * Checks that work left behind by ended processes is recognised and removed, while that of running
 * ones and the user's own files stay. Items in the temporary folder carry their process number in
 * their name; staged files and work folders beside outputs are found through ledgers, one per
 * process, in the cache folder. The first test reads process numbers back from names. The second
 * lays out leftovers of both kinds, calls AbandonedWork::reclaim() once and looks at what is left.
 */
#include "tools/AbandonedWork.h"

#include "platform/AppPaths.h"
#include "platform/TemporaryFolder.h"
#include "platform/Uuid.h"
#include "support/PrivateTemporaryFolder.h"
#include "tools/StagedOutput.h"
#include "tools/StagedPrefixes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace morvane;
using namespace morvane::test;

namespace {

// The number of a process that has ended and been reaped.
pid_t endedProcess() {
    // The child leaves through _exit(), so it runs none of the exit handlers and flushes none of
    // the buffers copied from the test. Without waitpid() it would remain a zombie, whose number
    // still counts as an existing process.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

QString uuid() {
    return Uuid::text(QUuid::createUuid());
}

void touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("x");
}

TEST(AbandonedWorkTest, WorkItemNamesCarryTheirProcess) {
    const QString name = TemporaryFolder::ownedName(QStringLiteral("Morvane-join-"));
    EXPECT_TRUE(name.startsWith(QStringLiteral("Morvane-join-p%1-").arg(::getpid())));
    EXPECT_EQ(TemporaryFolder::owner(name), ::getpid());
    // A file extension after the UUID does not hide the owner.
    EXPECT_EQ(TemporaryFolder::owner(name + QStringLiteral(".txt")), ::getpid());
    const QString id = uuid();
    struct Case {
        QString name;
        std::optional<pid_t> owner;
    };
    // An owner is read only from a name with a known prefix, a p with a positive decimal number,
    // and a whole UUID in upper case. Thus p12 gives 12, while p0, p12a, a lower-case UUID or a
    // missing number give no owner, and such an item is left alone.
    const Case cases[] = {
        {QStringLiteral("MorvaneAudio-p12-") + id, 12},
        {QStringLiteral("Morvane-SeekPreview-p345-") + id, 345},
        {QStringLiteral("Morvane-Crop-p7-") + id + QStringLiteral(".txt"), 7},
        {QStringLiteral("Morvane-join-") + id, std::nullopt},
        {QStringLiteral("Morvane-join-p0-") + id, std::nullopt},
        {QStringLiteral("Morvane-join-p12a-") + id, std::nullopt},
        {QStringLiteral("Morvane-join-p12-") + id.toLower(), std::nullopt},
        {QStringLiteral("Morvane-join-p12-not-a-uuid"), std::nullopt},
        {QStringLiteral("Other-join-p12-") + id, std::nullopt},
        {QStringLiteral("morvane.socket"), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TemporaryFolder::owner(c.name), c.owner) << c.name.toStdString();
}

TEST(AbandonedWorkTest, TheNextStartRemovesWhatEndedProcessesLeftAndNothingElse) {
    PrivateTemporaryFolder temporary;
    QTemporaryDir home;
    const QByteArray previousCache = qgetenv("XDG_CACHE_HOME");
    // Has to come before StagedOutput::path() below, so that this process's ledger is written into
    // the test's own cache folder and reclaim() reads no real one.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
    const QString folder = TemporaryFolder::path();
    const pid_t ended = endedProcess();
    const QString dead = QString::number(ended);
    const QString live = QString::number(::getpid());

    // The private temporary folder.
    const QStringList abandoned{QStringLiteral("Morvane-join-p") + dead + u'-' + uuid(),
                                QStringLiteral("Morvane-Crop-p") + dead + u'-' + uuid() +
                                    QStringLiteral(".txt")};
    // Each name fails a different condition: its process still runs, it has no process number, it
    // has no UUID, or its prefix is foreign although the process has ended.
    const QStringList kept{QStringLiteral("Morvane-join-p") + live + u'-' + uuid(),
                           QStringLiteral("Morvane-join-") + uuid(),
                           QStringLiteral("Morvane-AddedAudioCache"),
                           QStringLiteral("notes-p") + dead + u'-' + uuid()};
    // One abandoned item is a folder with something inside, which takes a recursive removal; the
    // other is a plain file.
    QDir(folder).mkpath(abandoned[0] + QStringLiteral("/inner"));
    touch(folder + u'/' + abandoned[1]);
    for (const QString& name : kept)
        QDir(folder).mkdir(name);
    // A link with an abandoned name goes; what it points at stays.
    const QString link = QStringLiteral("Morvane-join-p") + dead + u'-' + uuid();
    // The link points at a kept folder, so following it instead of removing the link itself would
    // show up as a loss among the kept names.
    ASSERT_TRUE(QFile::link(folder + u'/' + kept[0], folder + u'/' + link));

    // Staged files beside destinations: this process notes its own; an ended one's ledger is
    // made by hand.
    QTemporaryDir outputs;
    // Asking for the path is what enters it in the ledger; the file itself is made afterwards by
    // touch().
    const QString mine =
        StagedOutput::path(outputs.path(), StagedPrefixes::exportOutput, QStringLiteral("mp4"));
    touch(mine);
    const QString staged = outputs.filePath(StagedPrefixes::exportOutput + uuid() + ".mp4");
    const QString stagedBase =
        outputs.filePath(StagedPrefixes::baseTimelineOutput + uuid() + ".mov");
    const QString users = outputs.filePath(QStringLiteral("interview.mp4"));
    const QString linked = outputs.filePath(StagedPrefixes::exportOutput + uuid() + ".mkv");
    // Listed in the ledger but never created. The work folders come after it in the list, so a
    // missing file must not end the clean-up early.
    const QString gone = outputs.filePath(StagedPrefixes::exportOutput + uuid() + ".mp4");
    for (const QString& path : {staged, stagedBase, users})
        touch(path);
    // Its name is that of a staged file, but it leads to the user's video; both the link and the
    // video must survive.
    ASSERT_TRUE(QFile::link(users, linked));
    // Work folders beside outputs: one made by the ended process goes with what it holds; a
    // folder whose name goes on past the UUID is not ours, nor is a link in a folder's place
    // (what it leads to stays).
    const QString work = outputs.filePath(StagedPrefixes::joinedVideos + uuid());
    QDir().mkpath(work + QStringLiteral("/inner"));
    touch(work + QStringLiteral("/part-0.mkv"));
    const QString stitch = outputs.filePath(StagedPrefixes::audioStitch + uuid());
    QDir().mkpath(stitch);
    touch(stitch + QStringLiteral("/result.wav"));
    const QString notWork = outputs.filePath(StagedPrefixes::joinedVideos + uuid() + ".d");
    QDir().mkpath(notWork);
    const QString photos = outputs.filePath(QStringLiteral("photos"));
    QDir().mkpath(photos);
    touch(photos + QStringLiteral("/1.jpg"));
    const QString linkedWork = outputs.filePath(StagedPrefixes::joinedVideos + uuid());
    ASSERT_TRUE(QFile::link(photos, linkedWork));
    const QString ledgers = AppPaths::caches() + QStringLiteral("/Staged");
    const QStringList mineLedgers = QDir(ledgers).entryList(QDir::Files);
    // Only the staged path requested above has made a ledger so far, so the single file here
    // belongs to this process.
    ASSERT_EQ(mineLedgers.size(), 1);
    // A ledger is named by the boot, an underscore and the process number. Reusing this boot's
    // part makes the hand-made ledger look like one written since the computer started.
    const QString boot = mineLedgers[0].section(u'_', 0, 0);
    // Paths are stored as bytes, each closed by a zero byte, the one separator that cannot occur
    // in a path; a line break could.
    const auto ledger = [&](const QString& name, const QStringList& paths) {
        QFile file(ledgers + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (const QString& path : paths)
            file.write(QFile::encodeName(path) + '\0');
    };
    // Being listed is not enough: of these eight paths staged, work and stitch are to go, and the
    // others must be passed over for their name, for being links or for not existing.
    ledger(boot + u'_' + dead + QStringLiteral(".ledger"),
           {staged, users, linked, gone, work, stitch, notWork, linkedWork});
    // Before a restart of the computer the number may now belong to a live process.
    ledger(QStringLiteral("0ld-b00t_") + live + QStringLiteral(".ledger"), {stagedBase});

    AbandonedWork::reclaim();

    // exists() follows a link and is false when its target is missing, so a link left behind is
    // asked about separately.
    for (const QString& name : abandoned + QStringList{link})
        EXPECT_FALSE(QFileInfo(folder + u'/' + name).exists() ||
                     QFileInfo(folder + u'/' + name).isSymLink())
            << name.toStdString();
    for (const QString& name : kept)
        EXPECT_TRUE(QFileInfo::exists(folder + u'/' + name)) << name.toStdString();
    EXPECT_FALSE(QFileInfo::exists(staged));
    // Its ledger carries the number of this running process but another boot, so the number alone
    // must not protect the file.
    EXPECT_FALSE(QFileInfo::exists(stagedBase));
    EXPECT_TRUE(QFileInfo::exists(mine)) << "this process still runs";
    EXPECT_TRUE(QFileInfo::exists(users)) << "not a staged name";
    EXPECT_TRUE(QFileInfo(linked).isSymLink()) << "a link is no staged file of ours";
    EXPECT_FALSE(QFileInfo::exists(work));
    EXPECT_FALSE(QFileInfo::exists(stitch));
    EXPECT_TRUE(QFileInfo(notWork).isDir());
    EXPECT_TRUE(QFileInfo(linkedWork).isSymLink()) << "a link is no work folder of ours";
    EXPECT_TRUE(QFileInfo::exists(photos + QStringLiteral("/1.jpg")));
    // The two hand-made ledgers are gone once they are dealt with; this process's own stays, since
    // its staged file is still in use.
    EXPECT_EQ(QDir(ledgers).entryList(QDir::Files), mineLedgers);
    qputenv("XDG_CACHE_HOME", previousCache);
}

} // namespace
