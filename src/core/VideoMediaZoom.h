#pragma once

#include "platform/Json.h"

#include <QString>

#include <optional>

namespace morvane {

// A zoom inside one media overlay, on the timeline's time axis. The easing `ease` is the one
// curve of the whole editor for zoom ramps, media animations, webcam reveals and text.
struct VideoMediaZoom {
    double start = 0;
    double end = 0;
    double centerX = 0.5;
    double centerY = 0.5;
    double scale = 2;
    double rampIn = 0.35;
    double rampOut = 0.45;
    bool enabled = true;
    // Times the ramps are measured from and to instead of `start` and `end`.
    std::optional<double> envelopeStart;
    std::optional<double> envelopeEnd;

    // The zoom's magnification and offset at one time.
    struct Transform {
        double scale = 1;
        double x = 0;
        double y = 0;
        bool operator==(const Transform&) const = default;
    };

    bool operator==(const VideoMediaZoom&) const = default;

    bool isValid() const;
    // 0…1: how far the zoom is in at time t (0 outside [start, end) or when disabled).
    double weight(double t) const;
    // Magnification about the overlay's top-left corner and shift in units of the overlay's
    // size, y downwards; at full weight the centre point lands in the middle of the overlay.
    Transform transform(double t) const;

    // Smootherstep 6x⁵ − 15x⁴ + 10x³ of x clamped to 0…1; not-a-number counts as 0.
    static double ease(double x);
    // The same curve as an ffmpeg expression of `x` (an expression already clamped to 0…1):
    // "(x)*(x)*(x)*((x)*((x)*6-15)+10)".
    static QString easeExpression(const QString& x);
};

void to_json(Json& j, const VideoMediaZoom& zoom);
void from_json(const Json& j, VideoMediaZoom& zoom);

} // namespace morvane
