/*
 * Draws a fixed set of media overlays on preview frames. The work is split in two: make() looks up
 * the still pictures and sorts the blur regions by the media they belong to, once, and render()
 * combines these with the video frames and times that come with each frame. A finished layer is
 * handed out as const, so changed overlays mean a new layer, and sameSettings() tells whether the
 * new one differs.
 */
#include "media/render/MediaLayer.h"

#include "media/render/VideoMediaPictureCache.h"

#include <algorithm>

namespace morvane {

MediaLayer::MediaLayer(CowVector<VideoMediaOverlay> overlays, VideoMediaRenderer::Pictures pictures,
                       VideoMediaRenderer::LayerCorrections corrections,
                       VideoMediaRenderer::SubjectMask subjectMask)
    : mediaOverlays(std::move(overlays)), decoded(std::move(pictures)),
      corrections(std::move(corrections)), subjectMask(std::move(subjectMask)) {
    // Reads the member, as the parameter has already been moved from.
    drawsAnything = std::any_of(mediaOverlays.begin(), mediaOverlays.end(),
                                [](const VideoMediaOverlay& overlay) { return overlay.enabled; });
}

std::shared_ptr<const MediaLayer> MediaLayer::make(CowVector<VideoMediaOverlay> overlays,
                                                   const CowVector<VideoBlurRegion>& blurRegions,
                                                   VideoMediaRenderer::SubjectMask subjectMask) {
    if (overlays.empty())
        return nullptr;
    VideoMediaRenderer::Pictures pictures;
    // Videos are left out, as their pictures arrive with each frame. An image that cannot be
    // loaded simply has no entry.
    for (const VideoMediaOverlay& overlay : overlays)
        if (overlay.enabled && overlay.kind == VideoMediaKind::image)
            if (QImage picture = VideoMediaPictureCache::picture(overlay.sourcePath);
                !picture.isNull())
                pictures.emplace(overlay.id, std::move(picture));
    VideoMediaRenderer::LayerCorrections corrections;
    // Regions without a target medium are skipped; the others keep their list order within each
    // medium.
    for (const VideoBlurRegion& region : blurRegions)
        if (region.targetMediaID)
            corrections[*region.targetMediaID].push_back(region);
    // The constructor is private, which rules out make_shared.
    return std::shared_ptr<const MediaLayer>(new MediaLayer(
        std::move(overlays), std::move(pictures), std::move(corrections), std::move(subjectMask)));
}

bool MediaLayer::sameSettings(const EffectLayer& other) const {
    const auto* media = dynamic_cast<const MediaLayer*>(&other);
    if (!media || media->mediaOverlays != mediaOverlays || media->corrections != corrections ||
        media->decoded.size() != decoded.size())
        return false;
    return std::equal(decoded.begin(), decoded.end(), media->decoded.begin(),
                      [](const auto& a, const auto& b) {
                          // Cache keys compare picture identity without reading pixels, so equal
                          // pictures loaded separately count as different.
                          return a.first == b.first && a.second.cacheKey() == b.second.cacheKey();
                      });
}

QImage MediaLayer::render(QImage frame, const EffectFrame& context) const {
    VideoMediaRenderer::Pictures images = context.mediaImages;
    // Inserting does not overwrite, so a picture supplied with the frame wins over the layer's own
    // for the same id.
    images.insert(decoded.begin(), decoded.end());
    return VideoMediaRenderer::image(std::move(frame), mediaOverlays.vector(), context.mediaFrames,
                                     images, context.time, context.objectTimes, corrections,
                                     subjectMask);
}

} // namespace morvane
