#pragma once

#include "core/ReframeSample.h"
#include "platform/CowOptional.h"
#include "platform/Json.h"
#include "tracking/TrackingCanvasState.h"
#include "tracking/VideoBlurRegion.h"

#include <QString>

#include <cstddef>
#include <map>
#include <optional>

namespace morvane {

struct VerticalReframe;

// The stored path of a tracked zoom: the tracked rectangle region (its samples are the
// object's centres), the 9:16 plan it was tracked under, where on the canvas the object is
// held, and what the tracked picture depended on.
struct VideoAutoZoomTracking {
    static constexpr std::size_t maximumImportedSourceCount = 4096;
    static constexpr qsizetype maximumImportedPathLength = 32768;

    VideoBlurRegion region;
    CowOptional<VerticalReframe> analysisPlan;
    double targetX = 0.5;
    double targetY = 0.5;
    // Smooth the path between confident samples.
    bool smoothMotion = true;
    // Set once the layout changed under the path; such a path is no longer used.
    std::optional<bool> layoutInvalidated;
    // Path of every inserted file of the main track → its source identity when tracked.
    std::map<QString, QString> importedSourceIdentities;

    bool operator==(const VideoAutoZoomTracking&) const;

    // A drawable rectangle region with at least one sample, and a target inside the canvas.
    bool hasRenderableGeometry() const;
    // Also a valid region with a valid projection, a valid plan and sound source identities.
    bool isValid() const;

    // The tracked centre at a time, smoothed between confident samples when asked.
    ReframeSample::Center center(double t) const;
    // The first time in the region's interval where the tracker was unsure.
    std::optional<double> firstReviewTime() const;
    // The same within the window (a, b).
    std::optional<double> reviewTime(double a, double b) const;

    // The path was re-expressed for this canvas and its projection covers the whole interval.
    bool matches(const TrackingCanvasState& canvas) const;
    bool matchesImportedSources(const std::map<QString, QString>& identities) const;
};

void to_json(Json& j, const VideoAutoZoomTracking& tracking);
// "analysisPlan" and "layoutInvalidated" are optional, every other key is required.
void from_json(const Json& j, VideoAutoZoomTracking& tracking);

} // namespace morvane
