/*
 * Runs coroutines under slot names and tracks them in a shared state. start() frees the slot,
 * records the job by slot and by id, and launches run(), which removes the entries once the body
 * ends. Cancelling empties the slot at once but leaves the id entry until the coroutine has
 * finished, and drain() waits on those entries.
 */
#include "platform/JobRegistry.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QtDebug>

#include <qcoro/qcorotimer.h>

namespace morvane {

JobRegistry::JobRegistry() : state(std::make_shared<State>()) {}

JobRegistry::~JobRegistry() {
    cancelAll();
}

JobHandle JobRegistry::start(const QString& slot, Body body) {
    cancel(slot);
    JobHandle handle{QUuid::createUuid(), CancellationToken::create()};
    // Both entries must exist before run(): a body that never suspends ends inside that call, and
    // entries made later would never be removed.
    state->current[slot] = handle;
    state->running[handle.id] = handle.token;
    // The task starts at once and owns its own frame; it reports its end through the weak
    // state, so it never needs the registry to still exist.
    run(std::move(body), handle, slot, state);
    return handle;
}

std::shared_ptr<void> JobRegistry::holdBackground() {
    ++state->backgroundHolds;
    const std::weak_ptr<State> held = state;
    // A shared_ptr runs its deleter even for a null pointer, so the count drops once, when the
    // last copy of the hold goes.
    return std::shared_ptr<void>(nullptr, [held](void*) {
        if (const auto shared = held.lock())
            --shared->backgroundHolds;
    });
}

bool JobRegistry::isBackgroundHeld() const {
    return state->backgroundHolds > 0;
}

QCoro::Task<void> JobRegistry::backgroundTurn(CancellationTokenPtr token) const {
    // Polled: a hold lasts seconds, a background piece of work far longer than a poll.
    constexpr auto poll = std::chrono::milliseconds(10);
    const std::weak_ptr<State> watched = state;
    while (true) {
        const auto shared = watched.lock();
        if (!shared || shared->backgroundHolds <= 0 || (token && token->isCancelled()))
            co_return;
        co_await QCoro::sleepFor(poll);
    }
}

QCoro::Task<void> JobRegistry::run(Body body, JobHandle handle, QString slot,
                                   std::weak_ptr<State> state) {
    try {
        co_await body(handle.token);
    } catch (const CancelledError&) {
    } catch (const std::exception& error) {
        qCritical("Job %s ended with an unhandled error: %s", qPrintable(slot), error.what());
    }
    if (const auto shared = state.lock()) {
        shared->running.erase(handle.id);
        const auto it = shared->current.find(slot);
        // A replaced job may end after its successor took the slot; the id check keeps it from
        // erasing the successor's entry.
        if (it != shared->current.end() && it->second.id == handle.id)
            shared->current.erase(it);
    }
}

bool JobRegistry::isRunning(const QString& slot) const {
    return state->current.contains(slot);
}

bool JobRegistry::isAnyRunning() const {
    return !state->current.empty();
}

std::optional<JobHandle> JobRegistry::job(const QString& slot) const {
    const auto it = state->current.find(slot);
    if (it == state->current.end())
        return std::nullopt;
    return it->second;
}

void JobRegistry::cancel(const QString& slot) {
    const auto it = state->current.find(slot);
    if (it == state->current.end())
        return;
    // Erasing the entry destroys the handle in it, so the token is copied first.
    const CancellationTokenPtr token = it->second.token;
    state->current.erase(it);
    token->cancel();
}

void JobRegistry::cancelAll() {
    // Iterates over a copy, so a job that ends meanwhile and erases its entry cannot disturb the
    // loop.
    const auto running = state->running;
    state->current.clear();
    for (const auto& [id, token] : running)
        token->cancel();
}

bool JobRegistry::drain(std::chrono::milliseconds timeout) {
    cancelAll();
    const QDeadlineTimer deadline(timeout);
    while (!state->running.empty()) {
        if (deadline.hasExpired())
            return false;
        // The nested loop lets suspended jobs resume; the timer ends it after 10 ms to test the
        // condition and the deadline again.
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace morvane
