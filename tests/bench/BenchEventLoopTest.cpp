#include "../../bench/support/BenchEventLoop.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <ctime>

namespace morvane {
namespace {

double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The benchmarks' waits sleep: waiting costs the waiting thread next to no processor time, so
// that what a benchmark counts as its GUI thread's time is the work and not the wait.
TEST(BenchEventLoop, WaitingSleepsInsteadOfSpinning) {
    double start = threadMilliseconds();
    bench::runFor(400);
    EXPECT_LT(threadMilliseconds() - start, 40);

    bool ready = false;
    QTimer::singleShot(300, [&] { ready = true; });
    QElapsedTimer clock;
    clock.start();
    start = threadMilliseconds();
    EXPECT_TRUE(bench::runUntil([&] { return ready; }, 10000));
    EXPECT_LT(threadMilliseconds() - start, 40);
    EXPECT_GE(clock.elapsed(), 290);

    // A condition that never holds ends with the timeout.
    clock.restart();
    EXPECT_FALSE(bench::runUntil([] { return false; }, 200));
    EXPECT_GE(clock.elapsed(), 190);
}

} // namespace
} // namespace morvane
