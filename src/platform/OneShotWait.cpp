/*
 * Shares one promise among all copies; the atomic exchange lets a single caller finish it, even
 * when several race.
 */
#include "platform/OneShotWait.h"

namespace morvane {

OneShotWait::OneShotWait() : state(std::make_shared<State>()) {
    state->promise.start();
}

void OneShotWait::finish() const {
    if (!state->finished.exchange(true))
        state->promise.finish();
}

QFuture<void> OneShotWait::future() const {
    return state->promise.future();
}

} // namespace morvane
