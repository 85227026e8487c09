/*
 * Keeps the blocks of a subtitle line as a gap-free tiling of its words while the line is split,
 * merged and reworded. assembly makes the first tiling, merge joins the neighbours that mergeRange
 * accepts, and remapping carries blocks over to a new word list, going back to assembly when there
 * are too many. isValid states the rules of the tiling, but neither the edits nor from_json call
 * it, so checking a result is up to the caller.
 */
#include "subtitles/SubtitleTypography.h"

#include "platform/JsonReader.h"
#include "subtitles/SubtitleCue.h"

#include <QHash>

#include <algorithm>

namespace morvane {

bool SubtitleTypography::isValid(std::int64_t wordCount, double duration) const {
    if (blocks.empty() || blocks.size() > maximumBlocks)
        return false;
    QSet<QUuid> ids;
    for (const SubtitleBlock& block : blocks) {
        if (ids.contains(block.id))
            return false;
        ids.insert(block.id);
    }
    // A subject is checked even when no block stands behind it. Without a subject, a single block
    // marked behindObject makes the whole value invalid.
    if (foreground) {
        if (!foreground->isValid())
            return false;
    } else if (std::any_of(blocks.begin(), blocks.end(),
                           [](const SubtitleBlock& block) { return block.behindObject; })) {
        return false;
    }
    // Each block must begin where the one before it ended. For 5 words, [0, 2) and [2, 5) pass,
    // while [0, 2) and [3, 5) fail at 3 ≠ 2. A block's own content is left to
    // SubtitleBlock::isValid.
    std::int64_t expectedLower = 0;
    for (const SubtitleBlock& block : blocks) {
        if (block.words.lower != expectedLower || block.words.upper > wordCount)
            return false;
        expectedLower = block.words.upper;
    }
    if (expectedLower != wordCount)
        return false;
    return std::all_of(blocks.begin(), blocks.end(),
                       [duration](const SubtitleBlock& block) { return block.isValid(duration); });
}

SubtitleTypography SubtitleTypography::assembly(std::int64_t wordCount) {
    SubtitleTypography typography;
    if (wordCount <= 0)
        return typography;
    const auto limit = static_cast<std::int64_t>(maximumBlocks);
    // ⌈n ÷ 128⌉ without the overflow of n + 127 near the largest count.
    const std::int64_t chunk = wordCount / limit + (wordCount % limit != 0 ? 1 : 0);
    std::vector<SubtitleBlock> blocks;
    // 129 words give chunks of 2, so 64 full blocks and a last one of a single word. Taking the
    // smaller of chunk and the words left, and leaving at wordCount, keeps s from ever running
    // past the end.
    for (std::int64_t s = 0;; s += chunk) {
        const std::int64_t upper = s + std::min(chunk, wordCount - s);
        blocks.push_back(SubtitleBlock::made({s, upper}));
        if (upper == wordCount)
            break;
    }
    typography.blocks = CowVector<SubtitleBlock>(std::move(blocks));
    return typography;
}

std::optional<SubtitleTypography::BlockPositions>
SubtitleTypography::mergeRange(const QSet<QUuid>& selected) const {
    if (selected.size() < 2)
        return std::nullopt;
    std::optional<std::size_t> first;
    std::size_t last = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (selected.contains(blocks[i].id)) {
            if (!first)
                first = i;
            last = i;
        }
    }
    if (!first)
        return std::nullopt;
    // Both this count and the loop after it are needed. In A B C, selecting A and C spans 3 places
    // for 2 ids and stops here; selecting A, C and an unknown id spans 3 for 3, and only the loop
    // finds that B is not selected.
    if (last - *first + 1 != static_cast<std::size_t>(selected.size()))
        return std::nullopt;
    for (std::size_t i = *first; i <= last; ++i)
        if (!selected.contains(blocks[i].id))
            return std::nullopt;
    return BlockPositions{*first, last};
}

std::optional<QUuid> SubtitleTypography::merge(const QSet<QUuid>& selected,
                                               const SubtitleCue& cue) {
    const auto range = mergeRange(selected);
    if (!range)
        return std::nullopt;
    const CowVector<SubtitleWord> words = cue.displayWords();
    // The hull is taken from the old blocks before the list changes; blocks that show for no time
    // do not widen it. If none shows, the first block's timing stays.
    std::optional<SubtitleTimeRange> hull;
    for (std::size_t i = range->first; i <= range->last; ++i) {
        const SubtitleTimeRange shown = blocks[i].interval(cue, words);
        if (shown.isEmpty())
            continue;
        if (!hull)
            hull = shown;
        else
            hull = SubtitleTimeRange{std::min(hull->lower, shown.lower),
                                     std::max(hull->upper, shown.upper)};
    }
    SubtitleBlock merged = blocks[range->first];
    merged.words.upper = blocks[range->last].words.upper;
    // The first block's timing may already give the hull over the wider word range, and is then
    // kept. Custom times count from the cue's start: a hull of 12.5–14 in a cue starting at 12 is
    // stored as 0.5 and 2.
    if (hull && merged.interval(cue, words) != *hull) {
        merged.timing = SubtitleBlockTiming::custom;
        merged.showFrom = hull->lower - cue.start;
        merged.showUntil = hull->upper - cue.start;
    }
    std::vector<SubtitleBlock>& list = blocks.mutate();
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(range->first) + 1,
               list.begin() + static_cast<std::ptrdiff_t>(range->last) + 1);
    list[range->first] = merged;
    return merged.id;
}

std::optional<SubtitleTypography> SubtitleTypography::remapping(const IndexMap& map,
                                                                double duration, double scale,
                                                                double shift) const {
    if (map.empty() || !(duration > 0))
        return std::nullopt;

    // Owners are only needed for the old indices the map refers to; bounding the walk by them
    // keeps a block with an absurd word range from costing time.
    std::int64_t highestIndex = -1;
    for (const auto& old : map)
        if (old)
            highestIndex = std::max(highestIndex, *old);
    // Old word index to block position. An index no block covers is missing here, and its new word
    // is treated as inserted.
    QHash<std::int64_t, std::size_t> owner;
    for (std::size_t position = 0; position < blocks.size(); ++position) {
        const SubtitleBlock::WordRange words = blocks[position].words;
        const std::int64_t lower = std::max<std::int64_t>(words.lower, 0);
        const std::int64_t upper = std::min(words.upper, highestIndex + 1);
        for (std::int64_t index = lower; index < upper; ++index)
            owner.insert(index, position);
    }

    std::vector<SubtitleBlock> output;
    std::optional<QUuid> previousId;
    QSet<QUuid> givenOut;
    for (std::size_t k = 0; k < map.size(); ++k) {
        const auto k64 = static_cast<std::int64_t>(k);
        const bool owned = map[k] && owner.contains(*map[k]);
        SubtitleBlock candidate =
            owned ? blocks[owner.value(*map[k])] : SubtitleBlock::made({k64, k64 + 1});
        // previousId holds the old block's id, even when the copy put out got a new one, so a run
        // keeps growing. With A = [0, 2), B = [2, 4) and the map 0, none, 1, 2, the output is A, a
        // new block, a copy of A under a new id, and B.
        if (previousId && candidate.id == *previousId) {
            output.back().words.upper = k64 + 1;
            continue;
        }
        previousId = candidate.id;
        if (givenOut.contains(candidate.id))
            candidate.id = QUuid::createUuid();
        else
            givenOut.insert(candidate.id);
        candidate.words = {k64, k64 + 1};
        // With scale 1, shift 0.5 and duration 2, an interval 0.2–3 becomes 0–2. showUntil is held
        // at or above the new showFrom, so the interval never turns around.
        candidate.showFrom = std::min(std::max(scale * candidate.showFrom - shift, 0.0), duration);
        candidate.showUntil =
            std::min(std::max(scale * candidate.showUntil - shift, candidate.showFrom), duration);
        output.push_back(std::move(candidate));
        // Blocks never merge again once output, so the fallback is certain from here on.
        if (output.size() > maximumBlocks)
            return assembly(static_cast<std::int64_t>(map.size()));
    }

    SubtitleTypography result;
    result.blocks = CowVector<SubtitleBlock>(std::move(output));
    result.foreground = foreground;
    return result;
}

// Subject and marks go together, since isValid refuses a marked block without a subject. The list
// is opened for writing only when some mark has to change.
void SubtitleTypography::removeForeground() {
    foreground.reset();
    bool anyBehind = std::any_of(blocks.begin(), blocks.end(),
                                 [](const SubtitleBlock& block) { return block.behindObject; });
    if (!anyBehind)
        return;
    for (SubtitleBlock& block : blocks.mutate())
        block.behindObject = false;
}

void to_json(Json& j, const SubtitleTypography& value) {
    j = Json{{"blocks", value.blocks}};
    if (value.foreground)
        j["foreground"] = *value.foreground;
}

void from_json(const Json& j, SubtitleTypography& value) {
    const ObjectReader r(j);
    value.blocks = r.required<CowVector<SubtitleBlock>>("blocks");
    value.foreground = r.optional<VideoForegroundMask>("foreground");
}

} // namespace morvane
