#pragma once

#include "timeline/BaseTimelineRange.h"
#include "tracking/VideoBlurMode.h"
#include "tracking/VideoBlurRegion.h"

#include <QString>

#include <optional>

// The pure parts of the blur region commands: what a new region holds and where it goes, how a
// range, a mode or the full frame changes a region, the time and tolerance of a manual key, and
// whether a region's box is edited on the preview. Nothing here validates a whole region: the
// editor's commit does.
namespace morvane::BlurRegionEdits {

// The longest a new region is, in seconds.
constexpr double addedLength = 5;
// The longest name kept, in characters.
constexpr int nameLength = 120;

// A new region over [start, end): a 0.4 × 0.25 box at (0.3, 0.3), strength 20, blurring, on,
// a rectangle, with no track, keys, mask, name, fade or target.
VideoBlurRegion newRegion(double start, double end);

// Where a new region goes in IN–OUT: from IN when the range is at most 5 s long, else from the
// playhead held at least a frame before OUT; 5 s long at most and cut at OUT. None for a range
// that is empty or not a number.
std::optional<BaseTimelineRange> addedRange(double in, double out, double playhead, double frame);

// A region's range put onto an inserted video's: their overlap when they overlap, else from the
// video's start with the region's length, cut at the video's end.
BaseTimelineRange fittedRange(const BaseTimelineRange& region, const BaseTimelineRange& media);

// The object time at which the playhead keys a region analysed over `range`: `objectTime` held
// inside [range start, max(range start, range end − frame)].
double keyingTime(double objectTime, const BaseTimelineRange& range, double frame);

// Keys closer than this are one key: half a frame, never below 1e-6 s.
double keyingTolerance(double frame);

// The region's box is edited on the preview: it is on the main video and not the full frame.
bool editsOnCanvas(const VideoBlurRegion& region);

// Drops what the region was tracked and masked with: samples, frame times, projection, media
// anchor, object selection, manual keys and the mask analysis.
void resetTracking(VideoBlurRegion& region);

// The name a region keeps of `text`: trimmed at both ends and cut to its first 120 characters;
// none when nothing is left.
std::optional<QString> storedName(const QString& text);

// The region over [max(start, 0), min(end, duration)]; a move (the same length within 1e-6 s)
// carries the fade start along, a resize leaves it. None when either bound is not finite.
std::optional<VideoBlurRegion> withRange(VideoBlurRegion region, double start, double end,
                                         double duration);

// The region in another mode: its mask analysis cleared, and a full-frame rectangle never
// inverted. The track stays.
VideoBlurRegion withMode(VideoBlurRegion region, VideoBlurMode mode);

// The region over the whole frame or back on its box: the track reset, and a full-frame
// rectangle never inverted.
VideoBlurRegion withFullFrame(VideoBlurRegion region, bool enabled);

} // namespace morvane::BlurRegionEdits
