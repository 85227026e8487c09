/*
 * Keeps a cancellation flag and the actions to run when it is set. A subscription holds its token
 * weakly and erases its action by id under the mutex, which cancel() holds while actions run.
 * Registration tests the flag under that mutex, so an action is either stored before cancel()
 * takes the map or run at once.
 */
#include "platform/CancellationToken.h"

namespace morvane {

std::shared_ptr<CancellationToken> CancellationToken::create() {
    return std::shared_ptr<CancellationToken>(new CancellationToken());
}

void CancellationToken::cancel() {
    std::lock_guard lock(mutex);
    if (cancelled.exchange(true, std::memory_order_acq_rel))
        return;
    // An action ending its own subscription erases from the emptied map, leaving this loop's
    // iterators valid.
    auto pending = std::move(actions);
    actions.clear();
    for (auto& [id, action] : pending)
        action();
}

void CancellationToken::checkCancellation() const {
    if (isCancelled())
        throw CancelledError();
}

void checkCancellation(const CancellationTokenPtr& token) {
    if (token)
        token->checkCancellation();
}

CancellationToken::Subscription CancellationToken::onCancel(std::function<void()> action) {
    std::unique_lock lock(mutex);
    if (isCancelled()) {
        lock.unlock();
        action();
        return {};
    }
    const int id = nextId++;
    actions.emplace(id, std::move(action));
    return Subscription(weak_from_this(), id);
}

CancellationToken::Subscription::Subscription(Subscription&& other) noexcept
    : token(std::move(other.token)), id(other.id) {
    // Ids start at 1, so 0 stops the moved-from destructor from erasing the action.
    other.id = 0;
}

CancellationToken::Subscription&
CancellationToken::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        release();
        token = std::move(other.token);
        id = other.id;
        other.id = 0;
    }
    return *this;
}

CancellationToken::Subscription::~Subscription() {
    release();
}

void CancellationToken::Subscription::release() {
    if (id == 0)
        return;
    if (const auto owner = token.lock()) {
        std::lock_guard lock(owner->mutex);
        owner->actions.erase(id);
    }
    id = 0;
}

} // namespace morvane
