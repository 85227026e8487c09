#pragma once

#include "timeline/BaseTimelineSource.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace morvane {

// A span laid out on the display axis of its timeline.
struct BaseTimelineSlice {
    QUuid spanID;
    int spanIndex = 0;
    double displayStart = 0;
    double displayEnd = 0;
    double sourceStart = 0;
    double sourceEnd = 0;
    bool isBlack = false;
    std::optional<BaseTimelineSource> source;
    std::optional<QString> name;

    const QUuid& id() const { return spanID; }
    double duration() const { return displayEnd - displayStart; }
    bool isSourceMaterial() const { return !isBlack && !source; }
    // The time of the span's medium shown at display time t; not clamped.
    double sourceTime(double at) const { return sourceStart + (at - displayStart); }
    // The span's own name, else the inserted file's name, else "Видео N" or "Фон N".
    QString displayName() const;

    bool operator==(const BaseTimelineSlice&) const = default;
};

} // namespace morvane
