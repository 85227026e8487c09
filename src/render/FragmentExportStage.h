#pragma once

#include "core/EffectStage.h"
#include "core/FragmentExportError.h"
#include "platform/CancellationToken.h"
#include "render/ExportWorkFiles.h"
#include "render/FragmentExportPlan.h"
#include "render/FragmentExportRequest.h"

#include <QCoroTask>

#include <optional>

namespace morvane {

// One feature's stage of the fragment export. The engine runs the stages in the fixed order of
// EffectStage: first every stage prepares (work files and ffmpeg inputs) and renders (pictures
// made off the GUI thread), then every stage appends its chain to the graph, reading the label
// the previous present stage left in `plan.label` and leaving its own.
class FragmentExportStage {
public:
    virtual ~FragmentExportStage() = default;

    virtual EffectStage stage() const = 0;
    // Whether the stage draws anything for this fragment.
    virtual bool applies(const FragmentExportRequest& request,
                         const FragmentExportPlan& plan) const = 0;
    // Why the stage cannot draw the records it carries over start…end: given the fragment's
    // records and those drawn of them (FeatureTable::drawnIn), the error the engine refuses the
    // fragment with. None when it draws them, as by default.
    virtual std::optional<FragmentExportError> refusal(const EffectRecords&, const EffectRecords&,
                                                       double, double) const {
        return std::nullopt;
    }
    // Whether it needs the exact source frame times of the fragment (read once for all stages).
    virtual bool needsFrameTimes(const FragmentExportRequest& request,
                                 const FragmentExportPlan& plan) const = 0;
    // Writes the stage's work files, each registered in `workFiles` before it is made. Throws
    // the write errors unchanged.
    virtual void prepare(const FragmentExportRequest& request, FragmentExportPlan& plan,
                         ExportWorkFiles& workFiles) const = 0;
    // Makes the stage's pictures after every stage prepared; the default makes none. Throws
    // CancelledError when `token` fires.
    virtual QCoro::Task<void> render(const FragmentExportRequest&, FragmentExportPlan&,
                                     CancellationTokenPtr) const {
        co_return;
    }
    // Appends the stage's chain to plan.graph and moves plan.label on.
    virtual void appendChain(const FragmentExportRequest& request,
                             FragmentExportPlan& plan) const = 0;
};

} // namespace morvane
