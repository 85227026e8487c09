#pragma once

#include "media/VideoMediaOverlay.h"
#include "media/render/VideoMediaRenderer.h"
#include "platform/CowVector.h"
#include "render/EffectLayer.h"
#include "tracking/VideoBlurRegion.h"

#include <memory>

namespace morvane {

// The preview's media stage: a list of media overlays with their decoded pictures, drawn by
// VideoMediaRenderer on the frame, each overlay at its own time when the frame gives one. Made
// from the records alone (the live selection and a fragment's records alike); the pictures come
// from VideoMediaPictureCache when the layer is made. Blur regions tied to an inserted video are
// drawn on that video's own picture.
class MediaLayer : public EffectLayer {
public:
    // The layer of the overlays; none for an empty list. `subjectMask` draws the main video's
    // subject for foregrounds and background removals; unset, a removal hides its media.
    static std::shared_ptr<const MediaLayer>
    make(CowVector<VideoMediaOverlay> overlays, const CowVector<VideoBlurRegion>& blurRegions = {},
         VideoMediaRenderer::SubjectMask subjectMask = {});

    const CowVector<VideoMediaOverlay>& overlays() const { return mediaOverlays; }
    const VideoMediaRenderer::Pictures& pictures() const { return decoded; }

    EffectStage stage() const override { return EffectStage::media; }
    // The same overlays, pictures and blur regions.
    bool sameSettings(const EffectLayer& other) const override;
    // An enabled overlay is drawn.
    bool wantsEffects() const override { return drawsAnything; }
    bool needsComposition() const override { return drawsAnything; }
    QImage render(QImage frame, const EffectFrame& context) const override;

private:
    MediaLayer(CowVector<VideoMediaOverlay> overlays, VideoMediaRenderer::Pictures pictures,
               VideoMediaRenderer::LayerCorrections corrections,
               VideoMediaRenderer::SubjectMask subjectMask);

    CowVector<VideoMediaOverlay> mediaOverlays;
    VideoMediaRenderer::Pictures decoded;
    VideoMediaRenderer::LayerCorrections corrections;
    VideoMediaRenderer::SubjectMask subjectMask;
    bool drawsAnything = false;
};

} // namespace morvane
