#pragma once

#include <QFuture>
#include <QPromise>

#include <atomic>
#include <memory>

namespace morvane {

// A wait that ends once, at the first of several causes (a timer, a signal, a cancellation):
// copies share it, so each cause keeps a copy and calls finish(); only the first call counts.
// finish() may come from any thread.
class OneShotWait {
public:
    OneShotWait();

    void finish() const;
    // Finished once finish() was called; awaited with co_await.
    QFuture<void> future() const;

private:
    struct State {
        QPromise<void> promise;
        std::atomic<bool> finished = false;
    };
    std::shared_ptr<State> state;
};

} // namespace morvane
