#pragma once

#include "platform/CowVector.h"
#include "platform/Json.h"
#include "subtitles/SubtitleBlock.h"
#include "tracking/VideoForegroundMask.h"

#include <QSet>
#include <QUuid>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace morvane {

struct SubtitleCue;

// The styled word blocks of one subtitle line, in word order, and the tracked subject that is
// drawn in front of the blocks marked `behindObject`.
struct SubtitleTypography {
    static constexpr std::size_t maximumBlocks = 128;

    // Positions first…last (inclusive) in the block list.
    struct BlockPositions {
        std::size_t first = 0;
        std::size_t last = 0;

        bool operator==(const BlockPositions&) const = default;
    };

    // Entry k: the old word index that new word k continues, or none for an inserted word.
    using IndexMap = std::vector<std::optional<std::int64_t>>;

    CowVector<SubtitleBlock> blocks;
    std::optional<VideoForegroundMask> foreground;

    bool operator==(const SubtitleTypography&) const = default;

    // 1…128 blocks with distinct ids tiling the words [0, wordCount) in list order, every block
    // valid for `duration`, and a valid subject whenever a block stands behind it.
    bool isValid(std::int64_t wordCount, double duration) const;

    // The first split of a line: at most 128 system-made blocks of ⌈wordCount ÷ 128⌉ words.
    static SubtitleTypography assembly(std::int64_t wordCount);

    // The positions of the selected blocks when they are two or more neighbours in the list and
    // every selected id names a block; none otherwise.
    std::optional<BlockPositions> mergeRange(const QSet<QUuid>& selected) const;

    // Replaces the selected neighbours by one block that keeps the first one's id and style and
    // spans their words; its show interval becomes the hull of theirs when its own differs.
    // Returns the merged block's id, or none (and changes nothing) when they cannot be merged.
    std::optional<QUuid> merge(const QSet<QUuid>& selected, const SubtitleCue& cue);

    // The blocks carried over to the words of a changed line: consecutive new words continuing
    // one old block stay together, inserted words get blocks of their own, show intervals are
    // scaled, shifted and clamped to `duration`. None when the map is empty or duration ≤ 0;
    // a result over 128 blocks falls back to `assembly`, losing styles and the subject.
    std::optional<SubtitleTypography> remapping(const IndexMap& map, double duration, double scale,
                                                double shift) const;

    // Drops the subject and puts every block back in front.
    void removeForeground();
};

void to_json(Json& j, const SubtitleTypography& value);
// "blocks" is required, "foreground" optional.
void from_json(const Json& j, SubtitleTypography& value);

} // namespace morvane
