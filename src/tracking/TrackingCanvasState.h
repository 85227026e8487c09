#pragma once

#include "platform/CowOptional.h"
#include "platform/CowVector.h"
#include "platform/Json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace morvane {

// Held in lists only: the zoom and foreground records themselves carry tracked regions that
// store canvas states, so their headers cannot be included here.
struct VideoAutoZoom;
struct VideoForegroundBaseLayout;
// Held through a shared holder, so that the records that store canvas states do not need the
// plan's header.
struct VerticalReframe;

// The picture a track was measured in: one source file on one montage time base, seen through
// one 9:16 plan, one set of auto zooms and one set of foreground base layouts. A stored track
// stays usable only while its canvas is recognised again.
struct TrackingCanvasState {
    static constexpr qsizetype identityLength = 64;
    static constexpr std::size_t maximumForegroundBaseLayoutCount = 32;

    QString sourceIdentity;
    QString clockIdentity;
    std::int64_t sourceWidth = 0;
    std::int64_t sourceHeight = 0;
    // Absent: the canvas is the whole source frame.
    CowOptional<VerticalReframe> plan;
    CowVector<VideoAutoZoom> autoZooms;
    std::optional<CowVector<VideoForegroundBaseLayout>> foregroundBaseLayouts;

    bool isValid() const;
    // The canvas size in pixels: the plan's output size, else the source size.
    std::int64_t width() const;
    std::int64_t height() const;

    bool hasSameSource(const TrackingCanvasState& other) const;
    bool hasSameSourceAndClock(const TrackingCanvasState& other) const;

    bool operator==(const TrackingCanvasState&) const;
};

void to_json(Json& j, const TrackingCanvasState& state);
void from_json(const Json& j, TrackingCanvasState& state);

} // namespace morvane
