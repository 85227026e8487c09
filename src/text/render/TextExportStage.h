#pragma once

#include "render/FragmentExportStage.h"

namespace morvane {

// The texts of the fragment, after the zooms: VideoTextRenderer's stage drawn in planar RGB
// from the previous stage's label and brought back to YCbCr in the matrix the picture was read
// with, to "texted". Each text's bitmap ("text-n.png") and glass plate mask ("text-glass-n.png")
// is an extra input, and so is the subject-mask list of each text with a subject in front; the
// motion and blur commands go to "positions.txt". The bitmaps and commands live in one
// "Morvane-text-" folder, the masks in "foreground-" folders of one "Morvane-masks-" folder, both
// in the private temporary folder and removed with the export's other work files.
class TextExportStage : public FragmentExportStage {
public:
    EffectStage stage() const override { return EffectStage::text; }
    bool applies(const FragmentExportRequest& request,
                 const FragmentExportPlan& plan) const override;
    // A text that is re-projected, blur-fades or has a subject in front.
    bool needsFrameTimes(const FragmentExportRequest& request,
                         const FragmentExportPlan& plan) const override;
    // Names the work folders, files and inputs. Throws TextTrackingExportError for a
    // re-projected text without frame times.
    void prepare(const FragmentExportRequest& request, FragmentExportPlan& plan,
                 ExportWorkFiles& workFiles) const override;
    // Writes the bitmaps, plate masks, subject masks and commands on a worker. Throws
    // TextRenderError, MorvaneError foregroundMaskNotReady, the blur masks' MaskOverlayError,
    // FileSystemError and CancelledError.
    QCoro::Task<void> render(const FragmentExportRequest& request, FragmentExportPlan& plan,
                             CancellationTokenPtr token) const override;
    // Throws what VideoTextRenderer::filterGraph throws.
    void appendChain(const FragmentExportRequest& request, FragmentExportPlan& plan) const override;
};

} // namespace morvane
