#pragma once

#include "core/VideoRGBA.h"
#include "platform/Json.h"
#include "tracking/TrackingCanvasState.h"
#include "tracking/VideoBlurRegion.h"

#include <optional>

namespace morvane {

// One subject cut-out: a tracked region of the main video whose per-frame subject masks are
// stored as PNG images, and the look of an optional outline around the subject. Texts, media
// overlays and subtitle blocks carry one to draw the subject in front of themselves; a
// background removal keeps only the subject of an inserted media.
struct VideoForegroundMask {
    static constexpr double maximumOutlineWidth = 30;

    // The tracked subject, in object mode.
    VideoBlurRegion region;
    bool outlineEnabled = false;
    VideoRGBA outlineColor = VideoRGBA::white;
    // For a frame whose shorter side is 720 pixels.
    double outlineWidth = 3.0;

    bool operator==(const VideoForegroundMask&) const = default;

    // A valid, non-inverted, non-fading region in object mode, a valid outline colour and an
    // outline width within 0…30.
    bool isValid() const;
    bool isActive(double at) const;
    // The region's masks do not cover its own range.
    bool needsAnalysis() const;
    // The earliest time the user should check: a flagged mask or one without an image, or
    // unsure tracking.
    std::optional<double> firstReviewTime() const;
    bool needsReview() const;
    // Whether the stored projection can be drawn on a canvas other than the one it was measured
    // on: only across changes that leave the plan and the base layouts as they were.
    bool supportsProjection() const;
    // Whether the mask is ready to be drawn over the whole range, on that canvas when given (a
    // canvas the editor built, which is valid: it is compared with the stored one rather than
    // checked again). A disabled mask covers everything.
    bool covers(double start, double end, const std::optional<TrackingCanvasState>& canvas) const;
    // The mask with its region limited to the overlap with [start, end].
    std::optional<VideoForegroundMask> clipped(double start, double end) const;
};

// All four keys are required.
void to_json(Json& j, const VideoForegroundMask& mask);
void from_json(const Json& j, VideoForegroundMask& mask);

} // namespace morvane
