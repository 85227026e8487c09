/*
 * Edits the colour ranges of a text by cutting, shifting and rejoining them on a copy. Both edits
 * collect pieces in whatever order they arise and pass them to mergedColors, which puts them back
 * in order. Neither cuts inside a character: colouring refuses such a selection, and replacing
 * widens the edit to whole characters.
 */
#include "text/VideoTextColorEditing.h"

#include "text/TextCharacterBoundaries.h"
#include "text/VideoTextOverlay.h"

#include <algorithm>

namespace morvane::VideoTextColorEditing {

namespace {

// Sorted by location (stable), empty ranges dropped, and a range that starts where the one
// before ends in exactly the same colour joined to it. Overlaps are left as they are: the
// callers never make any.
std::vector<VideoTextColorRange> mergedColors(std::vector<VideoTextColorRange> ranges) {
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const VideoTextColorRange& a, const VideoTextColorRange& b) {
                         return a.location < b.location;
                     });
    std::vector<VideoTextColorRange> merged;
    for (const VideoTextColorRange& range : ranges) {
        if (range.length <= 0)
            continue;
        // [0, 2) and [2, 5) in the same red become [0, 5).
        if (!merged.empty() && merged.back().end() == range.location &&
            merged.back().color == range.color)
            merged.back().length += range.length;
        else
            merged.push_back(range);
    }
    return merged;
}

} // namespace

VideoRGBA color(const VideoTextOverlay& text, std::int64_t offset) {
    // Compared by the distance from the range's start, so location + length is never formed.
    for (const VideoTextColorRange& range : text.colorRanges)
        if (range.location <= offset && offset - range.location < range.length)
            return range.color;
    return text.style.textColor;
}

VideoTextOverlay applyingTextColor(const VideoTextOverlay& text, const VideoRGBA& color,
                                   std::int64_t location, std::int64_t length) {
    const std::int64_t size = text.text.size();
    // Compared before anything is added, so that no location or length can overflow into a
    // passing check.
    if (!color.isValid() || location < 0 || length < 1 || location > size ||
        length > size - location)
        return text;
    const std::int64_t end = location + length;
    TextCharacterBoundaries boundaries(text.text);
    if (!boundaries.contains(location) || !boundaries.contains(end))
        return text;

    std::vector<VideoTextColorRange> ranges;
    // A range around the whole selection leaves two pieces and the new colour adds one, so two
    // more places are enough for ranges that do not overlap.
    ranges.reserve(text.colorRanges.size() + 2);
    for (const VideoTextColorRange& range : text.colorRanges) {
        if (!(location < range.end() && range.location < end)) {
            ranges.push_back(range);
            continue;
        }
        // Colouring [3, 6) inside a range [0, 10) leaves [0, 3) and [6, 10) in the old colour.
        if (range.location < location)
            ranges.push_back({range.location, location - range.location, range.color});
        if (end < range.end())
            ranges.push_back({end, range.end() - end, range.color});
    }
    ranges.push_back({location, length, color});
    std::vector<VideoTextColorRange> merged = mergedColors(std::move(ranges));
    // Counted after merging, because joining neighbours can bring a split list back within the
    // limit.
    if (merged.size() > VideoTextColorRange::maximumCount)
        return text;
    VideoTextOverlay result = text;
    result.colorRanges = std::move(merged);
    return result;
}

VideoTextOverlay replacingText(const VideoTextOverlay& text, const QString& replacement) {
    const QString& old = text.text;
    if (replacement == old)
        return text;
    const std::int64_t oldLength = old.size();
    const std::int64_t newLength = replacement.size();
    const std::int64_t delta = newLength - oldLength;
    TextCharacterBoundaries oldBoundaries(old);
    TextCharacterBoundaries newBoundaries(replacement);

    // The edit lies between the longest common prefix and suffix, both cut back to whole
    // characters of both texts.
    const std::int64_t shorter = std::min(oldLength, newLength);
    std::int64_t prefix = 0;
    while (prefix < shorter && old[prefix] == replacement[prefix])
        ++prefix;
    // Both texts must agree: when a combining accent is added after "e", the shared unit "e" is no
    // longer a whole character in the new text, so the prefix drops to 0.
    while (prefix > 0 && !(oldBoundaries.contains(prefix) && newBoundaries.contains(prefix)))
        --prefix;
    std::int64_t suffix = 0;
    // Limited to what the prefix left over, so that no unit counts on both sides: "aa" to "aaa"
    // gives prefix 2, suffix 0 and one inserted unit.
    while (suffix < shorter - prefix &&
           old[oldLength - 1 - suffix] == replacement[newLength - 1 - suffix])
        ++suffix;
    while (suffix > 0 && !(oldBoundaries.contains(oldLength - suffix) &&
                           newBoundaries.contains(newLength - suffix)))
        --suffix;
    const std::int64_t oldEnd = oldLength - suffix;
    const std::int64_t inserted = newLength - suffix - prefix;

    std::vector<VideoTextColorRange> ranges;
    for (const VideoTextColorRange& range : text.colorRanges) {
        const std::int64_t a = range.location;
        const std::int64_t b = range.end();
        if (a < std::min(prefix, b))
            ranges.push_back({a, std::min(prefix, b) - a, range.color});
        const std::int64_t kept = std::max(a, oldEnd);
        if (kept < b)
            ranges.push_back({kept + delta, b - kept, range.color});
        // A pure insertion has prefix == oldEnd and needs a < prefix, which keeps text typed at a
        // range's start out of it; a replaced stretch may begin exactly there. With [0, 4)
        // coloured, "abcd" to "abXd" gives [0, 2), [3, 4) and [2, 3), which merge back to [0, 4).
        if (inserted > 0 && a <= prefix && prefix < b && b >= oldEnd &&
            (prefix < oldEnd || a < prefix))
            ranges.push_back({prefix, inserted, range.color});
    }
    VideoTextOverlay result = text;
    result.text = replacement;
    result.colorRanges = mergedColors(std::move(ranges));
    return result;
}

} // namespace morvane::VideoTextColorEditing
