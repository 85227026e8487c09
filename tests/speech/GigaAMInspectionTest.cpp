/*
 * Checks how an inspection picks a Python and model files on a machine and what it tells the user
 * about the candidates it rejects. The fixture swaps the Python probe and the file index for
 * lambdas that answer from its own lists and record each probed path. Tests lay out a temporary
 * home and shared root, run one inspection to its end and compare the choice, the order of probes
 * and the order of messages. The real probe and the real index search are used where their own
 * behaviour matters.
 */
#include "SpeechFolder.h"
#include "platform/CancelledError.h"
#include "platform/Uuid.h"
#include "support/ProcessTestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;

namespace {

const QString unsuitable = QStringLiteral("Среда не подходит: ");
const QString indexMissing =
    QStringLiteral("Индекс поиска недоступен. Можно указать папку вручную.");

class GigaAMInspectionTest : public ::testing::Test {
protected:
    GigaAMInspectionTest() {
        giga = folder.environment();
        // Reads passing at the time of the call, so a test may fill it after the fixture is built.
        // The lambda holds this, so giga must not be used beyond the life of the fixture.
        giga.probe = [this](QString python, CancellationTokenPtr) -> QCoro::Task<bool> {
            probed.push_back(python);
            co_return passing.contains(python);
        };
        giga.indexedFiles = [this](CancellationTokenPtr) -> QCoro::Task<QStringList> {
            co_return indexHits;
        };
    }

    // Blocks until the coroutine finishes. No preferred model folder is passed, so models have to
    // come from the registration, the cache folders in the home or the index.
    GigaAMInspection inspect(std::optional<QString> python = std::nullopt) {
        return waitForTask(
            giga.inspect(std::move(python), std::nullopt, CancellationToken::create()));
    }
    QString home(const QString& relative) const { return giga.home + u'/' + relative; }

    SpeechFolder folder;
    GigaAMEnvironment giga{QString(), QString()};
    QStringList passing;
    QStringList probed;
    QStringList indexHits;
};

TEST_F(GigaAMInspectionTest, AnEmptyMachineFindsNothingAndSaysNothing) {
    QDir().mkpath(folder.root() + QStringLiteral("/Runtimes"));
    const GigaAMInspection found = inspect();
    EXPECT_FALSE(found.python);
    EXPECT_FALSE(found.models);
    EXPECT_TRUE(found.files.empty());
    EXPECT_TRUE(found.diagnostics.isEmpty());
    EXPECT_FALSE(found.ready());
    EXPECT_TRUE(probed.isEmpty());
}

TEST_F(GigaAMInspectionTest, AFailingPreferredPythonIsReportedAndTheRegisteredOneProbedNext) {
    const GigaAMInstallation registered = folder.makeSharedPair();
    giga.writeRegistration(registered);
    const QString preferred = SpeechFolder::makePython(folder.path(QStringLiteral("mine")));
    passing = {registered.python};

    const GigaAMInspection found = inspect(preferred);

    EXPECT_EQ(found.python, registered.python);
    EXPECT_EQ(found.models, registered.models);
    EXPECT_EQ(found.installation(), registered);
    EXPECT_EQ(found.diagnostics, QStringList{unsuitable + preferred});
    EXPECT_EQ(probed, QStringList({preferred, registered.python}));
}

TEST_F(GigaAMInspectionTest, EachRuntimeIsProbedOnceHoweverItIsReached) {
    const GigaAMInstallation registered = folder.makeSharedPair();
    giga.writeRegistration(registered);
    // The Python sits in bin, so one step up from its folder is the runtime itself; cleanPath
    // below resolves the dots before the link is made.
    const QString runtime =
        QFileInfo(registered.python).dir().absolutePath() + QStringLiteral("/..");
    ASSERT_TRUE(
        QFile::link(QDir::cleanPath(runtime), folder.root() + QStringLiteral("/Runtimes/A-link")));
    // A registered runtime that lost its Python is passed over without a word.
    const QString lost =
        folder.root() + QStringLiteral("/Runtimes/") + Uuid::text(QUuid::createUuid());
    QDir().mkpath(lost);
    giga.writeRegistration({lost + QStringLiteral("/bin/python3"), registered.models});

    const GigaAMInspection found = inspect();

    // The registration and A-link both lead to this Python, yet it is probed and reported once.
    // The lost runtime adds neither a probe nor a message.
    EXPECT_EQ(probed, QStringList{registered.python});
    EXPECT_EQ(found.diagnostics, QStringList{unsuitable + registered.python});
}

TEST_F(GigaAMInspectionTest, CancellingDuringAProbeEndsTheInspectionAfterIt) {
    const GigaAMInstallation registered = folder.makeSharedPair();
    giga.writeRegistration(registered);
    const QString preferred = SpeechFolder::makePython(folder.path(QStringLiteral("mine")));
    const CancellationTokenPtr token = CancellationToken::create();
    // The probe itself returns normally after cancelling, so the exception has to come from the
    // inspection looking at the token afterwards. The registered Python would be next and must not
    // appear in probed.
    giga.probe = [&](QString python, CancellationTokenPtr) -> QCoro::Task<bool> {
        probed.push_back(python);
        token->cancel();
        co_return false;
    };

    EXPECT_THROW(waitForTask(giga.inspect(preferred, std::nullopt, token)), CancelledError);
    EXPECT_EQ(probed, QStringList{preferred});
}

TEST_F(GigaAMInspectionTest, AFolderWithOnlyTheTokenizerFillsFilesOnly) {
    QDir().mkpath(home(QStringLiteral(".cache/gigaam")));
    writeFile(home(QStringLiteral(".cache/gigaam/v3_e2e_rnnt_tokenizer.model")), "tokenizer");
    // A second cache folder offers the same tokenizer through a link; the result names the real
    // file in .cache/gigaam.
    const QString linked = home(QStringLiteral(".cache/torch/hub/checkpoints"));
    QDir().mkpath(linked);
    QFile::link(home(QStringLiteral(".cache/gigaam/v3_e2e_rnnt_tokenizer.model")),
                linked + QStringLiteral("/v3_e2e_rnnt_tokenizer.model"));

    const GigaAMInspection found = inspect();

    EXPECT_FALSE(found.models);
    EXPECT_EQ(found.files,
              (std::map<QString, QString>{
                  {QStringLiteral("v3_e2e_rnnt_tokenizer.model"),
                   home(QStringLiteral(".cache/gigaam/v3_e2e_rnnt_tokenizer.model"))}}));
}

// The index names environments anywhere; only the user's own in the home or the shared folder
// are run. Model files it finds count unless they sit in an unfinished folder of the root.
TEST_F(GigaAMInspectionTest, IndexHitsAreUsedWithCare) {
    // Builds an environment whose python3 leaves python3.ran next to itself and fails, which shows
    // later whether it was run. It returns the package folder, since that is what goes into the
    // index hits, and the inspection has to climb four levels from there to the environment.
    const auto indexedRuntime = [&](const QString& environment) {
        const QString package =
            environment + QStringLiteral("/lib/python3.12/site-packages/docling_gigaam");
        QDir().mkpath(package);
        QDir().mkpath(environment + QStringLiteral("/bin"));
        writeScript(environment + QStringLiteral("/bin"), QStringLiteral("python3"),
                    QStringLiteral("touch \"$0.ran\"\nexit 1\n"));
        return package;
    };
    const QString inHome = home(QStringLiteral("envs/speech"));
    const QString outside = folder.path(QStringLiteral("elsewhere/speech"));
    // Complete but neither registered nor marked, so its checkpoint must lose to the one in
    // downloads.
    const QString unfinished =
        folder.root() + QStringLiteral("/Models-") + Uuid::text(QUuid::createUuid());
    SpeechFolder::makeModels(unfinished);
    const QString found = folder.path(QStringLiteral("downloads"));
    QDir().mkpath(found);
    writeFile(found + QStringLiteral("/v3_e2e_rnnt.ckpt"), "checkpoint");
    indexHits = {indexedRuntime(inHome), indexedRuntime(outside),
                 unfinished + QStringLiteral("/v3_e2e_rnnt.ckpt"),
                 found + QStringLiteral("/v3_e2e_rnnt.ckpt")};
    giga.probe = &GigaAMEnvironment::probeRuntime;

    const GigaAMInspection inspection = inspect();

    // Both are reported as unsuitable, but for different reasons: the one in the home ran and
    // failed, the other was rejected without being run.
    EXPECT_EQ(inspection.diagnostics,
              QStringList({unsuitable + inHome + QStringLiteral("/bin/python3"),
                           unsuitable + outside + QStringLiteral("/bin/python3")}));
    EXPECT_TRUE(QFile::exists(inHome + QStringLiteral("/bin/python3.ran")));
    EXPECT_FALSE(QFile::exists(outside + QStringLiteral("/bin/python3.ran")));
    EXPECT_FALSE(inspection.models);
    EXPECT_EQ(inspection.files.at(QStringLiteral("v3_e2e_rnnt.ckpt")),
              found + QStringLiteral("/v3_e2e_rnnt.ckpt"));
}

TEST_F(GigaAMInspectionTest, AnIndexThatCannotStartComesAfterTheProbeDiagnostics) {
    const QString preferred = SpeechFolder::makePython(folder.path(QStringLiteral("mine")));
    // The path does not exist, so the process cannot start and the search yields a message of its
    // own instead of hits.
    giga.indexedFiles = [this](CancellationTokenPtr token) {
        return GigaAMEnvironment::searchIndex(folder.path(QStringLiteral("no/locate")),
                                              std::move(token));
    };

    const GigaAMInspection found = inspect(preferred);

    EXPECT_EQ(found.diagnostics, QStringList({unsuitable + preferred, indexMissing}));
}

TEST_F(GigaAMInspectionTest, TheIndexKeepsExactNamesUpToTwoHundred) {
    QString script = QStringLiteral("printf '%s\\n' \"$@\" > \"$0.args\"\n");
    // The first of these three ends in .part and matches no exact name, so it has to be dropped.
    // Entries end in a zero byte, as the -0 option asks.
    script += QStringLiteral("printf '%s\\0' /a/v3_e2e_rnnt.ckpt.part /b/docling_gigaam "
                             "/c/v3_e2e_rnnt_tokenizer.model\n");
    script += QStringLiteral(
        "for i in $(seq 1 250); do printf '/many/%s/v3_e2e_rnnt.ckpt\\0' $i; done\n");
    const QString locate = writeScript(folder.path(QString()), QStringLiteral("locate"), script);

    const QStringList hits =
        waitForTask(GigaAMEnvironment::searchIndex(locate, CancellationToken::create()));

    ASSERT_EQ(hits.size(), 200);
    EXPECT_EQ(hits.mid(0, 3), QStringList({QStringLiteral("/b/docling_gigaam"),
                                           QStringLiteral("/c/v3_e2e_rnnt_tokenizer.model"),
                                           QStringLiteral("/many/1/v3_e2e_rnnt.ckpt")}));
    // Of the 253 paths printed one is dropped; two of the 200 kept places go to the package and
    // the tokenizer, so 198 are left for the numbered checkpoints.
    EXPECT_EQ(hits.last(), QStringLiteral("/many/198/v3_e2e_rnnt.ckpt"));
    // The limit of 1000 passed to locate is larger than the 200 hits kept, which leaves room for
    // inexact names to be filtered out afterwards.
    EXPECT_EQ(QString::fromUtf8(readFile(locate + QStringLiteral(".args"))),
              QStringLiteral("-0\n-e\n-b\n-l\n1000\nv3_e2e_rnnt.ckpt\nv3_e2e_rnnt_tokenizer.model\n"
                             "docling_gigaam\n"));
}

} // namespace
