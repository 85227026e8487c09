#pragma once

#include "platform/Json.h"

#include <QString>

namespace morvane {

// One token of a subtitle line with its time span, in seconds on the timeline axis.
struct SubtitleWord {
    double start = 0;
    double end = 0;
    QString text;

    bool operator==(const SubtitleWord&) const = default;
};

void to_json(Json& j, const SubtitleWord& value);
// "start", "end" and "text" are all required.
void from_json(const Json& j, SubtitleWord& value);

} // namespace morvane
