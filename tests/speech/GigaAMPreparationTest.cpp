/*
 * Runs the whole preparation of a Python and model pair against a temporary home and root and a
 * local HTTP server. A run looks for a usable Python and model files, makes or downloads what is
 * missing, publishes the folders and writes the registration. The fixture replaces the probe, the
 * index and the runtime maker, and tests swap further parts to steer the run into success,
 * failure, a busy lock or cancellation. Checks after a run look at the disk and the registry,
 * since a run that stops early must leave no half-made folder behind.
 */
#include "SpeechFolder.h"
#include "platform/CancelledError.h"
#include "platform/Uuid.h"
#include "speech/GigaAMRuntimeMaker.h"
#include "speech/GigaAMSetupError.h"
#include "support/EventLoop.h"
#include "support/FakeUvArchive.h"
#include "support/LoopbackHttpServer.h"
#include "support/ProcessTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;

namespace {

const QString checkpoint = QStringLiteral("v3_e2e_rnnt.ckpt");
const QString tokenizer = QStringLiteral("v3_e2e_rnnt_tokenizer.model");
// 3011 bytes long, so the first 100 taken for the wrong digest begin exactly like the real file
// and differ by being cut short.
const QByteArray checkpointBody = QByteArray("checkpoint ") + QByteArray(3000, 'c');
const QByteArray tokenizerBody = QByteArray("tokenizer ") + QByteArray(300, 't');
const QString ready =
    QStringLiteral("Модель распознавания речи готова · модель и среда доступны обоим приложениям");
const QString preparing = QStringLiteral("Подготавливаю отдельную Python-среду…");

class GigaAMPreparationTest : public ::testing::Test {
protected:
    // The digests are computed from the very bytes the server hands out, so a download passes its
    // check by default. The environment is built again with these settings over the same data
    // location, which puts the pairs made by folder under its root. The fixture's maker creates a
    // runtime that passing does not list, so a test that needs a made runtime to be accepted has
    // to replace the probe.
    GigaAMPreparationTest() {
        SpeechRuntimeSettings settings;
        settings.modelBaseAddress = server.url(QStringLiteral("/gigaam/"));
        settings.checkpointMD5 = Digest::md5(checkpointBody);
        settings.tokenizerSHA256 = Digest::sha256(tokenizerBody);
        giga = GigaAMEnvironment(folder.path(QStringLiteral("data")),
                                 folder.path(QStringLiteral("home")), settings);
        giga.probe = [this](QString python, CancellationTokenPtr) -> QCoro::Task<bool> {
            co_return passing.contains(python);
        };
        giga.indexedFiles = [](CancellationTokenPtr) -> QCoro::Task<QStringList> { co_return {}; };
        giga.makeRuntime = [this](QString root, GigaAMEnvironment::StageReporter,
                                  CancellationTokenPtr) -> QCoro::Task<QString> {
            ++made;
            co_return SpeechFolder::makePython(root + QStringLiteral("/Runtimes/") +
                                               Uuid::text(QUuid::createUuid()));
        };
        server.serve(QStringLiteral("/gigaam/") + checkpoint, checkpointBody);
        server.serve(QStringLiteral("/gigaam/") + tokenizer, tokenizerBody);
    }

    GigaAMInstallation prepare(CancellationTokenPtr token = CancellationToken::create()) {
        return waitForTask(giga.prepare(
            std::nullopt, std::nullopt, [this](const QString& text) { stages.push_back(text); },
            std::move(token)));
    }
    // Returns the message of a set-up error. A run that succeeds gives a text of its own, so a
    // test that expects a failure shows plainly that none came.
    QString failure() {
        try {
            prepare();
        } catch (const GigaAMSetupError& error) {
            return error.message();
        }
        return QStringLiteral("no failure");
    }
    // Everything the root holds, recursively, hidden files too.
    QStringList tree() const {
        // Paths are relative to the root, the extra one dropping the slash. Sorting is needed
        // because QDirIterator promises no order.
        QStringList result;
        QDirIterator walk(giga.root(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
        while (walk.hasNext())
            result.push_back(walk.next().mid(giga.root().size() + 1));
        result.sort();
        return result;
    }
    QStringList folders(const QString& prefix) const {
        return QDir(giga.root()).entryList({prefix + u'*'}, QDir::Dirs);
    }
    QString home(const QString& relative) const { return giga.home + u'/' + relative; }

    LoopbackHttpServer server;
    SpeechFolder folder;
    GigaAMEnvironment giga{QString(), QString()};
    QStringList passing;
    QStringList stages;
    int made = 0;
};

TEST_F(GigaAMPreparationTest, ARegisteredPairIsOnlyRegisteredAgain) {
    const GigaAMInstallation older = folder.makeSharedPair();
    const GigaAMInstallation newer = folder.makeSharedPair();
    giga.writeRegistration(older);
    giga.writeRegistration(newer);
    passing = {older.python};
    // The lock file is the single new entry a run may leave here; the combined list is sorted
    // again to match tree().
    QStringList before = tree() + QStringList{QStringLiteral("install.lock")};
    before.sort();

    EXPECT_EQ(prepare(), older);

    EXPECT_EQ(stages, QStringList{ready});
    // Registering older again moves it to the end instead of adding a third entry, so the last
    // entry is the pair used most recently.
    EXPECT_EQ(giga.registered().back(), older);
    EXPECT_EQ(giga.registered().size(), 2u);
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(made, 0);
}

// A model file found on the machine is linked, not copied, but only when it is the published
// file: a truncated or foreign checkpoint is downloaded instead.
TEST_F(GigaAMPreparationTest, AFoundModelFileIsLinkedOnlyWhenItsDigestHolds) {
    const struct {
        const char* what;
        QByteArray found;
        bool linked;
    } cases[] = {{"right digest", checkpointBody, true},
                 {"wrong digest", checkpointBody.left(100), false}};
    // A working Python is handed in, so the rounds deal with model files alone and no runtime has
    // to be made.
    const QString python = SpeechFolder::makePython(folder.path(QStringLiteral("own-env")));
    passing = {python};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        stages.clear();
        QDir().mkpath(home(QStringLiteral(".cache/gigaam")));
        writeFile(home(QStringLiteral(".cache/gigaam/") + checkpoint), each.found);

        const GigaAMInstallation installation = waitForTask(giga.prepare(
            python, std::nullopt, [this](const QString& text) { stages.push_back(text); },
            CancellationToken::create()));

        EXPECT_EQ(installation.python, python);
        const QFileInfo linked(installation.models + u'/' + checkpoint);
        EXPECT_EQ(linked.isSymLink(), each.linked);
        // The wrong file is neither linked nor kept: the full body from the server is there
        // instead.
        EXPECT_EQ(readFile(linked.filePath()), each.linked ? each.found : checkpointBody);
        EXPECT_EQ(readFile(installation.models + u'/' + tokenizer), tokenizerBody);
        EXPECT_EQ(readFile(installation.models + QStringLiteral("/.vondrel-published")),
                  "registry-v1");
        EXPECT_EQ(
            stages,
            QStringList({(each.linked ? QStringLiteral("Использую найденный ")
                                      : QStringLiteral("Загружаю ")) +
                             checkpoint + QStringLiteral("…"),
                         QStringLiteral("Загружаю ") + tokenizer + QStringLiteral("…"), ready}));
        EXPECT_EQ(giga.registered().back(), installation);
        EXPECT_TRUE(QDir(giga.root() + QStringLiteral("/Downloads")).isEmpty());
        // The next round finds this one's folder: start it afresh.
        QDir(installation.models).removeRecursively();
        QFile::remove(giga.registry());
    }
}

TEST_F(GigaAMPreparationTest, FailuresRemoveExactlyWhatTheRunCreated) {
    // passing stays empty, so the registered Python fails its probe and the run goes on to the
    // maker. The registration of this pair has to survive all three failures.
    const GigaAMInstallation registered = folder.makeSharedPair();
    giga.writeRegistration(registered);
    const QByteArray registry = readFile(giga.registry());
    const QString elsewhere = folder.path(QStringLiteral("elsewhere/bin/python3"));

    // The maker gives a Python outside the shared folder: it is not ours to remove.
    giga.makeRuntime = [&](QString, GigaAMEnvironment::StageReporter,
                           CancellationTokenPtr) -> QCoro::Task<QString> {
        co_return SpeechFolder::makePython(folder.path(QStringLiteral("elsewhere")));
    };
    EXPECT_EQ(failure(), QStringLiteral("Установщик вернул среду вне общей папки. Существующие "
                                        "среды не изменены."));
    EXPECT_TRUE(QFile::exists(elsewhere));

    // The created runtime fails its probe.
    giga.makeRuntime = [&](QString root, GigaAMEnvironment::StageReporter,
                           CancellationTokenPtr) -> QCoro::Task<QString> {
        co_return SpeechFolder::makePython(root + QStringLiteral("/Runtimes/") +
                                           Uuid::text(QUuid::createUuid()));
    };
    EXPECT_EQ(failure(), QStringLiteral("Созданная среда распознавания речи не прошла проверку."));
    EXPECT_EQ(QDir(giga.root() + QStringLiteral("/Runtimes"))
                  .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                  .size(),
              1);

    // The second download fails after the runtime was made and the first file staged.
    giga.probe = [](QString, CancellationTokenPtr) -> QCoro::Task<bool> { co_return true; };
    // With the tokenizer gone the registered models are incomplete, which forces new downloads.
    QFile::remove(registered.models + u'/' + tokenizer);
    LoopbackHttpServer missing;
    SpeechRuntimeSettings settings = giga.settings();
    settings.modelBaseAddress = missing.url(QStringLiteral("/gigaam/"));
    // This server offers the checkpoint and nothing under the tokenizer's name, so the first
    // download works and the second fails.
    missing.serve(QStringLiteral("/gigaam/") + checkpoint, checkpointBody);
    // Built for its download function alone, which works with the changed address; giga keeps its
    // own probe and maker.
    GigaAMEnvironment withMissing(giga.dataLocation, giga.home, settings);
    giga.download = withMissing.download;
    // The registered runtime passes, so make it unusable for this round.
    QFile::remove(registered.python);
    EXPECT_EQ(failure(), QStringLiteral("Не удалось загрузить ") + tokenizer +
                             QStringLiteral(". Проверьте интернет и повторите установку."));
    // The registered runtime folder is still counted although its Python was deleted above, so one
    // entry means the new runtime is gone.
    EXPECT_EQ(QDir(giga.root() + QStringLiteral("/Runtimes"))
                  .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                  .size(),
              1);
    EXPECT_TRUE(QDir(giga.root() + QStringLiteral("/Downloads")).isEmpty());
    EXPECT_TRUE(folders(QStringLiteral("Models-")).size() == 1);
    // Compared byte for byte with the copy taken at the start, so none of the three failed runs
    // may change the registry.
    EXPECT_EQ(readFile(giga.registry()), registry);
}

TEST_F(GigaAMPreparationTest, ABusyLockTouchesNothing) {
    QProcess holder;
    const QString started = folder.path(QStringLiteral("holding"));
    holder.start(QStringLiteral("flock"),
                 {QStringLiteral("-n"), QStringLiteral("-o"), giga.installLock(),
                  QStringLiteral("sh"), QStringLiteral("-c"),
                  QStringLiteral("touch \"$0\"; exec sleep 30"), started});
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(started); }));
    // Taken after the holder has started, because flock creates the lock file if it is missing.
    const QStringList before = tree();

    EXPECT_EQ(failure(), QStringLiteral("Другое приложение уже подготавливает модель распознавания "
                                        "речи. Дождитесь завершения и нажмите «Проверить снова»."));
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(made, 0);
    EXPECT_TRUE(stages.isEmpty());
    holder.kill();
    holder.waitForFinished();
}

TEST_F(GigaAMPreparationTest, CancellingDuringTheFirstDownloadStopsBeforeTheSecond) {
    const CancellationTokenPtr token = CancellationToken::create();
    QStringList downloaded;
    // This download succeeds and cancels on the way out, so the run has to look at the token
    // between the two files. Otherwise the tokenizer would show up in downloaded.
    giga.download = [&](QString name, QString destination, CancellationTokenPtr) -> QCoro::Task<> {
        downloaded.push_back(name);
        writeFile(destination, checkpointBody);
        token->cancel();
        co_return;
    };
    passing = {SpeechFolder::makePython(folder.path(QStringLiteral("own-env")))};
    QCoro::Task<GigaAMInstallation> preparing = giga.prepare(
        passing[0], std::nullopt, [](const QString&) {}, token);

    EXPECT_THROW(waitForTask(std::move(preparing)), CancelledError);
    EXPECT_EQ(downloaded, QStringList{checkpoint});
    EXPECT_TRUE(QDir(giga.root() + QStringLiteral("/Downloads")).isEmpty());
    EXPECT_TRUE(folders(QStringLiteral("Models-")).isEmpty());
    EXPECT_TRUE(giga.registered().empty());
}

// The real runtime maker (a stand-in uv), the real probe script and real downloads, on a
// machine with nothing.
TEST_F(GigaAMPreparationTest, AnEmptyMachineEndsWithOnePublishedPair) {
    const QString record = folder.path(QStringLiteral("uv-calls"));
    // The archive is built and served under the same build name, and the checksum in the settings
    // is taken from these bytes, so the two agree.
    const QByteArray archive = FakeUvArchive{GigaAMRuntimeMaker::uvBuild}.build(
        folder.path(QStringLiteral("work")), record);
    server.serve(QStringLiteral("/uv/") + GigaAMRuntimeMaker::uvBuild + QStringLiteral(".tar.gz"),
                 archive);
    SpeechRuntimeSettings settings = giga.settings();
    settings.uvReleaseAddress = server.url(QStringLiteral("/uv/"));
    settings.uvChecksum = Digest::sha256(archive);
    // The .invalid ending is reserved and never resolves, so no package can come from a real
    // index.
    settings.packageIndex = QStringLiteral("https://index.invalid/simple");
    // A newly built environment brings its own probe, maker and download, bound to these settings.
    // Assigning it to giga therefore drops the fixture's replacements; the empty index is carried
    // over so that files on the real machine cannot turn up as hits.
    GigaAMEnvironment fresh(giga.dataLocation, giga.home, settings);
    fresh.indexedFiles = giga.indexedFiles;
    giga = fresh;

    const GigaAMInstallation installation = prepare();

    const QStringList runtimes = QDir(giga.root() + QStringLiteral("/Runtimes"))
                                     .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(runtimes.size(), 1);
    const QString runtime = giga.root() + QStringLiteral("/Runtimes/") + runtimes[0];
    EXPECT_EQ(installation.python, runtime + QStringLiteral("/bin/python3"));
    EXPECT_EQ(folders(QStringLiteral("Models-")),
              QStringList{QFileInfo(installation.models).fileName()});
    EXPECT_EQ(giga.registered().back(), installation);
    // Both halves carry the marker, so neither depends on the registration alone to count as
    // finished.
    for (const QString& published : {runtime, installation.models})
        EXPECT_EQ(readFile(published + QStringLiteral("/.vondrel-published")), "registry-v1");
    EXPECT_EQ(stages.first(), preparing);
    EXPECT_EQ(stages.last(), ready);
    EXPECT_EQ(giga.cachedPython(), installation.python);
    EXPECT_EQ(giga.cachedModels(), installation.models);
}

} // namespace
