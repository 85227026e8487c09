#pragma once

#include "editor/EditorContext.h"
#include "platform/JobRegistry.h"

#include <QString>
#include <QUuid>

#include <functional>

namespace morvane {

class EditorViewModel;

// The current job of one kind of the 9:16 editing (subject tracking, the smart layout), so that
// all of them follow one pattern:
// - starting or abandoning a job renews the id; the job keeps the id it started with and after
//   every suspension stops quietly when its token fired or the id no longer names it;
// - a frame-reading job also checks the context it took before it commits;
// - progress comes from any thread and reaches the model on the GUI thread as
//   max(previous, value), only while the id still names the job;
// - a job's final clean-up resets its flags only while the id still names it.
// A job whose token fired writes nothing: its owner may be gone (the registry cancels every job
// when the model goes). The work runs in slots of the model's job registry; one kind may use
// several slots under the same id (the chooser and the tracking that follows it).
class ReframeJob {
public:
    explicit ReframeJob(EditorContext& context);

    // A frame-reading command first makes sure the analysis copy of an edited montage exists:
    // true when the command must stop now, because `again` runs (while the editor lives) once
    // the copy is ready, or the copy could not be started and an alert shows.
    static bool waitsForAnalysisCopy(EditorViewModel& editor, std::function<void()> again);

    const QUuid& current() const { return id; }
    bool names(const QUuid& job) const { return id == job; }
    // Supersedes the job without stopping its work: its results and clean-up go stale.
    QUuid renew();
    // Supersedes the job and fires the token of the work in `slot`.
    void cancel(const QString& slot);
    // Runs `body` in `slot` (work already there is stopped; it was superseded before).
    void start(const QString& slot, JobRegistry::Body body);

    // A progress callback for any thread: `offset + scale × fraction` raises the model's
    // progress while `job` is current; a lower value never lowers it.
    std::function<void(double)> progress(const QUuid& job, double offset = 0,
                                         double scale = 1) const;

private:
    EditorContext& context;
    QUuid id = QUuid::createUuid();
};

} // namespace morvane
