#pragma once

#include <QImage>
#include <QSize>
#include <QUuid>

#include <map>
#include <optional>

namespace morvane {

// What every stage of one preview frame is drawn with, besides the frame itself.
struct EffectFrame {
    // The time of the frame on the editor's (source) axis.
    double time = 0;
    // Objects that run on a clock of their own use their time here instead of `time`.
    std::map<QUuid, double> objectTimes;
    // The source's pixel size: frames of another size are scaled to it before any stage, so
    // that rectangles in source pixels apply.
    std::optional<QSize> sourceSize;
    // The decoded frame of each video media overlay and the picture of each picture overlay.
    std::map<QUuid, QImage> mediaFrames;
    std::map<QUuid, QImage> mediaImages;
    // The caller wants the final canvas of a crop plan rather than the effects drawn inside the
    // crop window of the whole frame.
    bool rendersFinalCanvas = false;

    // The object's own time when it has one, else the frame's.
    double timeOf(const QUuid& object) const {
        const auto found = objectTimes.find(object);
        return found != objectTimes.end() ? found->second : time;
    }
};

} // namespace morvane
