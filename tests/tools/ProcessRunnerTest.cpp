/*
 * Runs small scripts as real child processes to check what ProcessRunner::run promises its
 * callers. run returns a coroutine task, and waitForTask drives it until it yields a ProcessResult
 * or throws. While the child runs, its output feeds the progress and end callbacks, and the
 * cancellation token or ProcessRegistry::stopAll can stop it. However a run ends, its work folder
 * must be gone from the temporary folder and its entry gone from the registry, which many of the
 * tests check last.
 */
#include "tools/ProcessRunner.h"

#include "core/MorvaneError.h"
#include "platform/CancelledError.h"
#include "platform/TemporaryFolder.h"
#include "support/FakeProgram.h"
#include "support/FullTemporaryFolder.h"
#include "support/MediaFixtures.h"
#include "support/ProcessTestSupport.h"
#include "tools/FFprobeService.h"
#include "tools/ProcessLaunchError.h"
#include "tools/ProcessRegistry.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <thread>

using namespace morvane;
using namespace morvane::test;

namespace {

class ProcessRunnerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QString path(const QString& name) const { return folder.filePath(name); }

    // The task is moved in, since a coroutine task has a single owner and can be awaited through
    // that owner alone.
    static ProcessResult runToEnd(QCoro::Task<ProcessResult> task) {
        return waitForTask(std::move(task));
    }

    // Signal 0 delivers nothing and only looks the process up. A failure other than ESRCH, such as
    // EPERM, still means that it exists. An ended child that nobody has waited for counts as
    // existing too, so a false answer also shows that it was reaped.
    static bool processExists(qint64 pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

    PrivateTemporaryFolder temporary;
    QTemporaryDir folder;
    // One token for each test, because a cancelled token stops every later run that is given it.
    CancellationTokenPtr token = CancellationToken::create();
};

TEST_F(ProcessRunnerTest, ReturnsStatusAndWholeOutputOfAFailingProgram) {
    FakeProgram fake;
    fake.standardOutput = QStringLiteral("вывод\nвторая строка");
    fake.standardError = QStringLiteral("  что-то пошло не так\n");
    fake.exitCode = 1;
    const QString program = fake.write(folder.path(), QStringLiteral("fake"));
    // Spaces, a quote, "$HOME", ";" and "*" would be changed or split if a shell read the
    // arguments. They must reach the program exactly as given.
    const QStringList arguments = {QStringLiteral("-i"), QStringLiteral("/tmp/it's a file.mp4"),
                                   QStringLiteral("$HOME; rm -rf /"), QStringLiteral("*")};

    const ProcessResult result = runToEnd(ProcessRunner::run(program, arguments, token));

    EXPECT_EQ(result.terminationStatus, 1);
    EXPECT_EQ(result.standardOutput, QStringLiteral("вывод\nвторая строка").toUtf8());
    // Untrimmed: the caller decides how to show it.
    EXPECT_EQ(result.standardErrorString(), QStringLiteral("  что-то пошло не так\n"));
    EXPECT_EQ(FakeProgram::recordedArguments(program), arguments);
    // By the time the caller has the result, the run has already cleaned up after itself, even
    // though the program failed.
    EXPECT_TRUE(temporary.entries(ProcessRunner::workFolderPrefix).isEmpty());
    EXPECT_EQ(ProcessRegistry::count(), 0u);
}

TEST_F(ProcessRunnerTest, StandardErrorThatIsNotUtf8ReadsAsEmptyText) {
    ProcessResult result;
    // The length counts the two invalid bytes and the seven that follow. The readable part is
    // dropped too: the text is either decoded whole or empty.
    result.standardError = QByteArray("\xff\xfe broken", 9);
    EXPECT_EQ(result.standardErrorString(), QString());
}

TEST_F(ProcessRunnerTest, ProgramEndedByASignalHasANonZeroStatus) {
    const QString program =
        writeScript(folder.path(), QStringLiteral("self-kill"), QStringLiteral("kill -9 $$\n"));
    // A killed program has no exit code of its own, so the status must differ from zero or callers
    // would take the run for a success.
    EXPECT_NE(runToEnd(ProcessRunner::run(program, {}, token)).terminationStatus, 0);
}

// The three variables cover the three cases: one is inherited and overridden, one is inherited and
// left alone, and one is new to the child.
TEST_F(ProcessRunnerTest, GivenEnvironmentIsLaidOverTheInheritedOne) {
    qputenv("MORVANE_RUNNER_SHARED", "inherited");
    qputenv("MORVANE_RUNNER_KEPT", "kept");
    const QString program =
        writeScript(folder.path(), QStringLiteral("env"),
                    QStringLiteral("printf '%s %s %s' \"$MORVANE_RUNNER_SHARED\" "
                                   "\"$MORVANE_RUNNER_KEPT\" \"$MORVANE_RUNNER_NEW\"\n"));

    const ProcessResult result = runToEnd(
        ProcessRunner::run(program, {}, token,
                           {{QStringLiteral("MORVANE_RUNNER_SHARED"), QStringLiteral("given")},
                            {QStringLiteral("MORVANE_RUNNER_NEW"), QStringLiteral("новое")}}));

    EXPECT_EQ(QString::fromUtf8(result.standardOutput), QStringLiteral("given kept новое"));
    // The environment is shared by the whole test process, so the variables are removed before
    // other tests start children.
    qunsetenv("MORVANE_RUNNER_SHARED");
    qunsetenv("MORVANE_RUNNER_KEPT");
}

TEST_F(ProcessRunnerTest, ReportsFfmpegProgressAsTheLinesArrive) {
    FakeProgram fake;
    // Each line is followed by a pause longer than one poll, so they arrive in separate reads.
    fake.progressInterval = 0.4;
    fake.progressLines = {QStringLiteral("frame=0"),
                          QStringLiteral("out_time_us=N/A"),
                          QStringLiteral("out_time_us=2500000"),
                          QStringLiteral("progress=continue"),
                          QStringLiteral("out_time_us=5000000"),
                          QStringLiteral("out_time_us=99000000")};
    const QString program = fake.write(folder.path(), QStringLiteral("ffmpeg"));
    std::vector<double> reports;
    // Callbacks must arrive on the thread that started the run, so callers can touch their own
    // state in them without locking.
    const Qt::HANDLE runnerThread = QThread::currentThreadId();
    bool onRunnerThread = true;

    runToEnd(ProcessRunner::run(program, {}, token, {}, 10.0, false, [&](double fraction) {
        reports.push_back(fraction);
        onRunnerThread = onRunnerThread && QThread::currentThreadId() == runnerThread;
    }));

    // The frame count, the N/A line and "progress=continue" carry no fraction. With 10 s in all,
    // 2500000 and 5000000 microseconds give 0.25 and 0.5, and 99 s is capped at 0.99.
    EXPECT_EQ(reports, (std::vector<double>{0.25, 0.5, 0.99}));
    EXPECT_TRUE(onRunnerThread);
}

TEST_F(ProcessRunnerTest, LineSplitAcrossReadsIsReportedOnceWhenComplete) {
    // The pause lets the runner read "out_time_us=25" alone. Reported too early, that would be a
    // fraction close to zero; joined with "00000" it is 2.5 s of 10 s.
    const QString program = writeScript(
        folder.path(), QStringLiteral("split"),
        QStringLiteral("printf 'out_time_us=25'\nsleep 0.5\nprintf '00000\\n'\nsleep 0.5\n"));
    std::vector<double> reports;

    runToEnd(ProcessRunner::run(program, {}, token, {}, 10.0, false,
                                [&](double fraction) { reports.push_back(fraction); }));

    EXPECT_EQ(reports, std::vector<double>{0.25});
}

TEST_F(ProcessRunnerTest, TextProgressIsReadFromStandardError) {
    const QString program = writeScript(
        folder.path(), QStringLiteral("worker"),
        QStringLiteral("echo 'out_time_us=1000000' >&2\nsleep 0.4\n"
                       "echo 'Распознавание: progress = 45% готово' >&2\nsleep 0.4\n"
                       "echo 'progress = 45%' \nsleep 0.4\n" // standard output: not read
                       "echo 'progress= 60%' >&2\nsleep 0.4\n"
                       "echo 'progress = 100%' >&2\nsleep 0.4\n"));
    std::vector<double> reports;

    runToEnd(ProcessRunner::run(program, {}, token, {}, 10.0, true,
                                [&](double fraction) { reports.push_back(fraction); }));

    // The first line gives 1 s of 10 s, so the microsecond form works here too. A second 0.45
    // would mean that standard output was read, and 0.6 that the form without a space before "="
    // was accepted.
    EXPECT_EQ(reports, (std::vector<double>{0.1, 0.45, 0.99}));
}

// Without a positive total there is nothing to divide by, so the callback is never called, though
// the program prints a valid time.
TEST_F(ProcessRunnerTest, NoProgressWithoutAPositiveDuration) {
    FakeProgram fake;
    fake.progressInterval = 0.3;
    fake.progressLines = {QStringLiteral("out_time_us=1000000")};
    const QString program = fake.write(folder.path(), QStringLiteral("ffmpeg"));
    for (const std::optional<double> duration :
         {std::optional<double>(), std::optional(0.0), std::optional(-5.0)}) {
        int calls = 0;
        runToEnd(
            ProcessRunner::run(program, {}, token, {}, duration, false, [&](double) { ++calls; }));
        EXPECT_EQ(calls, 0) << (duration ? *duration : -1);
    }
}

// The program reports the end of its outputs, then waits up to 10 s for the mark that only the
// callback makes: it ends well only when the callback came while it was still running.
TEST_F(ProcessRunnerTest, TheEndOfTheOutputsIsReportedWhileTheProgramStillRuns) {
    const QString mark = path(QStringLiteral("seen"));
    // The loop looks for the mark 1000 times with 0.01 s between tries, then exits with 3. A
    // status of 0 therefore proves that the callback ran before the program ended.
    const QString program = writeScript(
        folder.path(), QStringLiteral("lingering"),
        QStringLiteral("printf 'out_time_us=1000000\\nprogress=end\\n'\n"
                       "for i in $(seq 1000); do [ -e '%1' ] && exit 0; sleep 0.01; done\n"
                       "exit 3\n")
            .arg(mark));
    int calls = 0;
    std::vector<double> reports;

    const ProcessResult result = runToEnd(ProcessRunner::run(
        program, {}, token, {}, 10.0, false, [&](double fraction) { reports.push_back(fraction); },
        [&] {
            ++calls;
            // Creating the mark is what lets the script leave its loop.
            writeFile(mark, "");
        }));

    EXPECT_EQ(result.terminationStatus, 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(reports, std::vector<double>{0.1});
}

TEST_F(ProcessRunnerTest, NoEndOfTheOutputsWithoutTheClosingLine) {
    // Three near misses: another value, the right line on standard error, and the right text cut
    // off by the exit before its line feed.
    for (const QString& body : {QStringLiteral("printf 'progress=continue\\n'\nsleep 0.3\n"),
                                QStringLiteral("printf 'progress=end\\n' >&2\nsleep 0.3\n"),
                                QStringLiteral("printf 'progress=end'\nexit 1\n")}) {
        const QString program = writeScript(folder.path(), QStringLiteral("quiet"), body);
        int calls = 0;
        runToEnd(
            ProcessRunner::run(program, {}, token, {}, std::nullopt, false, {}, [&] { ++calls; }));
        EXPECT_EQ(calls, 0) << body.toStdString();
    }
}

TEST_F(ProcessRunnerTest, CancelledProgramGetsTerminateAtOnceAndKillTwoSecondsLater) {
    // Records when SIGTERM arrives and goes on running; the trap runs between short sleeps.
    const QString program = writeScript(folder.path(), QStringLiteral("stubborn"),
                                        QStringLiteral("echo $$ > \"$0.pid\"\n"
                                                       "trap 'date +%s%3N > \"$0.term\"' TERM\n"
                                                       "while true; do sleep 0.05; done\n"));
    qint64 cancelledAt = 0;
    // The delay gives the script time to record its pid and set the trap; an earlier SIGTERM would
    // simply end it. The timer fires inside the event loop that runs during the wait.
    QTimer::singleShot(500, [&] {
        cancelledAt = QDateTime::currentMSecsSinceEpoch();
        token->cancel();
    });
    QElapsedTimer clock;

    auto task = ProcessRunner::run(program, {}, token);
    EXPECT_THROW(waitForTask(std::move(task)), CancelledError);
    const qint64 endedAt = QDateTime::currentMSecsSinceEpoch();

    const qint64 terminatedAt = readFile(program + QStringLiteral(".term")).trimmed().toLongLong();
    ASSERT_GT(cancelledAt, 0);
    ASSERT_GT(terminatedAt, 0) << "the program never received SIGTERM";
    // The shell runs a trap only after its current command ends, so the short sleeps keep the
    // recorded time close to the signal's arrival.
    EXPECT_LT(terminatedAt - cancelledAt, 1000);
    // The script survives SIGTERM, so the run can end only by the kill, at least 2 s after the
    // cancellation. The upper bound is loose to allow for a busy machine.
    EXPECT_GE(endedAt - cancelledAt, 2000);
    EXPECT_LT(endedAt - cancelledAt, 8000);
    const qint64 pid = readFile(program + QStringLiteral(".pid")).trimmed().toLongLong();
    // Text that is not a number reads as 0, and kill with pid 0 addresses the caller's own process
    // group, so the check below would look at the wrong processes.
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(processExists(pid));
    EXPECT_TRUE(temporary.entries(ProcessRunner::workFolderPrefix).isEmpty());
    EXPECT_EQ(ProcessRegistry::count(), 0u);
}

TEST_F(ProcessRunnerTest, CancellationFromAnotherThreadStopsTheProgramPromptly) {
    // exec: the sleeper is the child itself, so SIGTERM ends it without leaving a grandchild.
    const QString program =
        writeScript(folder.path(), QStringLiteral("sleeper"), QStringLiteral("exec sleep 30\n"));
    // The lambda keeps its own copy of the token pointer and does not reach into the fixture from
    // the other thread.
    std::thread canceller([token = token] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        token->cancel();
    });
    QElapsedTimer clock;
    clock.start();

    EXPECT_THROW(waitForTask(ProcessRunner::run(program, {}, token)), CancelledError);

    // A thread that is still joinable when destroyed terminates the program. EXPECT_THROW does not
    // leave the test on failure, so the join is reached either way.
    canceller.join();
    EXPECT_LT(clock.elapsed(), 2000); // ended by SIGTERM, no kill needed
    EXPECT_TRUE(temporary.entries(ProcessRunner::workFolderPrefix).isEmpty());
}

TEST_F(ProcessRunnerTest, CancelledTokenLaunchesNothing) {
    const QString program = FakeProgram().write(folder.path(), QStringLiteral("never"));
    token->cancel();

    EXPECT_THROW(waitForTask(ProcessRunner::run(program, {}, token)), CancelledError);

    // The fake program records its arguments in this file, so its absence shows that the program
    // never started.
    EXPECT_FALSE(QFile::exists(program + QStringLiteral(".args")));
    EXPECT_TRUE(temporary.entries(ProcessRunner::workFolderPrefix).isEmpty());
}

TEST_F(ProcessRunnerTest, ProgramsThatCannotStartFailWithTheLaunchError) {
    const QString notExecutable = path(QStringLiteral("plain.sh"));
    writeFile(notExecutable, "#!/bin/bash\nexit 0\n");
    // Three ways to fail: no such file, a script without the execute permission, and a folder.
    // Each must throw and name the program, not return a result with an odd status.
    for (const QString& program : {path(QStringLiteral("missing")), notExecutable, folder.path()}) {
        try {
            waitForTask(ProcessRunner::run(program, {}, token));
            ADD_FAILURE() << "started " << program.toStdString();
        } catch (const ProcessLaunchError& error) {
            EXPECT_EQ(error.executable(), program);
        }
        EXPECT_TRUE(temporary.entries(ProcessRunner::workFolderPrefix).isEmpty());
    }
    EXPECT_EQ(ProcessRegistry::count(), 0u);
}

// The captures of a run in a full temporary folder are cut short without a word: ffprobe's
// answer on a good video would be empty and read as a malformed one.
TEST(ProcessRunnerFullTemporaryFolder, AFullTemporaryFolderIsToldNotTakenForAnEmptyAnswer) {
    // Fetched before the full folder is set up, so the lack of space bears on the probe alone.
    const QString video = MediaFixtures::standard();
    const FullTemporaryFolder full;
    if (!full.isMounted())
        GTEST_SKIP() << "cannot mount a small file system here: " << full.why().toStdString();
    try {
        waitForTask(FFprobeService::mediaInfo(video, QStringLiteral("/usr/bin/ffprobe"),
                                              CancellationToken::create()));
        ADD_FAILURE() << "the probe succeeded";
    } catch (const TemporaryFolderError& error) {
        // The user must be told about the full folder. A complaint about the video would blame a
        // good file.
        EXPECT_EQ(error.errorDescription(), full.sentence());
    }
    // What the failed run had written is removed, so it does not go on using up the little space
    // there is.
    EXPECT_EQ(full.entries(), QStringList());
}

TEST_F(ProcessRunnerTest, TeardownStopsEveryRunningChild) {
    const QString first =
        writeScript(folder.path(), QStringLiteral("first"), QStringLiteral("exec sleep 30\n"));
    const QString second =
        writeScript(folder.path(), QStringLiteral("second"), QStringLiteral("exec sleep 30\n"));
    auto one = ProcessRunner::run(first, {}, token);
    // The second run has its own token, and neither token is cancelled, so the CancelledError of
    // both tasks can come only from stopAll.
    auto two = ProcessRunner::run(second, {}, CancellationToken::create());
    // Both children are registered before anything is awaited: run starts the program when called
    // and not when its task is first waited for.
    EXPECT_EQ(ProcessRegistry::count(), 2u);

    // Fires while the first task is awaited and stops both children, so the second wait finds its
    // program already told to end.
    QTimer::singleShot(300, [] { ProcessRegistry::stopAll(); });

    EXPECT_THROW(waitForTask(std::move(one)), CancelledError);
    EXPECT_THROW(waitForTask(std::move(two)), CancelledError);
    EXPECT_EQ(ProcessRegistry::count(), 0u);
    EXPECT_TRUE(temporary.entries(ProcessRunner::workFolderPrefix).isEmpty());
}

} // namespace
