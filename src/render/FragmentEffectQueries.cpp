/*
 * Answers which kinds of work a fragment's effect lists call for. The queries that take a start
 * and duration derive the end from them and test for overlap; the others look at settings alone,
 * so an item outside the fragment counts if it is in the list. mediaSourceURLs gathers values
 * instead of answering yes or no. The functions share no state and can be called in any order.
 */
#include "render/FragmentEffectQueries.h"

#include "blur/BlurMediaTarget.h"
#include "reframe/VerticalReframe.h"

#include <algorithm>

namespace morvane::FragmentEffectQueries {

bool anyAudioClipDucksUnderPrimaryMix(std::span<const VideoAudioClip> clips, double start,
                                      double duration) {
    const double end = start + duration;
    return std::any_of(clips.begin(), clips.end(), [&](const VideoAudioClip& clip) {
        if (!clip.intersects(start, end))
            return false;
        // Ducking is asked only about the overlap: for a clip from 2 to 8 and a fragment from 5 to
        // 10, that is 5 to 8. A clip that ducks under the primary mix only before 5 does not
        // count.
        return clip.ducking
            .activeDetectorSources(std::max(start, clip.start), std::min(clip.end, end))
            .contains(VideoAudioDuckingSource::primaryMix());
    });
}

bool anyAudioClipInRange(std::span<const VideoAudioClip> clips, double start, double duration) {
    const double end = start + duration;
    return std::any_of(clips.begin(), clips.end(),
                       [&](const VideoAudioClip& clip) { return clip.intersects(start, end); });
}

bool anyMediaTargetedBlurActive(std::span<const VideoBlurRegion> regions,
                                std::span<const VideoMediaOverlay> media, double start,
                                double duration) {
    const double end = start + duration;
    return std::any_of(regions.begin(), regions.end(), [&](const VideoBlurRegion& region) {
        // Regions without a target are passed over before their range is worked out against the
        // media list.
        return region.targetMediaID && BlurMediaTarget::activeRange(region, start, end, media);
    });
}

bool anyNonPlainBlur(std::span<const VideoBlurRegion> regions) {
    return std::any_of(regions.begin(), regions.end(),
                       [](const VideoBlurRegion& region) { return !region.isPlainRectangle(); });
}

bool anyTrackedBlur(std::span<const VideoBlurRegion> regions) {
    return std::any_of(regions.begin(), regions.end(), [](const VideoBlurRegion& region) {
        return region.trackingProjection.has_value();
    });
}

bool anyZoomTrackingIncompatible(std::span<const VideoAutoZoom> zooms,
                                 const CowOptional<VerticalReframe>& autoZoomPlan,
                                 const CowOptional<VerticalReframe>& verticalReframe) {
    // One plan is consulted: once the auto-zoom plan is set, the vertical reframe is ignored, even
    // where a zoom would fit it. With neither set, the empty value goes on to
    // isTrackingCompatible.
    const CowOptional<VerticalReframe>& plan = autoZoomPlan ? autoZoomPlan : verticalReframe;
    return std::any_of(zooms.begin(), zooms.end(), [&](const VideoAutoZoom& zoom) {
        return zoom.tracking && !zoom.isTrackingCompatible(plan);
    });
}

bool anyZoomNeedsFrames(std::span<const VideoAutoZoom> zooms) {
    return std::any_of(zooms.begin(), zooms.end(), [](const VideoAutoZoom& zoom) {
        // A tilt without rotation does not count by itself, but tracking does, whatever the tilt.
        return (zoom.tilt && zoom.tilt->hasRotation()) || zoom.tracking.has_value();
    });
}

bool anyStyledCueInRange(std::span<const SubtitleCue> cues, double start, double duration) {
    const double end = start + duration;
    return std::any_of(cues.begin(), cues.end(), [&](const SubtitleCue& cue) {
        // Both comparisons are strict, so touching ends do not overlap: for a fragment from 10 to
        // 15, a cue from 8 to 10 is out and one from 9 to 10.5 is in.
        return cue.typography && cue.start < end && cue.end > start;
    });
}

bool anyMediaNeedsFrames(std::span<const VideoMediaOverlay> media) {
    return std::any_of(media.begin(), media.end(), [](const VideoMediaOverlay& overlay) {
        // An unset webcamImageHidden counts as shown.
        return (overlay.webcamGroupID && !overlay.webcamImageHidden.value_or(false)) ||
               (overlay.backgroundRemoval && overlay.backgroundRemoval->foreground.region.enabled);
    });
}

bool anyTextNeedsFrames(std::span<const VideoTextOverlay> texts) {
    return std::any_of(texts.begin(), texts.end(), [](const VideoTextOverlay& text) {
        // A blur fade at either end is enough; the exit animation uses the same enum as the
        // entrance.
        return text.trackingProjection ||
               text.enterAnimation == VideoTextEnterAnimation::blurFade ||
               text.exitAnimation == VideoTextEnterAnimation::blurFade;
    });
}

QList<QUrl> mediaSourceURLs(std::span<const VideoMediaOverlay> media) {
    QList<QUrl> urls;
    urls.reserve(static_cast<qsizetype>(media.size()));
    // Repeated files are kept, so each URL has the same index as its overlay.
    for (const VideoMediaOverlay& overlay : media)
        urls.append(overlay.sourceURL());
    return urls;
}

} // namespace morvane::FragmentEffectQueries
