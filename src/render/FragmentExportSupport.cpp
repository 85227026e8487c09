#include "render/FragmentExportSupport.h"

#include "render/FragmentEffectQueries.h"

#include <algorithm>

namespace morvane::FragmentExportSupport {

namespace {

template <class List> bool anyIntersects(const List& items, double start, double end) {
    return std::any_of(items.begin(), items.end(),
                       [&](const auto& item) { return item.intersects(start, end); });
}

bool needsMixedSound(const ClipSegment& segment, double start, double end) {
    const double duration = end - start;
    const std::vector<VideoAudioClip>& clips = segment.audioClips.vector();
    if (segment.originalAudioMuted ||
        (segment.primaryAudioDucking && segment.primaryAudioDucking->intersectsEffect(start, end)))
        return true;
    if (FragmentEffectQueries::anyAudioClipDucksUnderPrimaryMix(clips, start, duration) ||
        FragmentEffectQueries::anyAudioClipInRange(clips, start, duration))
        return true;
    return std::any_of(segment.videoMedia.begin(), segment.videoMedia.end(),
                       [&](const VideoMediaOverlay& overlay) {
                           return overlay.kind == VideoMediaKind::video && !overlay.muted &&
                                  overlay.intersects(start, end);
                       });
}

} // namespace

std::optional<FragmentExportError::Case> refusal(const ClipSegment& segment) {
    return refusal(segment, segment.start, segment.end);
}

std::optional<FragmentExportError::Case> refusal(const ClipSegment& segment, double start,
                                                 double end) {
    using Case = FragmentExportError::Case;
    // The per-frame rendering path (speed effects, blur of an inserted video) is not built.
    if (segment.requiresNativeEffectsExport())
        return std::any_of(segment.speedEffects.begin(), segment.speedEffects.end(),
                           [](const VideoSpeedEffect& effect) { return effect.enabled; })
                   ? Case::speed
                   : Case::blur;
    if (needsMixedSound(segment, start, end))
        return Case::addedAudio;
    if (segment.audioOnly)
        return std::nullopt;
    const bool blurs = std::any_of(
        segment.blurRegions.begin(), segment.blurRegions.end(), [&](const VideoBlurRegion& region) {
            return !region.targetMediaID && region.enabled && region.hasEffect() &&
                   region.clipped(start, end).has_value();
        });
    if (blurs)
        return Case::blur;
    if (anyIntersects(segment.videoMedia, start, end))
        return Case::media;
    if (anyIntersects(segment.autoZooms, start, end))
        return Case::zoom;
    if (std::any_of(segment.videoTexts.begin(), segment.videoTexts.end(),
                    [&](const VideoTextOverlay& text) {
                        return !text.text.isEmpty() && text.intersects(start, end);
                    }))
        return Case::text;
    if (anyIntersects(segment.videoDynamics, start, end))
        return Case::dynamic;
    const auto& subtitles = segment.subtitles;
    if (subtitles && subtitles->burnIn &&
        std::any_of(subtitles->cues.begin(), subtitles->cues.end(),
                    [&](const SubtitleCue& cue) { return cue.start < end && cue.end > start; }))
        return Case::burnedInSubtitles;
    return std::nullopt;
}

} // namespace morvane::FragmentExportSupport
