/*
 * Checks how WorkerLanes spreads items over lanes that run at the same time. The tests cover the
 * number of lanes, that each item runs once with no lane shared at one moment, how an error comes
 * back to the caller, and calls made from the pool's own threads.
 */
#include "platform/WorkerLanes.h"
#include "platform/WorkerTask.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace morvane {
namespace {

// Runs `items` items and returns how often each ran, checking that no lane runs two at once.
std::vector<int> runCounted(std::size_t items) {
    std::vector<std::atomic<int>> runs(items);
    std::vector<std::atomic<bool>> busy(WorkerLanes::count(items));
    std::atomic<bool> overlapped{false};
    WorkerLanes::run(items, [&](std::size_t item, std::size_t lane) {
        EXPECT_LT(lane, busy.size());
        // exchange returns the old value, so true means that another item was still running on
        // this lane.
        if (busy[lane].exchange(true))
            overlapped = true;
        ++runs[item];
        busy[lane] = false;
    });
    EXPECT_FALSE(overlapped);
    return {runs.begin(), runs.end()};
}

TEST(WorkerLanes, EveryItemRunsOnceOnAtMostOneLanePerThread) {
    const auto threads = std::size_t(workerThreads().maxThreadCount());
    EXPECT_EQ(WorkerLanes::count(0), 1u);
    EXPECT_EQ(WorkerLanes::count(1), 1u);
    // The lane count stops growing at the pool's thread count, but is at least 1.
    EXPECT_EQ(WorkerLanes::count(1000), std::max<std::size_t>(threads, 1));
    for (const std::size_t items : {0, 1, 3, 500})
        EXPECT_EQ(runCounted(items), std::vector<int>(items, 1)) << items;
}

TEST(WorkerLanes, TheFirstErrorReachesTheCallerOnceEveryLaneHasEnded) {
    std::vector<std::atomic<int>> runs(10000);
    std::atomic<int> running{0};
    EXPECT_THROW(WorkerLanes::run(runs.size(),
                                  [&](std::size_t item, std::size_t) {
                                      ++running;
                                      ++runs[item];
                                      // The count goes down before the throw, so item 10 does not
                                      // leave it at 1.
                                      --running;
                                      if (item == 10)
                                          throw std::range_error("item 10");
                                  }),
                 std::range_error);
    EXPECT_EQ(running.load(), 0);
    // An error may leave later items without a run, so 0 is allowed here and 2 is not.
    for (const std::atomic<int>& count : runs)
        EXPECT_LE(count.load(), 1);
}

TEST(WorkerLanes, WorkersOfABusyPoolRunTheirItemsThemselves) {
    // Every thread of the pool calls run() at once: none waits for a lane of another.
    QThreadPool* pool = &workerThreads();
    const int threads = pool->maxThreadCount();
    std::atomic<int> total{0};
    std::vector<QFuture<void>> calls;
    for (int t = 0; t < threads; ++t)
        calls.push_back(QtConcurrent::run(pool, [&total] {
            WorkerLanes::run(64, [&total](std::size_t, std::size_t) { ++total; });
        }));
    // If a call needed a free pool thread to finish, this wait would not end, as the calls can
    // occupy the whole pool.
    for (QFuture<void>& call : calls)
        call.waitForFinished();
    EXPECT_EQ(total.load(), threads * 64);
}

} // namespace
} // namespace morvane
