/*
 * Checks a list of colour ranges against its text, and gives a single range its JSON form and
 * hash. The check walks the list once and carries the end of the range before, so one comparison
 * judges both order and overlap. Reading JSON compares nothing with a text, since from_json has
 * none at hand; that is left to validList.
 */
#include "text/VideoTextColorRange.h"

#include "platform/JsonReader.h"
#include "text/TextCharacterBoundaries.h"

namespace morvane {

bool VideoTextColorRange::validList(const std::vector<VideoTextColorRange>& ranges,
                                    const QString& text) {
    if (ranges.size() > maximumCount)
        return false;
    const std::int64_t textLength = text.size();
    TextCharacterBoundaries boundaries(text);
    // Starting at 0 also turns away a negative first location.
    std::int64_t previousEnd = 0;
    for (const VideoTextColorRange& range : ranges) {
        // Checked one by one so that the sum below cannot overflow.
        if (range.location < previousEnd || range.length < 1 || range.location > textLength ||
            range.length > textLength - range.location)
            return false;
        if (!boundaries.contains(range.location) || !boundaries.contains(range.end()) ||
            !range.color.isValid())
            return false;
        previousEnd = range.end();
    }
    return true;
}

void to_json(Json& j, const VideoTextColorRange& range) {
    j = Json{{"location", range.location}, {"length", range.length}, {"color", range.color}};
}

void from_json(const Json& j, VideoTextColorRange& range) {
    const ObjectReader r(j);
    range.location = r.required<std::int64_t>("location");
    range.length = r.required<std::int64_t>("length");
    range.color = r.required<VideoRGBA>("color");
}

} // namespace morvane

std::size_t std::hash<morvane::VideoTextColorRange>::operator()(
    const morvane::VideoTextColorRange& range) const noexcept {
    std::size_t seed = std::hash<std::int64_t>{}(range.location);
    // The seed so far is mixed into each step, so the order of the fields matters and a swapped
    // location and length do not simply cancel out.
    seed ^=
        std::hash<std::int64_t>{}(range.length) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    seed ^= std::hash<morvane::VideoRGBA>{}(range.color) + 0x9e3779b97f4a7c15ULL + (seed << 6) +
            (seed >> 2);
    return seed;
}
