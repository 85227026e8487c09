#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>

namespace morvane {

// Runs `function` on a worker of `pool` (the global thread pool unless a caller keeps its own,
// as one does for work that blocks a thread for long) and hands its value, or rethrows its
// exception, to the awaiting coroutine: decoding never runs on the GUI thread, and errors keep
// their own type (QFuture would turn them into QUnhandledException).
template <typename Function>
QCoro::Task<std::invoke_result_t<Function>>
runOnWorker(Function function, QThreadPool* pool = QThreadPool::globalInstance()) {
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

} // namespace morvane
