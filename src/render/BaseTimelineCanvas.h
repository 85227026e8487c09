#pragma once

#include "core/SubjectBox.h"
#include "document/ClipSegment.h"
#include "subtitles/SubtitleTrack.h"

#include <cstdint>
#include <span>
#include <vector>

namespace morvane::BaseTimelineCanvas {

// How one fragment's output frame sits in the canvas, fitted and centred: a normalised point
// (x, y) of the frame is (ox + sx·x, oy + sy·y) of the canvas, a size in output units (font
// size, padding, corner radius, blur strength) scales by k.
struct Mapping {
    double sx = 1;
    double sy = 1;
    double ox = 0;
    double oy = 0;
    double k = 1;

    // The full frame (0, 0, 1, 1): where a missing viewport means the whole frame.
    static constexpr SubjectBox whole{0, 0, 1, 1};

    // The mapping of a frame of width × height into a canvas; none when the frame fills it.
    static std::optional<Mapping> of(double frameWidth, double frameHeight, double canvasWidth,
                                     double canvasHeight);

    double x(double value) const { return ox + sx * value; }
    double y(double value) const { return oy + sy * value; }
    SubjectBox box(const SubjectBox& box) const;

    // The subtitle document in canvas coordinates: styled blocks, the style's size, position
    // and width, and every sub-track the same way; times and texts are kept.
    SubtitleTrack subtitles(SubtitleTrack track) const;

    bool operator==(const Mapping&) const = default;
};

// The fragments with their overlays re-expressed on one canvas of width × height pixels, where
// each fragment's own frame (its plan's output size, else the source size) sits fitted and
// centred. Fragments whose frame fills the canvas, and all of them when a size is below 1, are
// returned unchanged; order and every other field are kept.
std::vector<ClipSegment> normalize(std::span<const ClipSegment> clips, std::int64_t width,
                                   std::int64_t height, std::int64_t sourceWidth,
                                   std::int64_t sourceHeight);

} // namespace morvane::BaseTimelineCanvas
