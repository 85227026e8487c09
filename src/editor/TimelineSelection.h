#pragma once

#include <QString>
#include <QUuid>

namespace morvane {

// The one item selected on the timeline: the lane it belongs to and its id.
struct TimelineSelection {
    enum class Kind {
        base,
        manualRange,
        blur,
        autoZoom,
        speed,
        text,
        audio,
        media,
        webcamReveal,
        dynamic,
    };
    Kind kind = Kind::base;
    QUuid id;
    bool operator==(const TimelineSelection&) const = default;
};

} // namespace morvane
