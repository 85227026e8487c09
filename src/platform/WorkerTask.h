#pragma once

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroTask>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>

namespace morvane {

// The threads the program's own work runs on off the GUI thread, one a core. Not Qt's global
// pool: Qt's painting splits a large image's conversion, scaling or fill over the global pool's
// threads and waits on the GUI thread until they are done, so a decode queued there held the
// window's painting until it ended.
inline QThreadPool& workerThreads() {
    // Never deleted, as a worker may still run while the program ends; the application's end
    // waits for the work under way, as it does for Qt's global pool.
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool();
        qAddPostRoutine([] { workerThreads().waitForDone(); });
        return made;
    }();
    return *pool;
}

// Runs `function` on a worker of `pool` (the worker threads unless a caller keeps its own, as
// one does for work that blocks a thread for long) and hands its value, or rethrows its
// exception, to the awaiting coroutine: decoding never runs on the GUI thread, and errors keep
// their own type (QFuture would turn them into QUnhandledException).
template <typename Function>
QCoro::Task<std::invoke_result_t<Function>> runOnWorker(Function function,
                                                        QThreadPool* pool = &workerThreads()) {
    using Value = std::invoke_result_t<Function>;
    struct Outcome {
        std::optional<Value> value;
        std::exception_ptr error;
    };
    // Awaited from a named variable: GCC 12 mishandles temporaries in co_await when the
    // coroutine then throws.
    QFuture<Outcome> future = QtConcurrent::run(pool, [function = std::move(function)]() {
        Outcome result;
        try {
            result.value.emplace(function());
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    });
    Outcome outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}

// Hands `apply` from any thread (a worker's progress, say) to the GUI thread, where it runs unless
// `owner` is gone by then. The owner is looked at there only: a worker that read it itself could
// catch it halfway through its destruction on the GUI thread.
template <typename Owner, typename Apply>
void postToGuiThread(const QPointer<Owner>& owner, Apply apply) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [owner, apply = std::move(apply)]() mutable {
            if (owner)
                apply();
        },
        Qt::QueuedConnection);
}

} // namespace morvane
