/*
 * Exercises named coroutine jobs and the tokens that cancel them. Cancelling only marks the token
 * and calls its subscribers; a coroutine stops when it next reaches checkCancellation, so the
 * tests look at what happens between those two moments. Timers and coroutines resume through the
 * Qt event loop, which the tests run themselves under a time limit so that a stuck job fails
 * instead of hanging.
 */
#include "platform/JobRegistry.h"
#include "platform/WorkerTask.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace morvane;
using namespace std::chrono_literals;

namespace {

TEST(CancellationToken, StopsACoroutineAtItsNextCheck) {
    JobRegistry jobs;
    int steps = 0;
    jobs.start(QStringLiteral("count"), [&](CancellationTokenPtr token) -> QCoro::Task<void> {
        for (int i = 0; i < 100; ++i) {
            co_await QCoro::sleepFor(5ms);
            token->checkCancellation();
            ++steps;
        }
    });
    // The full count needs at least 100 x 5 = 500 ms, so a cancel after 30 ms falls in its middle
    // and steps ends between 0 and 100.
    QTimer::singleShot(30, [&] { jobs.cancel(QStringLiteral("count")); });
    QElapsedTimer clock;
    clock.start();
    while (jobs.isAnyRunning() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_FALSE(jobs.isAnyRunning());
    // The job leaves the registry at the cancel; its coroutine ends at its next check.
    ASSERT_TRUE(jobs.drain(5s));
    EXPECT_GT(steps, 0);
    EXPECT_LT(steps, 100);
}

TEST(CancellationToken, ReachesAChildProcessFromAnotherThread) {
    const auto token = CancellationToken::create();
    QProcess process;
    process.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(process.waitForStarted());
    QPointer<QProcess> guarded(&process);
    // The callback runs on the thread that cancels, but a QProcess may be used only from its own.
    // The queued call moves terminate() there, and the QPointer covers a process destroyed before
    // the call is delivered.
    const auto subscription = token->onCancel([guarded] {
        QMetaObject::invokeMethod(
            guarded,
            [guarded] {
                if (guarded)
                    guarded->terminate();
            },
            Qt::QueuedConnection);
    });
    std::thread canceller([token] { token->cancel(); });
    // After the join the request is only queued; the process is told to end once the loop below
    // handles events.
    canceller.join();
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(process.state(), QProcess::NotRunning);
    // Qt reports death by a signal as CrashExit. A sleep of 30 seconds could not have ended by
    // itself within the 5 second wait.
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(token->isCancelled());

    bool ranAtOnce = false;
    const auto late = token->onCancel([&] { ranAtOnce = true; });
    EXPECT_TRUE(ranAtOnce) << "a subscriber to a cancelled token is told at once";
}

TEST(CancellationToken, AnEndedSubscriptionIsNeverCalled) {
    const auto token = CancellationToken::create();
    int calls = 0;
    {
        // This subscription ends with the block. Were it still called the total would be 11, and a
        // second round of calls on the repeated cancel would make it 20.
        const auto subscription = token->onCancel([&] { ++calls; });
    }
    const auto kept = token->onCancel([&] { calls += 10; });
    token->cancel();
    token->cancel();
    EXPECT_EQ(calls, 10);
}

TEST(JobRegistry, AStaleJobsResultIsDropped) {
    JobRegistry jobs;
    QStringList results;
    auto job = [&](QString name, std::chrono::milliseconds delay) {
        // name and delay are captured by value because the coroutine runs long after job() has
        // returned.
        return [&results, name, delay](CancellationTokenPtr token) -> QCoro::Task<void> {
            co_await QCoro::sleepFor(delay);
            token->checkCancellation();
            results << name;
        };
    };
    const JobHandle first = jobs.start(QStringLiteral("probe"), job(QStringLiteral("first"), 60ms));
    // Starting a job under a name already in use cancels the earlier one, which is still in its 60
    // ms sleep.
    const JobHandle second =
        jobs.start(QStringLiteral("probe"), job(QStringLiteral("second"), 10ms));
    EXPECT_TRUE(first.token->isCancelled());
    EXPECT_EQ(jobs.job(QStringLiteral("probe"))->id, second.id);
    QElapsedTimer clock;
    clock.start();
    // Waits the whole 200 ms rather than until the registry is idle, so a late result from the
    // first job would have time to appear.
    while (clock.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(results, QStringList{QStringLiteral("second")});
    EXPECT_FALSE(jobs.isRunning(QStringLiteral("probe")));
}

// An owner whose job is suspended when the owner is destroyed.
class Owner {
public:
    explicit Owner(std::shared_ptr<int> resumed) {
        jobs.start(QStringLiteral("work"),
                   [this, resumed](CancellationTokenPtr token) -> QCoro::Task<void> {
                       auto work = runOnWorker([] {
                           std::this_thread::sleep_for(50ms);
                           return 42;
                       });
                       const int answer = co_await work;
                       // Counted before the check and through a shared pointer, because the owner
                       // may already be gone. Nothing may touch this until checkCancellation has
                       // returned without throwing.
                       ++*resumed;
                       token->checkCancellation();
                       value = answer; // reached only while the owner lives
                   });
    }
    int value = 0;
    // Declared last so that it is destroyed first, cancelling the job before the other member
    // goes.
    JobRegistry jobs;
};

TEST(JobRegistry, ADestroyedOwnerIsNeverTouchedAgain) {
    auto resumed = std::make_shared<int>(0);
    auto owner = std::make_unique<Owner>(resumed);
    // The worker is still in its 50 ms sleep, so the coroutine is suspended when its owner
    // disappears.
    owner.reset();
    QElapsedTimer clock;
    clock.start();
    while (*resumed == 0 && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(*resumed, 1) << "the job woke after its owner was gone and stopped at its check";
}

TEST(JobRegistry, DrainWaitsForWorkerThreads) {
    JobRegistry jobs;
    auto finished = std::make_shared<std::atomic<bool>>(false);
    jobs.start(QStringLiteral("analysis"),
               [finished](CancellationTokenPtr token) -> QCoro::Task<void> {
                   // The thread holds its own copies of finished and token. Even uncancelled it
                   // takes about a second, 200 steps of 5 ms, which fits within the drain limit.
                   auto work = runOnWorker([finished, token] {
                       int steps = 0;
                       for (; steps < 200 && !token->isCancelled(); ++steps)
                           std::this_thread::sleep_for(5ms);
                       finished->store(true);
                       return steps;
                   });
                   co_await work;
                   token->checkCancellation();
               });
    EXPECT_TRUE(jobs.drain(5s));
    // The flag is set after the loop, so it shows that the thread's work had ended before drain
    // returned.
    EXPECT_TRUE(finished->load());
    EXPECT_FALSE(jobs.isAnyRunning());
}

} // namespace

namespace {

// Gives up silently after 5 seconds, so callers must check the outcome themselves.
void runEventsUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A background job counting its pieces of work, each after its turn.
JobHandle startCounting(JobRegistry& jobs, int& steps) {
    // jobs and steps are captured by reference and must outlive the coroutine. The check sits
    // between the turn and the count so that a cancelled job adds nothing.
    return jobs.start(QStringLiteral("background"),
                      [&jobs, &steps](CancellationTokenPtr token) -> QCoro::Task<void> {
                          for (int i = 0; i < 3; ++i) {
                              co_await jobs.backgroundTurn(token);
                              token->checkCancellation();
                              ++steps;
                              co_await QCoro::sleepFor(1ms);
                          }
                      });
}

TEST(JobRegistryBackground, WaitsWhileHeldAndGoesOnWhenTheLastHoldGoes) {
    JobRegistry jobs;
    int steps = 0;
    // Without a hold the turn comes at once.
    startCounting(jobs, steps);
    runEventsUntil([&] { return !jobs.isAnyRunning(); });
    EXPECT_EQ(steps, 3);

    // Two holds: the job waits through both.
    steps = 0;
    auto first = jobs.holdBackground();
    auto second = jobs.holdBackground();
    EXPECT_TRUE(jobs.isBackgroundHeld());
    startCounting(jobs, steps);
    // waitFor keeps the event loop running, so the job had the chance to move; three pieces with 1
    // ms pauses would fit easily into 60 ms.
    QCoro::waitFor(QCoro::sleepFor(60ms));
    EXPECT_EQ(steps, 0);
    first.reset();
    QCoro::waitFor(QCoro::sleepFor(60ms));
    EXPECT_EQ(steps, 0);
    second.reset();
    EXPECT_FALSE(jobs.isBackgroundHeld());
    runEventsUntil([&] { return !jobs.isAnyRunning(); });
    EXPECT_EQ(steps, 3);
}

TEST(JobRegistryBackground, AWaitingJobEndsWhenCancelledOrWhenTheRegistryGoes) {
    int steps = 0;
    // Declared outside the block so that the hold is released after the registry is gone.
    std::shared_ptr<void> hold;
    {
        JobRegistry jobs;
        hold = jobs.holdBackground();
        startCounting(jobs, steps);
        // The hold is still in place, so the job can end only through the cancel, not by getting
        // its turn.
        jobs.cancel(QStringLiteral("background"));
        ASSERT_TRUE(jobs.drain(5s));
        EXPECT_EQ(steps, 0);

        // This second job is left waiting for its turn when the block ends and destroys the
        // registry.
        startCounting(jobs, steps);
        QCoro::waitFor(QCoro::sleepFor(30ms));
    }
    // The registry went first (its jobs cancelled); the hold outlives it harmlessly.
    QCoro::waitFor(QCoro::sleepFor(30ms));
    hold.reset();
    EXPECT_EQ(steps, 0);
}

} // namespace
