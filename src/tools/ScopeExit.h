#pragma once

#include <utility>

namespace morvane {

// Runs an action when the scope ends, on every path out of it (return, exception, and the
// destruction of a coroutine frame). Clean-ups of work files hang on it so that no error path
// can forget them.
template <class Action> class ScopeExit {
public:
    explicit ScopeExit(Action action) : action(std::move(action)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() { action(); }

private:
    Action action;
};

} // namespace morvane
