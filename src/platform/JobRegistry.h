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

    // Cancels every job and runs the event loop until all of them have ended, worker threads
    // they wait for included. False when the timeout passed first.
    bool drain(std::chrono::milliseconds timeout);

private:
    struct State {
        std::map<QString, JobHandle> current; // the job that owns each slot
        std::map<QUuid, CancellationTokenPtr> running;
    };
    static QCoro::Task<void> run(Body body, JobHandle handle, QString slot,
                                 std::weak_ptr<State> state);

    std::shared_ptr<State> state;
};

} // namespace morvane
