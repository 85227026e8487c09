#pragma once

#include <QImage>
#include <QUuid>

#include <optional>

namespace morvane {

// One picture of the timeline's strip, taken at `time` seconds; no image while it is not made.
struct TimelineThumbnail {
    TimelineThumbnail(double time, std::optional<QImage> image);

    QUuid id;
    double time;
    std::optional<QImage> image;

    bool operator==(const TimelineThumbnail&) const = default;
};

} // namespace morvane
