/*
 * Works out what one subtitle line shows at a given time, carries its word times and styled blocks
 * through an edit, and converts it to and from JSON. Stored words, text tokens and typography
 * blocks are tied together by token index, so an edit has to replace them together. Queries start
 * at displayWords, which estimates times when no words are stored; activeWord and
 * presentationWords build on it, and displayContent picks one of the two by display mode. The
 * line's span is half-open, so nothing is shown at its end time itself.
 */
#include "subtitles/SubtitleCue.h"

#include "platform/GraphemeCount.h"
#include "platform/JsonReader.h"
#include "subtitles/SubtitleText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace morvane {

namespace {

// Largest table of the token difference: lines inside the cue limits (2000 words) fit.
constexpr std::size_t maximumDifferenceCells = 2001 * 2001;

// For every new token, the old token it continues under a shortest edit script between the two
// token lists (tokens compared as exact strings), or none for an inserted token. Lists beyond
// the size of any valid line are not searched for common tokens between their equal head and
// tail; such a line is refused by the caller's validity check anyway.
SubtitleTypography::IndexMap continuedTokens(const std::vector<QString>& oldTokens,
                                             const std::vector<QString>& newTokens) {
    SubtitleTypography::IndexMap map(newTokens.size());
    std::size_t head = 0;
    while (head < oldTokens.size() && head < newTokens.size() &&
           oldTokens[head] == newTokens[head]) {
        map[head] = static_cast<std::int64_t>(head);
        ++head;
    }
    // Subtracting head keeps the equal tail from claiming a token the head already used: from "a"
    // to "a a", the head takes the only old token and the second "a" counts as inserted.
    std::size_t tail = 0;
    while (tail < oldTokens.size() - head && tail < newTokens.size() - head &&
           oldTokens[oldTokens.size() - 1 - tail] == newTokens[newTokens.size() - 1 - tail]) {
        map[newTokens.size() - 1 - tail] = static_cast<std::int64_t>(oldTokens.size() - 1 - tail);
        ++tail;
    }
    const std::size_t n = oldTokens.size() - head - tail;
    const std::size_t m = newTokens.size() - head - tail;
    // Nothing is left to match when either middle is empty. The division tests (n + 1) * (m + 1)
    // against the limit without forming a product that could overflow.
    if (n == 0 || m == 0 || (n + 1) > maximumDifferenceCells / (m + 1))
        return map;

    // common[i][j]: length of the longest common subsequence of the middle parts from old
    // token i and new token j on. Walking it from the front gives one shortest edit script.
    const std::size_t stride = m + 1;
    // The size check above keeps the shorter middle at 2000 tokens or fewer, so every length fits
    // 16 bits. The extra row and column stay zero as the base case.
    std::vector<std::uint16_t> common((n + 1) * stride, 0);
    const auto oldAt = [&](std::size_t i) -> const QString& { return oldTokens[head + i]; };
    const auto newAt = [&](std::size_t j) -> const QString& { return newTokens[head + j]; };
    // Filled from the back, because each cell reads the next row and the next column.
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            common[i * stride + j] =
                oldAt(i) == newAt(j)
                    ? static_cast<std::uint16_t>(common[(i + 1) * stride + j + 1] + 1)
                    : std::max(common[(i + 1) * stride + j], common[i * stride + j + 1]);
    std::size_t i = 0;
    std::size_t j = 0;
    // Example: old "b c d", new "c x". Dropping "b" keeps the common length 1, so i advances; "c"
    // then matches and map[0] becomes 1; "x" finds no partner and stays none. On a tie the old
    // token is removed first.
    while (i < n && j < m) {
        if (oldAt(i) == newAt(j)) {
            map[head + j] = static_cast<std::int64_t>(head + i);
            ++i;
            ++j;
        } else if (common[(i + 1) * stride + j] >= common[i * stride + j + 1]) {
            ++i; // the script removes old token i
        } else {
            ++j; // the script inserts new token j
        }
    }
    return map;
}

} // namespace

std::vector<QString> SubtitleCue::tokens() const {
    return SubtitleText::tokens(text);
}

std::int64_t SubtitleCue::displayWordCount() const {
    if (words && !words->empty())
        return static_cast<std::int64_t>(words->size());
    return static_cast<std::int64_t>(tokens().size());
}

bool SubtitleCue::wordsAreValid() const {
    if (!words || words->empty())
        return true;
    // Checked before the text is split, so an oversized list is refused without building tokens.
    if (words->size() > maximumWords)
        return false;
    const std::vector<QString> expected = tokens();
    if (expected.size() != words->size())
        return false;
    for (std::size_t i = 0; i < expected.size(); ++i)
        if ((*words)[i].text != expected[i])
            return false;
    // Lets the first word pass the order check whatever its start is.
    double previousStart = -INFINITY;
    for (const SubtitleWord& word : *words) {
        // A word may end up to 0.001 after the line, but its start gets no such slack. Overlapping
        // words and equal starts pass, since only the starts are compared with each other.
        if (!std::isfinite(word.start) || !std::isfinite(word.end) || word.start < start ||
            word.end > end + 0.001 || !(word.start < word.end))
            return false;
        if (word.start < previousStart)
            return false;
        previousStart = word.start;
    }
    return true;
}

// An absent flag counts as not estimated, because an empty optional compares unequal to true.
bool SubtitleCue::hasRecognizedWords() const {
    return words && !words->empty() && wordTimingEstimated != true;
}

CowVector<SubtitleWord> SubtitleCue::displayWords() const {
    if (words && !words->empty())
        return *words;
    const std::vector<QString> lineTokens = tokens();
    if (lineTokens.empty())
        return {};
    std::vector<double> weights;
    weights.reserve(lineTokens.size());
    double total = 0;
    for (const QString& token : lineTokens) {
        // The floor of 1 gives every token a share and keeps the total above zero for the division
        // below. In a line from 0 to 3, weights 1 and 2 give the spans 0–1 and 1–3.
        weights.push_back(std::max<double>(1, static_cast<double>(graphemeCount(token))));
        total += weights.back();
    }
    const double duration = end - start;
    std::vector<SubtitleWord> estimate;
    estimate.reserve(lineTokens.size());
    double cursor = start;
    for (std::size_t i = 0; i < lineTokens.size(); ++i) {
        const double next = cursor + duration * weights[i] / total;
        // Rounding in the running sum could push the last end slightly past the line, hence the
        // clamp.
        estimate.push_back({cursor, std::min(next, end), lineTokens[i]});
        cursor = next;
    }
    return CowVector<SubtitleWord>(std::move(estimate));
}

std::optional<std::size_t> SubtitleCue::activeWord(double time) const {
    if (time < start || time >= end)
        return std::nullopt;
    const CowVector<SubtitleWord> shown = displayWords();
    // Searching from the back makes the later word win when starts are equal. No index is returned
    // while the line is visible but its first word has not started yet.
    for (std::size_t i = shown.size(); i-- > 0;)
        if (shown[i].start <= time)
            return i;
    return std::nullopt;
}

CowVector<SubtitleWord> SubtitleCue::presentationWords(const SubtitleStyle& style) const {
    CowVector<SubtitleWord> shown = displayWords();
    if (style.displayMode != SubtitleDisplayMode::word || shown.empty())
        return shown;
    const std::size_t n = shown.size();
    const double count = static_cast<double>(n);
    const double firstStart = shown[0].start;
    // The share of time each word could get between the first start and the line's end caps the
    // style's minimum. With 1 s left for two words, a minimum of 0.6 shrinks to 0.5, while 0.3
    // stays.
    const double minimum =
        std::min(std::max(0.0, end - firstStart) / count, style.wordMinimumDuration);
    std::vector<SubtitleWord> result;
    result.reserve(n);
    double previous = firstStart;
    for (std::size_t i = 0; i < n; ++i) {
        const SubtitleWord& word = shown[i];
        // A word starts no earlier than the previous one leaves, yet early enough that it and all
        // later words still get their minimum. For words 1.0–1.1 and 1.1–1.2 in a line ending at
        // 2.0 with minimum 0.3, the result is 1.0–1.3 and 1.3–1.6.
        const double wordStart =
            std::min(end - minimum * static_cast<double>(n - i), std::max(previous, word.start));
        double wordEnd = std::max(word.end, wordStart + minimum);
        // The next word's start cuts this one short, but not below its minimum; the next word is
        // then pushed back through previous.
        if (i + 1 < n)
            wordEnd = std::min(wordEnd, std::max(wordStart + minimum, shown[i + 1].start));
        // Reserves the minimum for each word still to come.
        wordEnd = std::min(end - minimum * static_cast<double>(n - 1 - i), wordEnd);
        result.push_back({wordStart, wordEnd, word.text});
        previous = wordEnd;
    }
    return CowVector<SubtitleWord>(std::move(result));
}

// Runs are counted from zero in text order, the same numbering as the tokens, so an index from
// activeWord can be used here. In "a  bc", index 1 gives location 3 and length 2; an index past
// the last run gives none.
std::optional<SubtitleTextRange> SubtitleCue::wordRange(std::int64_t index) const {
    if (index < 0)
        return std::nullopt;
    std::int64_t found = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        if (SubtitleText::isWhiteSpace(text[i].unicode())) {
            ++i;
            continue;
        }
        const qsizetype runStart = i;
        while (i < text.size() && !SubtitleText::isWhiteSpace(text[i].unicode()))
            ++i;
        if (found == index)
            return SubtitleTextRange{runStart, i - runStart};
        ++found;
    }
    return std::nullopt;
}

SubtitleDisplayContent SubtitleCue::displayContent(double time, const SubtitleStyle& style) const {
    if (time < start || time >= end)
        return {};
    if (style.displayMode == SubtitleDisplayMode::sentence) {
        SubtitleDisplayContent content{text, std::nullopt, std::nullopt, std::nullopt};
        if (style.highlightWords)
            if (const auto active = activeWord(time))
                content.highlightedRange = wordRange(static_cast<std::int64_t>(*active));
        return content;
    }
    const CowVector<SubtitleWord> shown = presentationWords(style);
    // Words may leave gaps, and a time inside a gap matches none of them, so the loop falls
    // through to the empty content.
    for (std::size_t i = shown.size(); i-- > 0;) {
        const SubtitleWord& word = shown[i];
        if (!(word.start <= time && time < word.end))
            continue;
        SubtitleDisplayContent content{word.text, std::nullopt, std::nullopt, std::nullopt};
        if (style.highlightWords)
            content.highlightedRange = SubtitleTextRange{0, word.text.size()};
        const double elapsed = time - word.start;
        const double remaining = word.end - time;
        const double length = word.end - word.start;
        // Both phases are mapped onto the 0.25 s scale of the pose and quantised to whole
        // thirtieths of a second (elapsed rounded down, remaining rounded up).
        if (style.wordSpring) {
            // With both springs on, each gets at most half the word, so they do not overlap. For a
            // 0.2 s word the ramp is 0.1; at 0.05 s elapsed the scaled phase is 0.125, which
            // rounds down to 3/30 = 0.1. The tiny added amount keeps a value just under a whole
            // step from falling to the step before.
            const double ramp = style.wordExitSpring ? std::min(0.25, length / 2) : 0.25;
            if (elapsed < ramp)
                content.animationElapsed =
                    std::floor((elapsed / ramp * 0.25 + 0.0000001) * 30) / 30;
        }
        if (style.wordExitSpring) {
            // An exit spring on its own may fill the whole word, but no more than that.
            const double ramp =
                style.wordSpring ? std::min(0.25, length / 2) : std::min(0.25, length);
            if (remaining < ramp)
                content.animationRemaining =
                    std::ceil((remaining / ramp * 0.25 - 0.0000001) * 30) / 30;
        }
        return content;
    }
    return {};
}

void SubtitleCue::edit(const QString& newText, double newStart, double newEnd) {
    const QString trimmedText = SubtitleText::trimmed(newText);
    const std::vector<QString> newTokens = SubtitleText::tokens(trimmedText);
    // The old span and text are needed for the mapping below, which is why the fields are
    // overwritten only at the end.
    const double oldStart = start;
    const double oldEnd = end;
    // Guards the divisions by the old length. Without a positive old span the typography stays as
    // it is, and the words are dropped only if the text changed.
    const bool hadSpan = oldEnd > oldStart;

    if (typography && hadSpan) {
        const std::vector<QString> oldTokens = tokens();
        SubtitleTypography::IndexMap map;
        if (oldTokens.size() == newTokens.size()) {
            // A same-length edit keeps every block on its position, also for replaced words.
            map.reserve(newTokens.size());
            for (std::size_t k = 0; k < newTokens.size(); ++k)
                map.push_back(static_cast<std::int64_t>(k));
        } else {
            map = continuedTokens(oldTokens, newTokens);
        }
        typography = typography->remapping(map, newEnd - newStart,
                                           (newEnd - newStart) / (oldEnd - oldStart), 0);
    }

    // Only the token count decides here: a corrected word inherits the times of the word it
    // replaces.
    if (words && words->size() == newTokens.size() && hadSpan) {
        const double factor = (newEnd - newStart) / (oldEnd - oldStart);
        // Maps old times linearly onto the new span. Moving 10–12 to 20–23 gives factor 1.5, so 11
        // becomes 21.5. The clamp catches words that ended slightly past the old line.
        const auto place = [&](double time) {
            return std::max(newStart, std::min(newStart + (time - oldStart) * factor, newEnd));
        };
        std::vector<SubtitleWord> stretched;
        stretched.reserve(newTokens.size());
        for (std::size_t i = 0; i < newTokens.size(); ++i)
            stretched.push_back({place((*words)[i].start), place((*words)[i].end), newTokens[i]});
        words = CowVector<SubtitleWord>(std::move(stretched));
        // A pure text correction keeps the flag and the source, since no time has moved.
        if (newStart != oldStart || newEnd != oldEnd) {
            wordTimingEstimated = true;
            wordTimingSource.reset();
        }
    } else if (trimmedText != text) {
        words.reset();
        wordTimingEstimated = true;
        wordTimingSource.reset();
    }

    text = trimmedText;
    start = newStart;
    end = newEnd;
}

std::optional<SubtitleTimeRange> SubtitleCue::foregroundRange(double rangeStart,
                                                              double rangeEnd) const {
    // The negated comparisons also reject NaN bounds.
    if (!typography || !typography->foreground || !typography->foreground->region.enabled ||
        !(rangeEnd > start) || !(rangeStart < end))
        return std::nullopt;
    const CowVector<SubtitleWord> shown = displayWords();
    std::optional<SubtitleTimeRange> hull;
    for (const SubtitleBlock& block : typography->blocks) {
        if (!block.behindObject)
            continue;
        const SubtitleTimeRange interval = block.interval(*this, shown);
        const double a = std::max(rangeStart, interval.lower);
        const double b = std::min(rangeEnd, interval.upper);
        if (!(a < b))
            continue;
        // The hull covers the gaps too: blocks at 1–2 and 4–5 give 1–5.
        hull = hull ? SubtitleTimeRange{std::min(hull->lower, a), std::max(hull->upper, b)}
                    : SubtitleTimeRange{a, b};
    }
    return hull;
}

void to_json(Json& j, const SubtitleCue& value) {
    // Absent optionals are left out entirely, which from_json reads back as absent.
    j = Json{{"id", value.id}, {"start", value.start}, {"end", value.end}, {"text", value.text}};
    if (value.words)
        j["words"] = *value.words;
    if (value.wordTimingEstimated)
        j["wordTimingEstimated"] = *value.wordTimingEstimated;
    if (value.wordTimingSource)
        j["wordTimingSource"] = *value.wordTimingSource;
    if (value.typography)
        j["typography"] = *value.typography;
}

void from_json(const Json& j, SubtitleCue& value) {
    const ObjectReader r(j);
    value.id = r.required<QUuid>("id");
    value.start = r.required<double>("start");
    value.end = r.required<double>("end");
    value.text = r.required<QString>("text");
    value.words = r.optional<CowVector<SubtitleWord>>("words");
    value.wordTimingEstimated = r.optional<bool>("wordTimingEstimated");
    value.wordTimingSource = r.optional<SubtitleWordTimingSource>("wordTimingSource");
    value.typography = r.optional<SubtitleTypography>("typography");
}

} // namespace morvane
