/*
 * Creates, checks, times and serialises one word block of a subtitle line. from_json() checks the
 * shape of the data and the order of the word range, while the limits on placement, size and times
 * are left to isValid(), which needs the line's duration. interval() turns the stored timing into
 * absolute seconds and clamps it to the cue, so its result never ends before it starts.
 */
#include "subtitles/SubtitleBlock.h"

#include "platform/JsonReader.h"
#include "subtitles/SubtitleCue.h"

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// Written so that NaN is out of every range.
bool optionalWithin(const std::optional<double>& value, double low, double high) {
    // An absent value passes, since it stands for the default.
    return !value || (*value >= low && *value <= high);
}

SubtitleBlock::WordRange readWordRange(const Json& j) {
    if (!j.is_array() || j.size() != 2)
        throw JsonError({}, "expected a pair [lower, upper]");
    SubtitleBlock::WordRange range;
    for (std::size_t i = 0; i < 2; ++i) {
        try {
            (i == 0 ? range.lower : range.upper) = decode<std::int64_t>(j[i]);
        } catch (const JsonError& e) {
            // Adds the element's index to the error; from_json() then adds "words", so the message
            // locates the bad number.
            throw e.insideElement(i);
        }
    }
    // Equal bounds are accepted here, but isValid() rejects such an empty range.
    if (range.lower > range.upper)
        throw JsonError({}, "lower bound above upper bound");
    return range;
}

} // namespace

SubtitleBlock SubtitleBlock::made(WordRange words) {
    SubtitleBlock block;
    block.id = QUuid::createUuid();
    block.words = words;
    return block;
}

bool SubtitleBlock::isValid(double duration) const {
    // The lower limit of 0.000001 keeps width and font size above zero. The same amount is allowed
    // past the duration, so rounding does not invalidate a block that lasts until the line's end.
    return !words.isEmpty() && optionalWithin(centerX, 0, 1) && optionalWithin(centerY, 0, 1) &&
           optionalWithin(width, 0.000001, 1) && optionalWithin(fontSize, 0.000001, 400) &&
           (!color || color->isValid()) && std::isfinite(showFrom) && showFrom >= 0 &&
           std::isfinite(showUntil) && showFrom <= showUntil && showUntil <= duration + 0.000001;
}

SubtitleTimeRange SubtitleBlock::interval(const SubtitleCue& cue,
                                          const CowVector<SubtitleWord>& displayWords) const {
    if (timing == SubtitleBlockTiming::custom) {
        // For a cue at 10–14 with showFrom 1 and showUntil 6 the result is 11–14. The outer max
        // keeps the end from falling before the start.
        const double lo = std::min(cue.start + showFrom, cue.end);
        return {lo, std::max(lo, std::min(cue.start + showUntil, cue.end))};
    }
    const auto count = static_cast<std::int64_t>(displayWords.size());
    const std::int64_t a = words.lower;
    const std::int64_t b = words.upper;
    // Must precede any indexing. With five words [3, 5) is accepted, whereas [3, 6) gives the
    // empty range.
    if (a < 0 || a >= count || b > count)
        return {cue.start, cue.start};
    const double lo = std::max(cue.start, std::min(displayWords[a].start, cue.end));
    // Only the first word matters for this timing, so it is settled before the check for an empty
    // range.
    if (timing == SubtitleBlockTiming::phraseEnd)
        return {lo, std::max(lo, cue.end)};
    if (a >= b)
        return {lo, lo};
    // Takes the latest end, not that of the last word, because words may overlap: ends of 2.0, 3.5
    // and 3.1 give 3.5.
    double lastEnd = displayWords[a].end;
    for (std::int64_t i = a + 1; i < b; ++i)
        lastEnd = std::max(lastEnd, displayWords[i].end);
    return {lo, std::max(lo, std::min(cue.end, lastEnd))};
}

void to_json(Json& j, const SubtitleBlock& value) {
    j = Json{{"id", value.id},
             {"words", Json::array({value.words.lower, value.words.upper})},
             {"timing", value.timing},
             {"showFrom", value.showFrom},
             {"showUntil", value.showUntil},
             {"behindObject", value.behindObject}};
    // Absent styling is left out instead of written as null, and from_json() reads a missing key
    // back as absent.
    if (value.centerX)
        j["centerX"] = *value.centerX;
    if (value.centerY)
        j["centerY"] = *value.centerY;
    if (value.width)
        j["width"] = *value.width;
    if (value.fontSize)
        j["fontSize"] = *value.fontSize;
    if (value.color)
        j["color"] = *value.color;
    if (value.animation)
        j["animation"] = *value.animation;
}

void from_json(const Json& j, SubtitleBlock& value) {
    const ObjectReader r(j);
    value.id = r.required<QUuid>("id");
    // Checked before at(), so that a missing key is reported as a JsonError naming the member.
    if (!r.has("words"))
        throw JsonError("words", "required member is missing");
    try {
        value.words = readWordRange(j.at("words"));
    } catch (const JsonError& e) {
        throw e.insideMember("words");
    }
    value.centerX = r.optional<double>("centerX");
    value.centerY = r.optional<double>("centerY");
    value.width = r.optional<double>("width");
    value.fontSize = r.optional<double>("fontSize");
    value.color = r.optional<VideoRGBA>("color");
    value.animation = r.optional<VideoTextEnterAnimation>("animation");
    value.timing = r.required<SubtitleBlockTiming>("timing");
    value.showFrom = r.required<double>("showFrom");
    value.showUntil = r.required<double>("showUntil");
    value.behindObject = r.required<bool>("behindObject");
}

} // namespace morvane
