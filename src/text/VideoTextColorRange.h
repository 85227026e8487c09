#pragma once

#include "core/VideoRGBA.h"
#include "platform/Json.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvane {

// The colour of one stretch of a text overlay's text, in UTF-16 code units. Text outside every
// range takes the style's text colour.
struct VideoTextColorRange {
    static constexpr std::size_t maximumCount = 2048;

    std::int64_t location = 0;
    std::int64_t length = 0;
    VideoRGBA color;

    std::int64_t end() const { return location + length; }

    bool operator==(const VideoTextColorRange&) const = default;

    // A list fits a text when it holds at most 2048 ranges, sorted and not overlapping
    // (touching is fine), each at least one unit long, inside the text, starting and ending on
    // character boundaries, with valid colours.
    static bool validList(const std::vector<VideoTextColorRange>& ranges, const QString& text);
};

void to_json(Json& j, const VideoTextColorRange& range);
// All three keys are required.
void from_json(const Json& j, VideoTextColorRange& range);

} // namespace morvane

template <> struct std::hash<morvane::VideoTextColorRange> {
    std::size_t operator()(const morvane::VideoTextColorRange& range) const noexcept;
};
