#pragma once

#include "audio/VideoAudioClip.h"
#include "media/VideoMediaOverlay.h"
#include "subtitles/SubtitleCue.h"
#include "text/VideoTextOverlay.h"
#include "tracking/VideoAutoZoom.h"
#include "tracking/VideoBlurRegion.h"

#include <QList>
#include <QUrl>

#include <optional>
#include <span>

// The yes/no questions that the fragment export asks of a fragment's effect lists. Each walks its
// list from the first element and stops at the first one that answers yes; an empty list answers
// no. The fragment runs from `start` for `duration` seconds on the clock of the effect lists.
// All are pure and never throw.
namespace morvane {
struct VerticalReframe;
}

namespace morvane::FragmentEffectQueries {

// Some clip plays in the fragment and its ducking listens to the primary soundtrack inside the
// overlap of the clip and the fragment.
bool anyAudioClipDucksUnderPrimaryMix(std::span<const VideoAudioClip> clips, double start,
                                      double duration);
// Some clip plays in the fragment.
bool anyAudioClipInRange(std::span<const VideoAudioClip> clips, double start, double duration);
// Some region tied to an inserted video acts in the fragment.
bool anyMediaTargetedBlurActive(std::span<const VideoBlurRegion> regions,
                                std::span<const VideoMediaOverlay> media, double start,
                                double duration);
// Some region (of a list already limited to the fragment) is more than a plain rectangle blur.
bool anyNonPlainBlur(std::span<const VideoBlurRegion> regions);
bool anyTrackedBlur(std::span<const VideoBlurRegion> regions);
// Some tracked zoom was measured on another canvas than the plan's: the auto-zoom plan when
// given, else the vertical reframe.
bool anyZoomTrackingIncompatible(std::span<const VideoAutoZoom> zooms,
                                 const CowOptional<VerticalReframe>& autoZoomPlan,
                                 const CowOptional<VerticalReframe>& verticalReframe);
// Some zoom tilts with a rotation or follows a tracked object.
bool anyZoomNeedsFrames(std::span<const VideoAutoZoom> zooms);
// Some cue with its own typography overlaps the fragment.
bool anyStyledCueInRange(std::span<const SubtitleCue> cues, double start, double duration);
// Some overlay is a shown webcam piece or removes its background with an enabled subject region.
bool anyMediaNeedsFrames(std::span<const VideoMediaOverlay> media);
// Some text follows a tracked object or enters or leaves with a blur fade.
bool anyTextNeedsFrames(std::span<const VideoTextOverlay> texts);

// The source file URLs of the overlays, in order.
QList<QUrl> mediaSourceURLs(std::span<const VideoMediaOverlay> media);

} // namespace morvane::FragmentEffectQueries
