#pragma once

#include "render/FragmentExportStage.h"

#include <QSize>

namespace morvane {

// The last stage of the picture: the burned-in subtitles. It draws the track's layer of the
// fragment (PNG pictures of the region the lines and their styled word blocks occupy, the blocks
// drawn by the text renderer, and their concat list, in a
// "Morvane-overlay-" work folder) on workers, reads the list as input 1 ("-f concat -safe 0")
// and lays it over the picture at the band's corner. Its label is "captioned".
class SubtitlesExportStage : public FragmentExportStage {
public:
    EffectStage stage() const override { return EffectStage::subtitles; }
    bool applies(const FragmentExportRequest& request,
                 const FragmentExportPlan& plan) const override;
    bool needsFrameTimes(const FragmentExportRequest& request,
                         const FragmentExportPlan& plan) const override;
    // Adds the layer's input; the pictures are drawn by render().
    void prepare(const FragmentExportRequest& request, FragmentExportPlan& plan,
                 ExportWorkFiles& workFiles) const override;
    // Throws MorvaneError invalidRange for an invalid track, and the layer's errors
    // (SubtitleBurnInLayer::overlay), MorvaneError foregroundMaskNotReady and CancelledError
    // included.
    QCoro::Task<void> render(const FragmentExportRequest& request, FragmentExportPlan& plan,
                             CancellationTokenPtr token) const override;
    void appendChain(const FragmentExportRequest& request, FragmentExportPlan& plan) const override;

    // The layer's size: the effects canvas (fractions dropped), else the vertical output, else
    // the source made even (1279×719 → 1280×720).
    static QSize layerSize(const FragmentExportRequest& request);
};

} // namespace morvane
