/*
 * Spreads items over the calling thread and idle pool threads. Each lane loops in take(), drawing
 * the next index from a shared atomic counter, so faster lanes simply do more items. run() starts
 * the extra lanes, works as lane 0 itself, then waits for the others and rethrows the first error.
 */
#include "platform/WorkerLanes.h"

#include "platform/WorkerTask.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace morvane::WorkerLanes {

namespace {

// Shared with the pool's lanes, which may end after run() has stopped waiting for them only in
// that they release it.
struct Lanes {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t running = 0;
    std::exception_ptr error;

    void take(std::size_t items, std::size_t lane,
              const std::function<void(std::size_t, std::size_t)>& body) {
        try {
            for (std::size_t item; !stopped && (item = next++) < items;)
                body(item, lane);
        } catch (...) {
            const std::lock_guard lock(mutex);
            if (!error)
                error = std::current_exception();
            stopped = true;
        }
    }
};

} // namespace

std::size_t count(std::size_t items) {
    const auto threads = std::size_t(std::max(workerThreads().maxThreadCount(), 1));
    // With 8 threads, 3 items give 3 lanes and 20 give 8; 0 items still give 1.
    return std::clamp<std::size_t>(items, 1, threads);
}

void run(std::size_t items, const std::function<void(std::size_t item, std::size_t lane)>& body) {
    const auto lanes = std::make_shared<Lanes>();
    const std::size_t wanted = count(items);
    for (std::size_t lane = 1; lane < wanted; ++lane) {
        {
            // Counted before the start, so the wait below cannot miss a lane that has not begun
            // yet.
            const std::lock_guard lock(lanes->mutex);
            ++lanes->running;
        }
        // `body` may be captured by reference because run() does not return while a lane is
        // counted as running.
        const bool started = workerThreads().tryStart([lanes, items, lane, &body] {
            lanes->take(items, lane, body);
            const std::lock_guard lock(lanes->mutex);
            --lanes->running;
            lanes->ended.notify_all();
        });
        if (!started) {
            const std::lock_guard lock(lanes->mutex);
            --lanes->running;
            break;
        }
    }
    // take() stores an exception instead of letting it out, so this thread still reaches the wait.
    lanes->take(items, 0, body);
    std::unique_lock lock(lanes->mutex);
    lanes->ended.wait(lock, [&] { return lanes->running == 0; });
    if (lanes->error)
        std::rethrow_exception(lanes->error);
}

} // namespace morvane::WorkerLanes
