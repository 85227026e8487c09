#pragma once

#include "platform/CancellationToken.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace morvane {

// A thread that makes a sequence of items a few ahead of the one who takes them, so that making
// the next item overlaps the work on the one before. The items come out in the order they were
// put; an error thrown by the maker comes out of `next` once the items before it were taken.
// The maker stops (its token is cancelled) when the outside token is cancelled or the object
// goes.
template <typename Item> class ReadAheadThread {
public:
    // Hands one item over; waits while `capacity` items wait. Throws CancelledError once the
    // maker is to stop.
    using Put = std::function<void(Item item)>;
    // Called on the thread; makes every item, in order, and returns after the last one.
    using Make = std::function<void(const Put& put, const CancellationTokenPtr& token)>;

    ReadAheadThread(std::size_t capacity, Make make, const CancellationTokenPtr& outside)
        : capacity(capacity == 0 ? 1 : capacity), make(std::move(make)) {
        stopped = own->onCancel([this] {
            { std::lock_guard lock(mutex); }
            changed.notify_all();
        });
        if (outside)
            following = outside->onCancel([own = own] { own->cancel(); });
        worker = std::thread([this] { run(); });
    }

    ~ReadAheadThread() {
        own->cancel();
        worker.join();
    }

    ReadAheadThread(const ReadAheadThread&) = delete;
    ReadAheadThread& operator=(const ReadAheadThread&) = delete;

    // The next item, waiting for it; none after the last one. Rethrows the maker's error.
    std::optional<Item> next() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return !items.empty() || done; });
        if (items.empty()) {
            if (failure)
                std::rethrow_exception(failure);
            return std::nullopt;
        }
        Item item = std::move(items.front());
        items.pop_front();
        lock.unlock();
        changed.notify_all();
        return item;
    }

private:
    void run() {
        const Put put = [this](Item item) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [this] { return items.size() < capacity || own->isCancelled(); });
            own->checkCancellation();
            items.push_back(std::move(item));
            lock.unlock();
            changed.notify_all();
        };
        std::exception_ptr error;
        try {
            make(put, own);
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(mutex);
            failure = error;
            done = true;
        }
        changed.notify_all();
    }

    const std::size_t capacity;
    Make make;
    CancellationTokenPtr own = CancellationToken::create();
    std::mutex mutex;
    std::condition_variable changed;
    // Guarded by `mutex`.
    std::deque<Item> items;
    bool done = false;
    std::exception_ptr failure;
    CancellationToken::Subscription stopped;
    CancellationToken::Subscription following;
    std::thread worker;
};

} // namespace morvane
