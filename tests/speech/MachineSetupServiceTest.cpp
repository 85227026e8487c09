/*
 * Covers setting up a machine for media and speech work in two halves: deciding which steps to
 * run, and finding out what is already there. The install tests replace the service's operations
 * with recorders, feed it prepared statuses and compare the calls and stages that follow. The
 * detection tests run small shell scripts in place of the real tools and read the status that
 * results. Both halves meet in `MachineSetupStatus`, which detection fills in and installation
 * acts on.
 */
#include "speech/MachineSetupService.h"
#include "SpeechFolder.h"
#include "platform/CancelledError.h"
#include "speech/GigaAMSetupError.h"
#include "support/ProcessTestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;

namespace {

const QString speechStage =
    QStringLiteral("Подготавливаю модель распознавания речи · среда, зависимости и модель…");
const QString modelStage = QStringLiteral("Загружаю модель распознавания речи…");

// Without both tools an install stops before the speech steps, so statuses meant to reach those
// steps pass through here. The paths are never run.
MachineSetupStatus withMedia(MachineSetupStatus status) {
    status.ffmpeg = QStringLiteral("/tools/ffmpeg");
    status.ffprobe = QStringLiteral("/tools/ffprobe");
    return status;
}

// An installation whose operations are stand-ins: `inspect` answers the statuses in turn, and
// every call is written down.
class MachineSetupInstallTest : public ::testing::Test {
protected:
    MachineSetupInstallTest() : service(std::nullopt) {
        service.inspect = [this](CancellationTokenPtr) -> QCoro::Task<MachineSetupStatus> {
            calls << QStringLiteral("inspect");
            // Once the list runs out the last status is repeated: with two statuses the answers
            // are 0, 1, 1 and so on. With an empty list `at(0)` throws, so a test has to fill
            // `statuses` before installing.
            co_return MachineSetupStatus(
                statuses.at(std::min<std::size_t>(inspections++, statuses.size() - 1)));
        };
        service.installGigaAM = [this](std::optional<QString> python,
                                       MachineSetupService::ProgressHandler progress,
                                       CancellationTokenPtr) -> QCoro::Task<QString> {
            // A dash records that no system Python was passed on.
            calls << QStringLiteral("install ") + python.value_or(QStringLiteral("-"));
            progress(0.05);
            co_return QStringLiteral("/new/bin/python3");
        };
        service.prepareModel = [this](QString runtime, MachineSetupService::ProgressHandler,
                                      CancellationTokenPtr) -> QCoro::Task<> {
            calls << QStringLiteral("prepare ") + runtime;
            co_return;
        };
    }

    QString install(CancellationTokenPtr token = CancellationToken::create()) {
        return waitForTask(service.install([this](const QString& stage) { stages << stage; },
                                           [](double) {}, std::move(token)));
    }

    MachineSetupService service;
    std::vector<MachineSetupStatus> statuses;
    std::size_t inspections = 0;
    QStringList calls;
    QStringList stages;
};

TEST_F(MachineSetupInstallTest, WithoutFFmpegItFailsAtOnceWithTheSystemPackageAdvice) {
    statuses = {MachineSetupStatus{}};
    try {
        install();
        FAIL() << "installed without any way to get FFmpeg";
    } catch (const GigaAMSetupError& error) {
        EXPECT_EQ(
            error.message(),
            QStringLiteral("FFmpeg не найден. Установите его системным менеджером пакетов "
                           "(например: sudo apt install ffmpeg) и нажмите «Проверить снова»."));
    }
    // The missing tool is found before any stage is announced, so the user sees the advice and no
    // progress text.
    EXPECT_TRUE(stages.isEmpty());
    EXPECT_EQ(calls, QStringList{QStringLiteral("inspect")});
}

TEST_F(MachineSetupInstallTest, TheSpeechStepsFollowWhatDetectionFinds) {
    MachineSetupStatus python = withMedia({});
    python.python = QStringLiteral("/usr/bin/python3.11");
    MachineSetupStatus runtime = withMedia({});
    runtime.runtime = QStringLiteral("/venv/bin/python3");
    // Builds on `runtime`, so the only difference between the two cases is the models.
    MachineSetupStatus ready = runtime;
    ready.modelsReady = true;
    ready.models = QStringLiteral("/models");

    struct Case {
        const char* name;
        MachineSetupStatus status;
        QString result;
        QStringList calls;
        QStringList stages;
    };
    const std::vector<Case> cases = {
        {"FFmpeg present: straight to a new runtime with the system Python",
         python,
         QStringLiteral("/new/bin/python3"),
         {QStringLiteral("inspect"), QStringLiteral("install /usr/bin/python3.11")},
         {speechStage}},
        {"runtime without models: only the model is loaded",
         runtime,
         QStringLiteral("/venv/bin/python3"),
         {QStringLiteral("inspect"), QStringLiteral("prepare /venv/bin/python3")},
         {modelStage}},
        {"everything present: nothing runs and no stage is told",
         ready,
         QStringLiteral("/venv/bin/python3"),
         {QStringLiteral("inspect")},
         {}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        statuses = {each.status};
        // The fixture is shared by all cases, so the counter and both records start afresh for
        // each.
        inspections = 0;
        calls.clear();
        stages.clear();
        EXPECT_EQ(install(), each.result);
        EXPECT_EQ(calls, each.calls);
        EXPECT_EQ(stages, each.stages);
    }
}

// The check with real programs: small scripts in a folder of the test's own stand in for the
// tools, found only there.
class MachineSetupDetectTest : public ::testing::Test {
protected:
    MachineSetupDetectTest() {
        // Looks in the test's own folder and nowhere else, so an FFmpeg or Python installed on the
        // machine cannot change the result.
        lookup.locateExecutable = [this](const QString& name) -> std::optional<QString> {
            const QString path = tools.filePath(name);
            if (QFileInfo(path).isExecutable())
                return path;
            return std::nullopt;
        };
        lookup.environment = speech.environment();
        // Reads `acceptedRuntime` when called, so a test may set it later. Until then it is empty
        // and no real path is accepted.
        lookup.environment.probe = [this](QString python,
                                          CancellationTokenPtr) -> QCoro::Task<bool> {
            co_return python == acceptedRuntime;
        };
        // An empty file index keeps installations elsewhere on the machine out of the search.
        lookup.environment.indexedFiles = [](CancellationTokenPtr) -> QCoro::Task<QStringList> {
            co_return QStringList();
        };
    }

    // Writing a name again replaces the script, which lets a test change a tool's behaviour
    // between two checks.
    QString tool(const QString& name, const QString& body) {
        return writeScript(tools.path(), name, body);
    }
    MachineSetupStatus detect(std::optional<QString> runtime = std::nullopt,
                              CancellationTokenPtr token = CancellationToken::create()) {
        return waitForTask(
            MachineSetupService::detect(std::move(runtime), std::move(token), lookup));
    }

    QTemporaryDir tools;
    SpeechFolder speech;
    MachineSetupLookup lookup;
    QString acceptedRuntime;
};

TEST_F(MachineSetupDetectTest, ToolsCountOnlyWhenTheirVersionRunSucceeds) {
    // Present and executable, yet its version run fails, so it must count as missing.
    const QString ffmpeg = tool(QStringLiteral("ffmpeg"), QStringLiteral("exit 1\n"));
    // Succeeds only if its first argument is "-version" and exits with 3 otherwise, which also
    // checks how the tool is called.
    const QString ffprobe = tool(QStringLiteral("ffprobe"),
                                 QStringLiteral("[ \"$1\" = -version ] && exit 0\nexit 3\n"));
    MachineSetupStatus status = detect();
    EXPECT_FALSE(status.ffmpeg);
    EXPECT_EQ(status.ffprobe, ffprobe);
    EXPECT_FALSE(status.mediaReady());
    // Installing needs FFmpeg to be there already, so a missing one rules it out.
    EXPECT_FALSE(status.canInstall());

    // FFmpeg from the system's packages, found by its name.
    tool(QStringLiteral("ffmpeg"), QStringLiteral("exit 0\n"));
    status = detect();
    EXPECT_EQ(status.ffmpeg, ffmpeg);
    EXPECT_TRUE(status.mediaReady());
    EXPECT_TRUE(status.canInstall());
}

TEST_F(MachineSetupDetectTest, ASystemPythonIsLookedForOnlyWithoutARuntime) {
    // "python3" answers like a 3.13 (the version script exits 1), "python3.11" like Debian's.
    tool(QStringLiteral("python3"), QStringLiteral("echo \"$@\" >> \"$0.args\"\nexit 1\n"));
    EXPECT_FALSE(detect().python);
    // The script wrote down its arguments, which shows that it was really run and asked for a
    // version from 3.11 to 3.12.
    EXPECT_TRUE(readFile(tools.filePath(QStringLiteral("python3.args")))
                    .contains("(3,11) <= sys.version_info[:2] <= (3,12)"));

    const QString debian = tool(QStringLiteral("python3.11"), QStringLiteral("exit 0\n"));
    MachineSetupStatus status = detect();
    // A refused "python3" does not end the search; the versioned name is tried as well.
    EXPECT_EQ(status.python, debian);
    EXPECT_FALSE(status.runtime);

    const GigaAMInstallation pair = speech.makeSharedPair();
    speech.environment().writeRegistration(pair);
    lookup.environment = speech.environment();
    lookup.environment.probe = [this](QString python, CancellationTokenPtr) -> QCoro::Task<bool> {
        co_return python == acceptedRuntime;
    };
    acceptedRuntime = pair.python;
    QFile::remove(debian);
    // Clears the trace of the earlier runs, so that its absence at the end proves "python3" was
    // not started this time.
    QFile::remove(tools.filePath(QStringLiteral("python3.args")));
    status = detect(pair.python);
    EXPECT_EQ(status.runtime, pair.python);
    EXPECT_TRUE(status.modelsReady);
    EXPECT_TRUE(status.models);
    // With an accepted runtime no system Python is needed, and the field stays empty.
    EXPECT_FALSE(status.python);
    EXPECT_FALSE(QFile::exists(tools.filePath(QStringLiteral("python3.args"))));
}

TEST_F(MachineSetupDetectTest, AHangingToolIsGivenUpAfterTheTimeLimitOrWhenTheCheckIsCancelled) {
    tool(QStringLiteral("ffmpeg"), QStringLiteral("sleep 100\nexit 0\n"));
    tool(QStringLiteral("ffprobe"), QStringLiteral("exit 0\n"));
    QElapsedTimer clock;
    clock.start();
    const MachineSetupStatus status = detect();
    // Running out of time counts as a missing tool and is no error; the check goes on and still
    // finds ffprobe.
    EXPECT_FALSE(status.ffmpeg);
    EXPECT_TRUE(status.ffprobe);
    // The limit, not the program's 100 s, ended it.
    EXPECT_LT(clock.elapsed(), 90'000);

    const CancellationTokenPtr token = CancellationToken::create();
    // Fires while the script is still sleeping, so the cancellation has to interrupt a running
    // program.
    QTimer::singleShot(200, [token] { token->cancel(); });
    clock.restart();
    // Unlike the time limit, a cancellation ends the whole check with an exception and yields no
    // status.
    EXPECT_THROW(detect(std::nullopt, token), CancelledError);
    EXPECT_LT(clock.elapsed(), 14'000);
}

} // namespace
