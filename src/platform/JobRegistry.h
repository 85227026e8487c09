#pragma once

#include "platform/CancellationToken.h"

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace morvane {

// One long job of an owner: its identity and its cancellation token.
struct JobHandle {
    QUuid id;
    CancellationTokenPtr token;
};

// The long jobs of one owner (the editor model, a window model), one job per named slot.
//
// The coroutine pattern: a job receives its token, calls token->checkCancellation() after
// every co_await and before it touches its owner, and so ends quietly (CancelledError) once it
// is cancelled. Starting a job in a busy slot cancels the job already there, whose result then
// goes stale. Destroying the registry cancels every job; a job that was suspended then wakes,
// finds its token cancelled and never touches its destroyed owner.
class JobRegistry {
public:
    using Body = std::function<QCoro::Task<void>(CancellationTokenPtr token)>;

    JobRegistry();
    ~JobRegistry();
    JobRegistry(const JobRegistry&) = delete;
    JobRegistry& operator=(const JobRegistry&) = delete;

    JobHandle start(const QString& slot, Body body);

    bool isRunning(const QString& slot) const;
    bool isAnyRunning() const;
    // The job now in a slot, if one runs.
    std::optional<JobHandle> job(const QString& slot) const;

    void cancel(const QString& slot);
    void cancelAll();

    // Work that the user waits for (a job started from a button) may hold back the owner's
    // background jobs, which otherwise take the cores and the disk it needs: while a hold lives,
    // backgroundTurn() waits. Releasing the last hold (dropping the pointer) lets them go on.
    [[nodiscard]] std::shared_ptr<void> holdBackground();
    bool isBackgroundHeld() const;
    // Awaited by a background job before each piece of its work: ends at once without a hold,
    // else once the last hold is released, the token is cancelled or the registry is destroyed
    // (the job then checks its token as after any co_await).
    QCoro::Task<void> backgroundTurn(CancellationTokenPtr token) const;

    // Cancels every job and runs the event loop until all of them have ended, worker threads
    // they wait for included. False when the timeout passed first.
    bool drain(std::chrono::milliseconds timeout);

private:
    struct State {
        std::map<QString, JobHandle> current; // the job that owns each slot
        std::map<QUuid, CancellationTokenPtr> running;
        int backgroundHolds = 0;
    };
    static QCoro::Task<void> run(Body body, JobHandle handle, QString slot,
                                 std::weak_ptr<State> state);

    std::shared_ptr<State> state;
};

} // namespace morvane
