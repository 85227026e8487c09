#pragma once

#include "core/VideoMediaZoom.h"
#include "media/VideoMediaGeometry.h"
#include "media/VideoMediaOverlay.h"
#include "media/editing/MediaZoomChoice.h"

#include <optional>
#include <span>

// The pure parts of the media commands: each computes the new overlay (or the hit) from its
// arguments alone; the editor commits what they return. Any thread may call them.
namespace morvane::VideoMediaEdits {

// A media-only zoom lasts at most this long, in seconds.
inline constexpr double mediaZoomLength = 3;

// The overlay dragged to [start, end] on a timeline of `duration` seconds:
// - the same length (within 1e-6) moves it, kept within 0…duration; its animation anchors,
//   reveals (clipped to its old span, with derived ids) and local zoom move along, a video's
//   source offset stays;
// - another start trims its head: never before 0 nor, for a video, before its source begins,
//   and at least one frame (or its whole length when shorter) before its end; a video's source
//   offset follows so the picture does not slide;
// - otherwise its tail is trimmed: never past the duration nor a video's source end, at least
//   a frame after its start.
// A trim clips the local zoom to the new span, keeping the ramps' old envelope; a zoom wholly
// outside goes. None for bounds that are not finite or not in order.
std::optional<VideoMediaOverlay> ranged(const VideoMediaOverlay& overlay, double start, double end,
                                        double duration, double frameDuration);

// The crop editor's zoom as an overlay keeps it: within 1…4, 4 for a value that is not a
// number.
double cropZoom(double zoom);

// The zoom placed inside the overlay from the overlay's time `at` at the point (localX,
// localY) of its rectangle: at most mediaZoomLength long and within the overlay; none when
// `at` is at or after its end.
std::optional<VideoMediaZoom> mediaZoom(const VideoMediaOverlay& overlay, double at, double localX,
                                        double localY);

// The topmost overlay (the latest in the list) active at its own time whose rectangle on a
// width × height canvas holds the point (x, y), in canvas fractions; an overlay's time is its
// entry of `times`, else `time`.
std::optional<MediaZoomChoice> hit(std::span<const VideoMediaOverlay> overlays, double x, double y,
                                   int width, int height, double time,
                                   const VideoMediaGeometry::ObjectTimes& times);

} // namespace morvane::VideoMediaEdits
