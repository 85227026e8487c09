/*
 * Decides when a finished job may act on the editor and how it closes. A result waits until no
 * modal, gesture or other job is active; at the end, a failure other than a cancellation is
 * reported and the flag is cleared, both only for a job that is still current.
 */
#include "foreground/editing/FlowJob.h"

#include "editor/EditorActivity.h"
#include "platform/CancelledError.h"
#include "platform/ErrorDescription.h"

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace morvane {

bool busyBesides(const EditorActivity& activity, const QString& job) {
    if (activity.any(EditorActivity::Kind::modal) || activity.any(EditorActivity::Kind::gesture))
        return true;
    QStringList jobs = activity.active(EditorActivity::Kind::job);
    jobs.removeAll(job);
    return !jobs.isEmpty();
}

void endFlowJob(const std::exception_ptr& failure, const CancellationToken& token, bool current,
                const std::function<void(const QString&)>& notify,
                const std::function<void()>& finish) {
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const CancelledError&) {
        } catch (const std::exception& error) {
            if (!token.isCancelled() && current)
                notify(describeError(error));
        }
    }
    if (!token.isCancelled() && current)
        finish();
}

QCoro::Task<void> waitForFreeEditor(const EditorActivity& activity, QString job,
                                    std::function<bool()> wanted, CancellationTokenPtr token,
                                    int pollMilliseconds) {
    // Both conditions are asked again after each sleep. A replaced job can therefore leave this
    // loop without an exception, and the caller must ask `wanted` once more.
    while (wanted() && busyBesides(activity, job)) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(pollMilliseconds));
        token->checkCancellation();
    }
}

} // namespace morvane
