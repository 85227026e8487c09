#pragma once

#include "platform/CancellationToken.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>

namespace morvane {

class EditorActivity;

// Whether anything besides the jobs named `job` keeps the editor busy: an open modal window, a
// gesture or another job.
bool busyBesides(const EditorActivity& activity, const QString& job);

// How a job of the cut-out flows ends, its set-up and its analysis alike, given what its body
// threw (null when it ran to its end): a cancellation ends quietly; any other failure becomes
// the flow's notice (`notify`, in the user's words) while the job is still the flow's current
// one; unless the job was cancelled or replaced meanwhile, `finish` then clears the job's flag.
// A throw that is no std::exception goes on to the caller.
void endFlowJob(const std::exception_ptr& failure, const CancellationToken& token, bool current,
                const std::function<void(const QString&)>& notify,
                const std::function<void()>& finish);

// Holds a finished result back while `wanted()` and anything besides the job named `job` keeps
// the editor busy (a sound preview, the thumbnails, an open window): minutes of analysis are not
// thrown away because other work happens to run. Looks again every `pollMilliseconds`; throws
// CancelledError once `token` is cancelled.
QCoro::Task<void> waitForFreeEditor(const EditorActivity& activity, QString job,
                                    std::function<bool()> wanted, CancellationTokenPtr token,
                                    int pollMilliseconds);

} // namespace morvane
