#pragma once

#include "platform/Json.h"
#include "timeline/BaseTimelineSource.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace morvane {

// One piece of the main track: a piece of the project's source video (no `source`, not
// black), of an inserted medium (`source`), or black filler. Source times are seconds of the
// span's own medium; black filler only uses them to measure its length.
struct BaseTimelineSpan {
    static constexpr qsizetype maximumNameLength = 160;

    QUuid id;
    double sourceStart = 0;
    double sourceEnd = 0;
    bool isBlack = false;
    std::optional<BaseTimelineSource> source;
    // A name the user gave the span; absent means the automatic name.
    std::optional<QString> name;

    double duration() const { return sourceEnd - sourceStart; }
    // Plays the project's source video: neither black nor another medium.
    bool isSourceMaterial() const { return !isBlack && !source; }

    // A stored name: not empty, at most 160 characters, no line breaks.
    static bool isValidName(const QString& name);

    bool operator==(const BaseTimelineSpan&) const = default;
};

void to_json(Json& j, const BaseTimelineSpan& span);
void from_json(const Json& j, BaseTimelineSpan& span);

} // namespace morvane
