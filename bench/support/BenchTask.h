#pragma once

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <utility>

namespace morvane::bench {

// The coroutine that `work()` starts, awaited: true when it ended without an exception, whose
// text is printed otherwise.
template <class Work> QCoro::Task<bool> succeeded(Work work) {
    try {
        co_await work();
        co_return true;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        co_return false;
    }
}

// Runs the event loop until succeeded(work) has ended. QCoro::waitFor never returns for a task
// that throws, so the failure is caught inside.
template <class Work> bool completes(Work work) {
    return QCoro::waitFor(succeeded(std::move(work)));
}

// The same for a measured run, which a failure must end: throws std::runtime_error then.
template <class Work> void complete(Work work) {
    if (!completes(std::move(work)))
        throw std::runtime_error("the run failed");
}

} // namespace morvane::bench
