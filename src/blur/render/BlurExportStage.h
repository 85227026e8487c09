#pragma once

#include "render/FragmentExportStage.h"

namespace morvane {

// The blur regions of the main picture, right after the layout: VideoBlurRenderer's stage from
// the layout's label to "blurred", blurred rectangles alone drawn in the picture's own 4:2:0,
// everything else in planar RGB brought back to YCbCr in the matrix the picture was read with.
// Tracked, keyed and re-projected rectangles move through a
// sendcmd file ("Morvane-Blur-<id>.txt"); object and text regions read their masks as PNG
// sequences from one "Morvane-masks-<id>" folder, each list an extra input. Both live in the
// private temporary folder and are removed with the export's other work files.
class BlurExportStage : public FragmentExportStage {
public:
    EffectStage stage() const override { return EffectStage::blur; }
    bool applies(const FragmentExportRequest& request,
                 const FragmentExportPlan& plan) const override;
    // Refused for an object or text region whose masks do not cover its part of the range,
    // naming the first such region as the user reads it in the fragment's list.
    std::optional<FragmentExportError> refusal(const EffectRecords& records,
                                               const EffectRecords& drawn, double start,
                                               double end) const override;
    // A region re-projected from another canvas moves frame by frame.
    bool needsFrameTimes(const FragmentExportRequest& request,
                         const FragmentExportPlan& plan) const override;
    // Writes the command file and names the mask folder and its lists as inputs.
    void prepare(const FragmentExportRequest& request, FragmentExportPlan& plan,
                 ExportWorkFiles& workFiles) const override;
    // Writes the mask sequences on a worker. Throws MaskOverlayError with the user's message.
    QCoro::Task<void> render(const FragmentExportRequest& request, FragmentExportPlan& plan,
                             CancellationTokenPtr token) const override;
    // Throws FragmentExportError blur when the stage cannot be built.
    void appendChain(const FragmentExportRequest& request, FragmentExportPlan& plan) const override;
};

} // namespace morvane
