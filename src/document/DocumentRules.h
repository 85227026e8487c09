#pragma once

#include "core/AudioTrack.h"
#include "core/MediaInfo.h"
#include "document/ClipSegment.h"
#include "media/VideoMediaOverlay.h"
#include "platform/CowVector.h"
#include "timeline/BaseTimeline.h"
#include "tools/ExportMode.h"

#include <optional>
#include <vector>

namespace morvane {

struct VerticalReframe;

// Values the editor derives from the document, as pure functions, so that the model and the
// project loading compute them the same way.
namespace DocumentRules {

// The frame gap and the tolerance of the load checks when the source's facts are unknown.
inline constexpr double fallbackFrameDuration = 1.0 / 30.0;

// The length of the main track: the base timeline's, else the source's, else 0.
double baseDuration(const std::optional<BaseTimeline>& timeline,
                    const std::optional<MediaInfo>& mediaInfo);
double frameDuration(const std::optional<MediaInfo>& mediaInfo);
// The probed audio tracks; without any, one track "Звук монтажа" (id 1) when the main track
// plays inserted media; else none.
std::vector<AudioTrack> audioTracks(const std::optional<MediaInfo>& mediaInfo,
                                    const std::optional<BaseTimeline>& timeline);
// The track to choose for a newly loaded source: the preferred one when the source has it,
// else the first default track, else the first track; none without tracks.
std::optional<int> chosenAudioStream(const std::vector<AudioTrack>& tracks,
                                     std::optional<int> preferred);
// The keyframe marks on the display timeline: every display time of every source keyframe,
// ascending; none when the main track plays inserted media; the source times unchanged
// without a base timeline.
std::vector<double> displayKeyframes(const std::vector<double>& sourceKeyframes,
                                     const std::optional<BaseTimeline>& timeline);
// The end of the latest enabled media overlay; 0 without one.
double latestEnabledMediaEnd(const CowVector<VideoMediaOverlay>& media);
// The 9:16 plan covers every picture of start…end: over an edited main track only the slices
// that are not black filler need it.
bool verticalCoverage(const VerticalReframe& plan, double start, double end,
                      const std::optional<BaseTimeline>& timeline);
// Whether an export of the fragment starts exactly at its start and is written anew, rather
// than copied from the keyframe at or before it: its own sound is muted, it is sound only, the
// main track is edited, the mode is precise, or some feature's records act on its export.
bool exportsFromExactStart(const ClipSegment& segment, const std::optional<BaseTimeline>& timeline,
                           ExportMode mode);
// Where an export of the fragment starts: its start when it exports from there, else the latest
// keyframe at or before it (one up to a microsecond after it counts), 0 when there is none.
double exportStart(const ClipSegment& segment, const std::optional<BaseTimeline>& timeline,
                   ExportMode mode, const std::vector<double>& keyframes);
// How long the file of an export of the fragment from `start` to its end lasts: that stretch
// on the fragment's speed clock, the one its export is retimed by (rate 1 outside its enabled
// speed effects); 0 when `start` is not before the end.
double exportedLength(const ClipSegment& segment, double start);
// The keyframe nearest to `time` (the earlier of two at the same distance); `time` itself
// when there are none.
double snapped(double time, const std::vector<double>& keyframes);

} // namespace DocumentRules

} // namespace morvane
