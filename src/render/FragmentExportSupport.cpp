#include "render/FragmentExportSupport.h"

#include "document/FeatureTable.h"
#include "render/FragmentEffectQueries.h"
#include "render/FragmentExportStages.h"

#include <algorithm>

namespace morvane::FragmentExportSupport {

namespace {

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
    const EffectRecords drawn = FeatureTable::drawnIn(segment, start, end);
    for (const EffectStage stage : effectStageOrder)
        if (FeatureTable::carries(drawn, stage) &&
            !FragmentExportStages::draws(stage, drawn, start, end))
            return FeatureTable::refusalOf(stage);
    return std::nullopt;
}

} // namespace morvane::FragmentExportSupport
