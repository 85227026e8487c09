#pragma once

#include "render/FragmentExportStage.h"

namespace morvane {

// The stopwatches, countdowns and counters, after the texts and before the subtitles: each
// overlay's glyph atlas, plate and (glass) plate mask written as PNG files into a
// "Morvane-dynamic-" work folder on a worker, read as plain inputs, and the stage's chains
// (VideoDynamicRenderer::filterGraph) laying the blocks over the picture. Its label is
// "dynamiced".
class DynamicExportStage : public FragmentExportStage {
public:
    EffectStage stage() const override { return EffectStage::dynamic; }
    bool applies(const FragmentExportRequest& request,
                 const FragmentExportPlan& plan) const override;
    bool needsFrameTimes(const FragmentExportRequest&, const FragmentExportPlan&) const override {
        return false;
    }
    // Names the folder and the files, registers them and adds them as inputs.
    void prepare(const FragmentExportRequest& request, FragmentExportPlan& plan,
                 ExportWorkFiles& workFiles) const override;
    // Writes the PNG files. Throws VideoDynamicRenderer::RenderError, FileSystemError and
    // CancelledError.
    QCoro::Task<void> render(const FragmentExportRequest& request, FragmentExportPlan& plan,
                             CancellationTokenPtr token) const override;
    // Throws VideoDynamicRenderer::RenderError.
    void appendChain(const FragmentExportRequest& request, FragmentExportPlan& plan) const override;
};

} // namespace morvane
