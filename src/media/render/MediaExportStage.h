#pragma once

#include "render/FragmentExportStage.h"

namespace morvane {

// The inserted pictures and videos and the webcam pieces, after the blur regions: each visible
// overlay an extra input timed into output time (VideoMediaExport::planInputs), drawn by
// VideoMediaExport::filterGraph in planar RGB and brought back to YCbCr in the matrix the
// picture was read with, to "mediaed". Pictures ("media-<id>.png"), cut-out mask sequences, the
// reveal mask sequence of revealed webcam pieces and the subject masks of occluded overlays live in
// one "Morvane-media-" folder in the private temporary folder, removed with the export's other work
// files.
class MediaExportStage : public FragmentExportStage {
public:
    EffectStage stage() const override { return EffectStage::media; }
    bool applies(const FragmentExportRequest& request,
                 const FragmentExportPlan& plan) const override;
    // A visible webcam piece (timed by the camera clock), an enabled cut-out or an overlay with
    // the subject in front.
    bool needsFrameTimes(const FragmentExportRequest& request,
                         const FragmentExportPlan& plan) const override;
    // Plans the inputs, registers the files they read and adds them after the earlier inputs.
    // Throws what VideoMediaExport::planInputs throws and FileSystemError.
    void prepare(const FragmentExportRequest& request, FragmentExportPlan& plan,
                 ExportWorkFiles& workFiles) const override;
    // Writes the pictures, cut-out masks, the reveal mask sequence and subject masks on a worker.
    // Throws VideoMediaError, the masks' errors, FileSystemError and CancelledError.
    QCoro::Task<void> render(const FragmentExportRequest& request, FragmentExportPlan& plan,
                             CancellationTokenPtr token) const override;
    // Throws what VideoMediaExport::filterGraph throws.
    void appendChain(const FragmentExportRequest& request, FragmentExportPlan& plan) const override;
};

} // namespace morvane
