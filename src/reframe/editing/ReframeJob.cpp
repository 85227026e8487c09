/*
 * Gives one kind of job its identity and its launch: renewing the id makes earlier results stale,
 * while the work itself runs and is stopped in the context's job registry. Repeat calls and
 * progress hold the editor through a QPointer, so they do nothing once it is gone.
 */
#include "reframe/editing/ReframeJob.h"

#include "editor/EditorViewModel.h"
#include "platform/WorkerTask.h"
#include "timeline/editing/TimelineAnalysisEditing.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace morvane {

ReframeJob::ReframeJob(EditorContext& context) : context(context) {}

bool ReframeJob::waitsForAnalysisCopy(EditorViewModel& editor, std::function<void()> again) {
    const QPointer<EditorViewModel> owner(&editor);
    return editor.timelineAnalysis().prepareTimelineAnalysisThen([owner, again = std::move(again)] {
        if (owner)
            again();
    });
}

QUuid ReframeJob::renew() {
    id = QUuid::createUuid();
    return id;
}

void ReframeJob::cancel(const QString& slot) {
    renew();
    context.jobs.cancel(slot);
}

void ReframeJob::start(const QString& slot, JobRegistry::Body body) {
    context.jobs.start(slot, std::move(body));
}

std::function<void(double)> ReframeJob::progress(const QUuid& job, double offset,
                                                 double scale) const {
    // The value is applied by a call on the model's thread, which is dropped with the model.
    QPointer<EditorViewModel> owner(&context.document);
    return [this, owner, job, offset, scale](double fraction) {
        if (!std::isfinite(fraction))
            return;
        // Clamping before scaling keeps a job inside its own share of the bar: with offset 0.5 and
        // scale 0.25, a fraction of 1.2 gives 0.75.
        const double value = offset + scale * std::clamp(fraction, 0.0, 1.0);
        postToGuiThread(owner, [this, owner, job, value] {
            if (names(job))
                owner->raiseProgress(value);
        });
    };
}

} // namespace morvane
