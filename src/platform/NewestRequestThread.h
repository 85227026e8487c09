#pragma once

#include "platform/CancellationToken.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace morvane {

// One thread that serves requests where only the newest matters: a request that has not started
// when a newer one comes is replaced, and the owner may also cancel the one being served. The
// thread stops (cancelling the request it serves) when the object goes.
template <typename Request> class NewestRequestThread {
public:
    // Called on the thread with each request taken and a token that fires when the request is
    // cancelled.
    using Serve = std::function<void(Request request, const CancellationTokenPtr& token)>;

    explicit NewestRequestThread(Serve serve)
        : serve(std::move(serve)), worker([this] { run(); }) {}

    ~NewestRequestThread() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            if (running)
                running->cancel();
        }
        wake.notify_all();
        worker.join();
    }

    NewestRequestThread(const NewestRequestThread&) = delete;
    NewestRequestThread& operator=(const NewestRequestThread&) = delete;

    // The request waits for the thread in place of the one waiting; true when one was waiting.
    // With `cancelRunning`, the request being served is cancelled too.
    bool replace(Request request, bool cancelRunning) {
        bool replaced = false;
        {
            std::lock_guard lock(mutex);
            if (cancelRunning && running)
                running->cancel();
            replaced = waiting.has_value();
            waiting = std::move(request);
        }
        wake.notify_all();
        return replaced;
    }

    // The request waits for the thread unless another one already does; true when it waits.
    bool offer(Request request) {
        {
            std::lock_guard lock(mutex);
            if (waiting)
                return false;
            waiting = std::move(request);
        }
        wake.notify_all();
        return true;
    }

    // Drops the waiting request; with `cancelRunning`, the one being served is cancelled too.
    void clear(bool cancelRunning) {
        std::lock_guard lock(mutex);
        if (cancelRunning && running)
            running->cancel();
        waiting.reset();
    }

private:
    void run() {
        for (;;) {
            std::optional<Request> request;
            CancellationTokenPtr token;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || waiting.has_value(); });
                if (stopping)
                    return;
                request.swap(waiting);
                token = running = CancellationToken::create();
            }
            serve(std::move(*request), token);
            std::lock_guard lock(mutex);
            if (running == token)
                running.reset();
        }
    }

    Serve serve;
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<Request> waiting;
    CancellationTokenPtr running;
    bool stopping = false;
    std::thread worker;
};

} // namespace morvane
