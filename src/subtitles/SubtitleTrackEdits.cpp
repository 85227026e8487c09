/*
 * Builds edited copies of a subtitle track for adding, changing and removing lines, and works on
 * word blocks: where to seek to show one, and how to split one into single words. The track
 * functions leave their input untouched. Those that take typed text return nothing when a time
 * cannot be read or the finished track is not valid, so the caller can keep its old track.
 * Splitting a block, in contrast, changes the typography it is given.
 */
#include "subtitles/SubtitleTrackEdits.h"

#include "core/TimecodeFormatter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace morvane::SubtitleTrackEdits {

std::optional<SubtitleTrack> addingCue(const SubtitleTrack& track, double time) {
    double cursor = std::max(track.start, std::min(time, track.end));
    for (const SubtitleCue& cue : track.cues) {
        if (cue.end <= cursor)
            continue;
        if (cue.start > cursor)
            break;
        cursor = cue.end;
    }
    double limit = track.end;
    for (const SubtitleCue& cue : track.cues)
        if (cue.start > cursor) {
            limit = cue.start;
            break;
        }
    // A gap under 0.05 s is too short for a new line. A longer one is used up to 2 s, so a gap of
    // 1.2 s gives a line of 1.2 s.
    if (limit - cursor < 0.05)
        return std::nullopt;

    SubtitleCue added;
    added.start = cursor;
    added.end = std::min(limit, cursor + 2);
    added.text = QStringLiteral("Новая реплика");
    std::vector<SubtitleCue> cues(track.cues.begin(), track.cues.end());
    cues.push_back(added);
    std::stable_sort(cues.begin(), cues.end(),
                     [](const SubtitleCue& a, const SubtitleCue& b) { return a.start < b.start; });
    SubtitleTrack result = track;
    result.cues = CowVector<SubtitleCue>(std::move(cues));
    return result;
}

std::optional<SubtitleTrack> editingCue(const SubtitleTrack& track, const QUuid& id,
                                        const QString& text, const QString& startText,
                                        const QString& endText) {
    // updateCue silently ignores an unknown id, so without this test the unchanged track would be
    // returned as a successful edit.
    const bool known = std::any_of(track.cues.begin(), track.cues.end(),
                                   [&](const SubtitleCue& cue) { return cue.id == id; });
    const std::optional<double> start = TimecodeFormatter::seconds(startText);
    const std::optional<double> end = TimecodeFormatter::seconds(endText);
    if (!known || !start || !end)
        return std::nullopt;
    SubtitleTrack result = track;
    result.updateCue(id, [&](SubtitleCue& cue) { cue.edit(text, *start, *end); });
    if (!result.isValid())
        return std::nullopt;
    return result;
}

std::optional<SubtitleTrack> applyingDrafts(const SubtitleTrack& track,
                                            const std::map<QUuid, SubtitleCueDraft>& drafts) {
    // updateCue re-sorts the lines after every edit: walk the ids as they stood before.
    std::vector<QUuid> ids;
    ids.reserve(track.cues.size());
    for (const SubtitleCue& cue : track.cues)
        ids.push_back(cue.id);
    SubtitleTrack result = track;
    for (const QUuid& id : ids) {
        const auto draft = drafts.find(id);
        if (draft == drafts.end())
            continue;
        const auto cue = std::find_if(result.cues.begin(), result.cues.end(),
                                      [&](const SubtitleCue& c) { return c.id == id; });
        if (cue == result.cues.end() || !draft->second.differs(*cue))
            continue;
        const std::optional<double> start = TimecodeFormatter::seconds(draft->second.start);
        const std::optional<double> end = TimecodeFormatter::seconds(draft->second.end);
        // One changed draft with an unreadable time rejects the whole set; the edits made so far
        // exist only in the local copy.
        if (!start || !end)
            return std::nullopt;
        result.updateCue(id, [&](SubtitleCue& c) { c.edit(draft->second.text, *start, *end); });
    }
    if (!result.isValid())
        return std::nullopt;
    return result;
}

SubtitleTrack removingCue(const SubtitleTrack& track, const QUuid& id) {
    std::vector<SubtitleCue> cues;
    std::copy_if(track.cues.begin(), track.cues.end(), std::back_inserter(cues),
                 [&](const SubtitleCue& cue) { return cue.id != id; });
    SubtitleTrack result = track;
    result.cues = CowVector<SubtitleCue>(std::move(cues));
    return result;
}

// Picks a time half way into the block but at most 0.18 s after its start: 1.18 for a block from 1
// to 3, and 1.1 for 1 to 1.2. Since the upper ends are exclusive, nextafter keeps the result just
// below the block's end, or below the line's end when the block is empty.
double blockSeekTime(const SubtitleTimeRange& block, double cueEnd) {
    const double a = block.lower;
    const double b = block.upper;
    const double infinity = std::numeric_limits<double>::infinity();
    if (a < b)
        return std::min(a + std::min((b - a) * 0.5, 0.18), std::nextafter(b, -infinity));
    return std::min(a, std::nextafter(cueEnd, -infinity));
}

void splittingBlock(SubtitleTypography& typography, const QUuid& id) {
    std::vector<SubtitleBlock> list = typography.blocks.vector();
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const SubtitleBlock& block) { return block.id == id; });
    if (found == list.end())
        return;
    const SubtitleBlock original = *found;
    std::vector<SubtitleBlock> pieces;
    // Words 2 to 5, with 5 excluded, become three blocks holding word 2, word 3 and word 4.
    for (std::int64_t word = original.words.lower; word < original.words.upper; ++word) {
        SubtitleBlock piece = original;
        piece.words = {word, word + 1};
        // The first piece keeps the id, centre and width of the original. The others need fresh
        // ids, and drop the centre and width so that they do not all sit on the same spot.
        if (word > original.words.lower) {
            piece.id = QUuid::createUuid();
            piece.centerX.reset();
            piece.centerY.reset();
            piece.width.reset();
        }
        pieces.push_back(std::move(piece));
    }
    // A block with an empty word range yields no pieces, and leaving here keeps it in the list.
    if (pieces.empty())
        return;
    // Erasing invalidates the iterator, so its index is taken first and the pieces go in where the
    // block stood.
    const auto at = found - list.begin();
    list.erase(found);
    list.insert(list.begin() + at, pieces.begin(), pieces.end());
    typography.blocks = std::move(list);
}

} // namespace morvane::SubtitleTrackEdits
