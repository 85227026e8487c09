#pragma once

#include <QtGlobal>

namespace morvane {

// A run of a line's text, in UTF-16 code units, as text drawing addresses it.
struct SubtitleTextRange {
    qsizetype location = 0;
    qsizetype length = 0;

    bool operator==(const SubtitleTextRange&) const = default;
};

} // namespace morvane
