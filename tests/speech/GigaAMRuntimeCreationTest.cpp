/*
 * Exercises the making of a private Python runtime, from fetching the uv tool to a finished
 * environment, without the real tool or the internet. A local server hands out an archive with a
 * fake uv, which records its arguments and environment, and can be told to fail or to run slowly.
 * Tests call `serve` first, then `settings`, then `create` or `failure`, and compare the reported
 * stages, the recorded calls and the folders left behind. Every failure must leave no runtime and
 * no half-unpacked tool, since a later run reuses a tool it finds.
 */
#include "SpeechFolder.h"
#include "platform/CancelledError.h"
#include "speech/GigaAMRuntimeMaker.h"
#include "speech/GigaAMSetupError.h"
#include "support/FakeUvArchive.h"
#include "support/LoopbackHttpServer.h"
#include "support/ProcessTestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>

#include <optional>

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;

namespace {

// Stage texts are compared whole and in order, so these constants have to follow the wording the
// maker reports.
const QString fetchingTool = QStringLiteral("Загружаю инструмент подготовки Python…");
const QString creating = QStringLiteral("Создаю Python 3.12 · системная среда не меняется…");
const QString installing = QStringLiteral(
    "Устанавливаю компоненты распознавания речи · это может занять несколько минут…");
const QString toolFailure = QStringLiteral("Не удалось подготовить установщик Python.");

// The ".invalid" domain never resolves. The address only has to reach the fake uv's command line.
const QString index = QStringLiteral("https://index.invalid/simple");

class GigaAMRuntimeCreationTest : public ::testing::Test {
protected:
    // Has to run before `settings()`, which takes the digest from `archive`. The path is the
    // release address followed by the build name and ".tar.gz", which is what the maker asks for.
    void serve(const FakeUvArchive& fake) {
        archive = fake.build(folder.path(QStringLiteral("work")), record);
        server.serve(QStringLiteral("/uv/") + GigaAMRuntimeMaker::uvBuild +
                         QStringLiteral(".tar.gz"),
                     archive);
    }
    // Hashes the archive as it is at this moment, so a test that alters the archive has to do so
    // first if the digest is meant to match.
    SpeechRuntimeSettings settings() const {
        SpeechRuntimeSettings result;
        result.uvReleaseAddress = server.url(QStringLiteral("/uv/"));
        result.uvChecksum = Digest::sha256(archive);
        result.packageIndex = index;
        return result;
    }
    QString create(SpeechRuntimeSettings chosen,
                   CancellationTokenPtr token = CancellationToken::create()) {
        return waitForTask(GigaAMEnvironment::createRuntime(
            folder.root(), [this](const QString& text) { stages.push_back(text); },
            std::move(chosen), std::move(token)));
    }
    // Other exception types pass through and fail the test. The text returned after a success
    // matches none of the expected messages.
    QString failure(SpeechRuntimeSettings chosen) {
        try {
            create(std::move(chosen));
        } catch (const GigaAMSetupError& error) {
            return error.message();
        }
        return QStringLiteral("no failure");
    }
    // Entries of the root, of "Runtimes" and of "Tools", hidden ones too.
    QStringList entries(const QString& relative) const {
        // A folder that does not exist gives an empty list too, so "is empty" also holds where
        // nothing was ever created.
        return QDir(folder.root() + relative)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    QString tool() const {
        return folder.root() + QStringLiteral("/Tools/uv-0.9.30/") + GigaAMRuntimeMaker::uvBuild +
               QStringLiteral("/uv");
    }

    SpeechFolder folder;
    LoopbackHttpServer server;
    QByteArray archive;
    // Base name of the fake's records: the file itself lists the calls, ".environment" beside it
    // holds the variables, and ".slow" appears once the slow command is running. Built from
    // `folder`, so it must be declared after it.
    const QString record = folder.path(QStringLiteral("uv-calls"));
    QStringList stages;
    FakeUvArchive fake{GigaAMRuntimeMaker::uvBuild};
};

TEST_F(GigaAMRuntimeCreationTest, MakesAReadyRuntimeThatPassesTheProbe) {
    serve(fake);

    const QString python = create(settings());

    const QStringList runtimes = entries(QStringLiteral("/Runtimes"));
    // Stops the test here on a mismatch, because the next line indexes the list.
    ASSERT_EQ(runtimes.size(), 1);
    // The maker chooses the folder's name, so the test reads it from the disk.
    const QString runtime = folder.root() + QStringLiteral("/Runtimes/") + runtimes[0];
    EXPECT_EQ(python, runtime + QStringLiteral("/bin/python3"));
    EXPECT_EQ(readFile(runtime + QStringLiteral("/.vondrel-ready")), "GigaAM-v3-e2e-rnnt");
    // Of the three installing reports two come before the last uv command ends and the third
    // follows it; the cancelling test relies on this.
    EXPECT_EQ(stages, QStringList({fetchingTool, creating, installing, installing, installing}));
    EXPECT_TRUE(waitForTask(GigaAMEnvironment::probeRuntime(python, CancellationToken::create())));

    const QStringList calls = FakeUvArchive::calls(record);
    const QString install = QStringLiteral("pip|install|--python|") + python +
                            QStringLiteral("|--default-index|") + index;
    // Arguments are joined with "|". The first install brings in docling-gigaam alone, without the
    // packages it asks for; the second names those with exact versions and the CPU build of torch,
    // so what is installed does not drift with new releases.
    EXPECT_EQ(calls, QStringList({
                         QStringLiteral("venv|--python|3.12|") + runtime,
                         install + QStringLiteral("|--no-deps|docling-gigaam==0.1.1"),
                         install + QStringLiteral("|--torch-backend|cpu|torch==2.8.0|"
                                                  "torchaudio==2.8.0|hydra-core==1.3.2|"
                                                  "omegaconf==2.3.0|numpy==2.2.6|onnx==1.19.0|"
                                                  "onnxruntime==1.23.2|soundfile==0.14.0|"
                                                  "sentencepiece==0.2.2|tqdm==4.70.1"),
                     }));
    // These settings keep uv apart from the user's own: no shared cache or configuration, no
    // change to PATH, and a downloaded interpreter placed below the root. The text is compared as
    // a whole, so a variable lost on the way is noticed.
    EXPECT_EQ(readFile(record + QStringLiteral(".environment")),
              "PYTHONDONTWRITEBYTECODE=1\nUV_HTTP_TIMEOUT=120\nUV_NO_CACHE=1\nUV_NO_CONFIG=1\n"
              "UV_NO_MODIFY_PATH=1\nUV_PYTHON_INSTALL_BIN=0\nUV_PYTHON_INSTALL_DIR=" +
                  folder.root().toUtf8() + "/Python\nUV_PYTHON_PREFERENCE=managed\n");
    EXPECT_TRUE(QFileInfo(tool()).isExecutable());
    // Just the versioned folder may remain, without anything left from unpacking.
    EXPECT_EQ(entries(QStringLiteral("/Tools")), QStringList{QStringLiteral("uv-0.9.30")});
    for (const QString& name : entries(QString()))
        EXPECT_FALSE(name.startsWith(QLatin1String("uv-download-"))) << name.toStdString();

    // The second runtime reuses the unpacked tool: no download, no digest.
    stages.clear();
    // With neither an address nor a digest, a second attempt to download could not succeed, so
    // success shows that the tool on disk was used.
    SpeechRuntimeSettings offline = settings();
    offline.uvReleaseAddress.clear();
    offline.uvChecksum.clear();
    create(offline);
    EXPECT_EQ(stages, QStringList({creating, installing, installing, installing}));
    // A new runtime is added beside the earlier one and does not replace it.
    EXPECT_EQ(entries(QStringLiteral("/Runtimes")).size(), 2);
    // Counted over both runs: the single request is the first run's archive.
    EXPECT_EQ(server.requestedPaths().size(), 1);
}

TEST_F(GigaAMRuntimeCreationTest, ABadArchiveLeavesNoToolBehind) {
    // The order matters, because the root is not cleared between cases. The wrong digest must come
    // first: it expects no "Tools" folder, and the later cases leave an empty one.
    const struct {
        const char* what;
        QString top;
        bool wrongDigest;
        bool truncated;
        QString message;
    } cases[] = {
        {"wrong digest", GigaAMRuntimeMaker::uvBuild, true, false,
         QStringLiteral("Контрольная сумма инструмента установки не совпала.")},
        {"no uv inside", QStringLiteral("uv-other"), false, false, toolFailure},
        // tar fails part way: what it unpacked must not become the tool.
        {"truncated", GigaAMRuntimeMaker::uvBuild, false, true, toolFailure},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        FakeUvArchive chosen = fake;
        // For "uv-other" the digest matches and unpacking works, but uv lies under a folder name
        // the maker does not look for.
        chosen.top = each.top;
        serve(chosen);
        if (each.truncated) {
            // The halved archive is served again before `settings()` runs, so its digest matches
            // the shortened bytes and the failure has to come from tar.
            archive = archive.left(archive.size() / 2);
            server.serve(QStringLiteral("/uv/") + GigaAMRuntimeMaker::uvBuild +
                             QStringLiteral(".tar.gz"),
                         archive);
        }
        SpeechRuntimeSettings given = settings();
        if (each.wrongDigest)
            given.uvChecksum = Digest::sha256("another archive");

        EXPECT_EQ(failure(given), each.message);
        EXPECT_TRUE(entries(QStringLiteral("/Tools")).isEmpty());
        // The digest is checked before anything is unpacked, so a mismatch does not even create
        // "Tools".
        EXPECT_EQ(entries(QString()),
                  each.wrongDigest ? QStringList() : QStringList{QStringLiteral("Tools")});
        // No record means that uv was never started.
        EXPECT_FALSE(QFile::exists(record));
    }
}

TEST_F(GigaAMRuntimeCreationTest, AFailingInstallShowsTheEndOfItsOutputAndLeavesNoRuntime) {
    FakeUvArchive failing = fake;
    // Matches the second command, the first install. The environment has already been made by
    // then, so there is a runtime to clean up.
    failing.failOn = QStringLiteral("--no-deps");
    failing.failureCode = 2;
    serve(failing);

    // Only the last 4000 characters of the command's output go into the message, after the exit
    // code.
    EXPECT_EQ(failure(settings()),
              QStringLiteral("Не удалось подготовить модель распознавания речи "
                             "(код 2).\n") +
                  QString(4000, u'b'));
    EXPECT_TRUE(entries(QStringLiteral("/Runtimes")).isEmpty());
    // The environment and the failed install; the third command is not started after a failure.
    EXPECT_EQ(FakeUvArchive::calls(record).size(), 2);
}

TEST_F(GigaAMRuntimeCreationTest, CancellingLetsUvFinishThenRemovesTheRuntime) {
    FakeUvArchive slow = fake;
    slow.slowOn = QStringLiteral("--torch-backend");
    slow.slowSeconds = 1;
    serve(slow);
    const CancellationTokenPtr token = CancellationToken::create();
    QTimer watch;
    // Cancels only once the slow command is really running, which a fixed delay could not ensure.
    // The timer goes on firing while the file exists, so `cancel` may be called several times.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QFile::exists(record + QStringLiteral(".slow")))
            token->cancel();
    });
    watch.start(10);
    // This local name hides the stage text `creating` for the rest of the test.
    QCoro::Task<QString> creating = GigaAMEnvironment::createRuntime(
        folder.root(), [&](const QString& text) { stages.push_back(text); }, settings(), token);

    EXPECT_THROW(waitForTask(std::move(creating)), CancelledError);
    // The third command ran to its end and reported no stage.
    EXPECT_EQ(FakeUvArchive::calls(record).size(), 3);
    // The third report would follow the last command, but the cancellation is noticed first.
    EXPECT_EQ(stages.count(installing), 2);
    EXPECT_TRUE(entries(QStringLiteral("/Runtimes")).isEmpty());
}

TEST_F(GigaAMRuntimeCreationTest, ABuildWithoutAPackageIndexRefusesBeforeAnything) {
    serve(fake);
    SpeechRuntimeSettings unconfigured = settings();
    unconfigured.packageIndex.clear();
    EXPECT_EQ(failure(unconfigured), GigaAMSetupError::unconfiguredBuild().message());
    // The index is needed only after the download, yet its absence is found before a single
    // request is sent.
    EXPECT_TRUE(server.requestedPaths().isEmpty());
}

// The archive's digest read from the file published beside it, as the uv releases publish one
// beside each archive.
TEST_F(GigaAMRuntimeCreationTest, TheDigestPublishedBesideTheArchiveDecides) {
    serve(fake);
    const QString name = GigaAMRuntimeMaker::uvBuild + QStringLiteral(".tar.gz");
    const QByteArray digest = Digest::sha256(archive).toUtf8();
    SpeechRuntimeSettings beside = settings();
    // This marker stands in place of a digest and makes the maker fetch the archive's name with
    // ".sha256" added.
    beside.uvChecksum = SpeechRuntimeSettings::publishedBeside;
    const struct {
        const char* what;
        std::optional<QByteArray> digestFile; // none: not on the server
        QString message;                      // empty: accepted
    } cases[] = {
        {"the release's form", digest + " *" + name.toUtf8() + "\n", {}},
        {"the digest alone, upper case", digest.toUpper() + "\n", {}},
        {"another archive's digest",
         Digest::sha256("another archive").toUtf8() + "  " + name.toUtf8() + "\n",
         QStringLiteral("Контрольная сумма инструмента установки не совпала.")},
        {"the digest of another file name", digest + "  uv-other.tar.gz\n",
         QStringLiteral("Контрольная сумма инструмента установки не совпала.")},
        {"no digest in it", QByteArray("<html>not found</html>"),
         QStringLiteral("Контрольная сумма инструмента установки не совпала.")},
        {"no digest file", std::nullopt,
         QStringLiteral("Не удалось загрузить ") + name +
             QStringLiteral(".sha256. Проверьте интернет и повторите установку.")},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        // Removes the tool an accepted case has unpacked. Otherwise the next case would reuse it
        // and never look at its digest file.
        QDir(folder.root()).removeRecursively();
        stages.clear();
        // A new server for each case, so a digest file from the case before cannot be served
        // again. Its address differs, hence the update of `beside` below.
        LoopbackHttpServer release;
        release.serve(QStringLiteral("/uv/") + name, archive);
        if (each.digestFile)
            release.serve(QStringLiteral("/uv/") + name + QStringLiteral(".sha256"),
                          *each.digestFile);
        beside.uvReleaseAddress = release.url(QStringLiteral("/uv/"));

        if (each.message.isEmpty()) {
            const QString python = create(beside);
            EXPECT_TRUE(QFileInfo(python).isExecutable());
            EXPECT_TRUE(QFileInfo(tool()).isExecutable());
            EXPECT_EQ(stages.first(), fetchingTool);
        } else {
            // Missing, unreadable or mismatching digests all refuse the archive; none of them
            // falls back to accepting it unchecked.
            EXPECT_EQ(failure(beside), each.message);
            EXPECT_FALSE(QFile::exists(tool()));
            EXPECT_TRUE(entries(QStringLiteral("/Runtimes")).isEmpty());
        }
        // Nothing of the download is left in the root.
        for (const QString& entry : entries(QString()))
            EXPECT_FALSE(entry.startsWith(QLatin1String("uv-download-"))) << entry.toStdString();
    }
}

TEST(GigaAMPublishedDigest, ReadsTheDigestFileOfAnArchive) {
    const QString archive = QStringLiteral("uv-x86_64-unknown-linux-gnu.tar.gz");
    const QString digest = QString(64, u'a');
    // An empty `want` means no digest was accepted. A digest is exactly 64 hexadecimal digits,
    // returned in lower case, so 64 "F" become 64 "f", while 63 digits, or 63 and a "g", are
    // refused. A file name may be absent, but if given it must be the archive's and nothing may
    // follow it.
    const struct {
        QByteArray file;
        QString want;
    } cases[] = {
        {(digest + QStringLiteral(" *") + archive + u'\n').toUtf8(), digest},
        {(digest + QStringLiteral("  ") + archive).toUtf8(), digest},
        {QString(64, u'F').toUtf8(), QString(64, u'f')},
        {QString(63, u'a').toUtf8(), {}},
        {(QString(63, u'a') + u'g').toUtf8(), {}},
        {(digest + QStringLiteral("  other.tar.gz")).toUtf8(), {}},
        {(digest + u' ' + archive + QStringLiteral(" more")).toUtf8(), {}},
        {QByteArray(), {}},
    };
    for (const auto& each : cases)
        EXPECT_EQ(GigaAMRuntimeMaker::publishedDigest(each.file, archive), each.want)
            << each.file.toStdString();
}

} // namespace
