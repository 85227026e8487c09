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

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;

namespace {

const QString fetchingTool = QStringLiteral("Загружаю инструмент подготовки Python…");
const QString creating = QStringLiteral("Создаю Python 3.12 · системная среда не меняется…");
const QString installing = QStringLiteral(
    "Устанавливаю компоненты распознавания речи · это может занять несколько минут…");
const QString toolFailure = QStringLiteral("Не удалось подготовить установщик Python.");

const QString requirements =
    QStringLiteral("# made by the release\n"
                   "docling-gigaam==0.1.1 \\\n    --hash=sha256:1111\n"
                   "torch==2.8.0 \\\n    --hash=sha256:2222 \\\n    --hash=sha256:3333\n"
                   "numpy==2.2.6 --hash=sha256:4444\n");

class GigaAMRuntimeCreationTest : public ::testing::Test {
protected:
    void serve(const FakeUvArchive& fake) {
        archive = fake.build(folder.path(QStringLiteral("work")), record);
        server.serve(QStringLiteral("/uv/") + GigaAMRuntimeMaker::uvBuild +
                         QStringLiteral(".tar.gz"),
                     archive);
    }
    SpeechRuntimeSettings settings() const {
        SpeechRuntimeSettings result;
        result.uvReleaseAddress = server.url(QStringLiteral("/uv/"));
        result.uvChecksum = Digest::sha256(archive);
        result.requirements = requirements;
        return result;
    }
    QString create(SpeechRuntimeSettings chosen,
                   CancellationTokenPtr token = CancellationToken::create()) {
        return waitForTask(GigaAMEnvironment::createRuntime(
            folder.root(), [this](const QString& text) { stages.push_back(text); },
            std::move(chosen), std::move(token)));
    }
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
    const QString record = folder.path(QStringLiteral("uv-calls"));
    QStringList stages;
    FakeUvArchive fake{GigaAMRuntimeMaker::uvBuild};
};

TEST_F(GigaAMRuntimeCreationTest, MakesAReadyRuntimeThatPassesTheProbe) {
    serve(fake);

    const QString python = create(settings());

    const QStringList runtimes = entries(QStringLiteral("/Runtimes"));
    ASSERT_EQ(runtimes.size(), 1);
    const QString runtime = folder.root() + QStringLiteral("/Runtimes/") + runtimes[0];
    EXPECT_EQ(python, runtime + QStringLiteral("/bin/python3"));
    EXPECT_EQ(readFile(runtime + QStringLiteral("/.vondrel-ready")), "GigaAM-v3-e2e-rnnt");
    EXPECT_EQ(stages, QStringList({fetchingTool, creating, installing, installing, installing}));
    EXPECT_TRUE(waitForTask(GigaAMEnvironment::probeRuntime(python, CancellationToken::create())));

    QStringList calls = FakeUvArchive::calls(record);
    ASSERT_EQ(calls.size(), 3);
    // The requirement lists live in a temporary folder of their own.
    for (QString& call : calls)
        call.replace(QRegularExpression(QStringLiteral("-r\\|.*/")), QStringLiteral("-r|…/"));
    EXPECT_EQ(calls,
              QStringList({
                  QStringLiteral("venv|--python|3.12|") + runtime,
                  QStringLiteral("pip|install|--python|") + python +
                      QStringLiteral("|--no-deps|--require-hashes|-r|…/docling-gigaam.txt"),
                  QStringLiteral("pip|install|--python|") + python +
                      QStringLiteral("|--torch-backend|cpu|--require-hashes|-r|…/packages.txt"),
              }));
    const QString lists = QString::fromUtf8(readFile(record + QStringLiteral(".lists")));
    EXPECT_TRUE(lists.contains(QStringLiteral("docling-gigaam.txt\ndocling-gigaam==0.1.1 "
                                              "--hash=sha256:1111\n== ")));
    EXPECT_TRUE(
        lists.endsWith(QStringLiteral("packages.txt\ntorch==2.8.0 --hash=sha256:2222 "
                                      "--hash=sha256:3333\nnumpy==2.2.6 --hash=sha256:4444\n")));
    EXPECT_EQ(readFile(record + QStringLiteral(".environment")),
              "PYTHONDONTWRITEBYTECODE=1\nUV_HTTP_TIMEOUT=120\nUV_NO_CACHE=1\nUV_NO_CONFIG=1\n"
              "UV_NO_MODIFY_PATH=1\nUV_PYTHON_INSTALL_BIN=0\nUV_PYTHON_INSTALL_DIR=" +
                  folder.root().toUtf8() + "/Python\nUV_PYTHON_PREFERENCE=managed\n");
    EXPECT_TRUE(QFileInfo(tool()).isExecutable());
    EXPECT_EQ(entries(QStringLiteral("/Tools")), QStringList{QStringLiteral("uv-0.9.30")});
    for (const QString& name : entries(QString()))
        EXPECT_FALSE(name.startsWith(QLatin1String("uv-download-"))) << name.toStdString();

    // The second runtime reuses the unpacked tool: no download, no digest.
    stages.clear();
    SpeechRuntimeSettings offline = settings();
    offline.uvReleaseAddress.clear();
    offline.uvChecksum.clear();
    create(offline);
    EXPECT_EQ(stages, QStringList({creating, installing, installing, installing}));
    EXPECT_EQ(entries(QStringLiteral("/Runtimes")).size(), 2);
    EXPECT_EQ(server.requestedPaths().size(), 1);
}

TEST_F(GigaAMRuntimeCreationTest, ABadArchiveLeavesNoToolBehind) {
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
        chosen.top = each.top;
        serve(chosen);
        if (each.truncated) {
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
        EXPECT_EQ(entries(QString()),
                  each.wrongDigest ? QStringList() : QStringList{QStringLiteral("Tools")});
        EXPECT_FALSE(QFile::exists(record));
    }
}

TEST_F(GigaAMRuntimeCreationTest, AFailingInstallShowsTheEndOfItsOutputAndLeavesNoRuntime) {
    FakeUvArchive failing = fake;
    failing.failOn = QStringLiteral("--no-deps");
    failing.failureCode = 2;
    serve(failing);

    EXPECT_EQ(failure(settings()),
              QStringLiteral("Не удалось подготовить модель распознавания речи "
                             "(код 2).\n") +
                  QString(4000, u'b'));
    EXPECT_TRUE(entries(QStringLiteral("/Runtimes")).isEmpty());
    EXPECT_EQ(FakeUvArchive::calls(record).size(), 2);
}

TEST_F(GigaAMRuntimeCreationTest, CancellingLetsUvFinishThenRemovesTheRuntime) {
    FakeUvArchive slow = fake;
    slow.slowOn = QStringLiteral("--torch-backend");
    slow.slowSeconds = 1;
    serve(slow);
    const CancellationTokenPtr token = CancellationToken::create();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QFile::exists(record + QStringLiteral(".slow")))
            token->cancel();
    });
    watch.start(10);
    QCoro::Task<QString> creating = GigaAMEnvironment::createRuntime(
        folder.root(), [&](const QString& text) { stages.push_back(text); }, settings(), token);

    EXPECT_THROW(waitForTask(std::move(creating)), CancelledError);
    // The third command ran to its end and reported no stage.
    EXPECT_EQ(FakeUvArchive::calls(record).size(), 3);
    EXPECT_EQ(stages.count(installing), 2);
    EXPECT_TRUE(entries(QStringLiteral("/Runtimes")).isEmpty());
}

TEST_F(GigaAMRuntimeCreationTest, ABuildWithoutRequirementsRefusesBeforeAnything) {
    serve(fake);
    SpeechRuntimeSettings unconfigured = settings();
    unconfigured.requirements.clear();
    EXPECT_EQ(failure(unconfigured), GigaAMSetupError::unconfiguredBuild().message());
    EXPECT_TRUE(server.requestedPaths().isEmpty());
}

} // namespace
