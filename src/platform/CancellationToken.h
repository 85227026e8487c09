#pragma once

#include "platform/CancelledError.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace morvane {

// A shared cancellation flag for one long job. A job checks it after every suspension with
// checkCancellation(); anything that runs on behalf of the job (a child process, a worker
// thread) can ask to be told with onCancel(). cancel() may be called from any thread.
class CancellationToken : public std::enable_shared_from_this<CancellationToken> {
public:
    // Stops listening when destroyed. After its destruction returns, its action is not running
    // and will not run.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription();

    private:
        friend class CancellationToken;
        Subscription(std::weak_ptr<CancellationToken> token, int id)
            : token(std::move(token)), id(id) {}
        void release();

        std::weak_ptr<CancellationToken> token;
        int id = 0;
    };

    static std::shared_ptr<CancellationToken> create();

    void cancel();
    bool isCancelled() const { return cancelled.load(std::memory_order_acquire); }

    // Throws CancelledError once the token is cancelled.
    void checkCancellation() const;

    // Runs `action` once on the cancelling thread when the token is cancelled, or at once on
    // this thread when it already is.
    [[nodiscard]] Subscription onCancel(std::function<void()> action);

private:
    CancellationToken() = default;

    std::atomic<bool> cancelled{false};
    // Held while actions run, so that a subscription cannot end in the middle of its action;
    // recursive because an action may end its own subscription.
    std::recursive_mutex mutex;
    std::map<int, std::function<void()>> actions;
    int nextId = 1;
};

using CancellationTokenPtr = std::shared_ptr<CancellationToken>;

// Throws CancelledError when `token` has been cancelled; none stands for a run that nothing
// cancels.
void checkCancellation(const CancellationTokenPtr& token);

} // namespace morvane
