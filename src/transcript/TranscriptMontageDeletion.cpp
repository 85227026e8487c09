/*
 * Takes hand-marked words out of a subtitle track by matching recorded lines against the lines it
 * is given. The entry point builds a WordRemover, which indexes the removals by id and by content,
 * then sends the track's own cues and those of its nested timeline tracks through the same path. A
 * line gathers its candidate removals, drops the positions whose words still match and is rebuilt
 * from the rest. Lines keep their start and end, so this has to happen before the edit re-times
 * the track.
 */
#include "transcript/TranscriptMontageDeletion.h"

#include <QHash>

#include <algorithm>
#include <map>
#include <tuple>

namespace morvane {

namespace {

using Removal = TranscriptMontageDeletion::ManualWordRemoval;

// A line recognised by its content: times and words, for a copy that got a new id.
struct CueKey {
    double start = 0;
    double end = 0;
    std::vector<SubtitleWord> words;

    // Times are compared first and words only on a tie. The comparison is exact, so a copy whose
    // times differ by a rounding error counts as another line.
    bool operator<(const CueKey& other) const {
        const auto wordLess = [](const SubtitleWord& a, const SubtitleWord& b) {
            return std::tie(a.start, a.end, a.text) < std::tie(b.start, b.end, b.text);
        };
        if (std::tie(start, end) != std::tie(other.start, other.end))
            return std::tie(start, end) < std::tie(other.start, other.end);
        return std::lexicographical_compare(words.begin(), words.end(), other.words.begin(),
                                            other.words.end(), wordLess);
    }
};

CueKey keyOf(const SubtitleCue& cue, const CowVector<SubtitleWord>& words) {
    return {cue.start, cue.end, words.vector()};
}

// Points into the caller's removals, which must outlive the WordRemover.
struct Recorded {
    const Removal* removal;
    CowVector<SubtitleWord> words;
};

class WordRemover {
public:
    explicit WordRemover(const std::vector<Removal>& removals) {
        for (const Removal& removal : removals) {
            const Recorded recorded{&removal, removal.cue.displayWords()};
            byID[removal.cue.id].push_back(recorded);
            byContent[keyOf(removal.cue, recorded.words)].push_back(recorded);
        }
    }

    SubtitleTrack track(const SubtitleTrack& original) const {
        SubtitleTrack result = original;
        result.cues = cues(original.cues);
        // A nested track without lines is left out, but the outer track stays even when its own
        // cues run out.
        if (original.timelineTracks) {
            std::vector<SubtitleTrack> kept;
            for (const SubtitleTrack& nested : *original.timelineTracks) {
                SubtitleTrack changed = nested;
                changed.cues = cues(nested.cues);
                if (!changed.cues.empty())
                    kept.push_back(std::move(changed));
            }
            result.timelineTracks = CowVector<SubtitleTrack>(std::move(kept));
        }
        return result;
    }

private:
    CowVector<SubtitleCue> cues(const CowVector<SubtitleCue>& original) const {
        std::vector<SubtitleCue> kept;
        bool changed = false;
        for (const SubtitleCue& cue : original) {
            std::optional<SubtitleCue> result = this->cue(cue);
            changed = changed || !result || !(*result == cue);
            if (result)
                kept.push_back(std::move(*result));
        }
        // Hands back the original vector when every line came through equal, so an untouched track
        // does not get a rebuilt one.
        return changed ? CowVector<SubtitleCue>(std::move(kept)) : original;
    }

    std::optional<SubtitleCue> cue(const SubtitleCue& cue) const {
        const CowVector<SubtitleWord> words = cue.displayWords();
        std::vector<const Recorded*> candidates;
        if (const auto found = byID.find(cue.id); found != byID.end())
            for (const Recorded& recorded : found->second)
                if (recorded.removal->cue.start == cue.start &&
                    recorded.removal->cue.end == cue.end)
                    candidates.push_back(&recorded);
        // Content is tried only when no removal fits by id and times. Several removals may apply
        // to one line, and their positions are united in the set below.
        if (candidates.empty())
            if (const auto found = byContent.find(keyOf(cue, words)); found != byContent.end())
                for (const Recorded& recorded : found->second)
                    candidates.push_back(&recorded);

        std::set<std::int64_t> removed;
        const auto count = static_cast<std::int64_t>(words.size());
        // The word at a position must equal the recorded one. If a line was "a b c" and is now "a
        // x c", a removal of positions 1 and 2 takes out only "c".
        for (const Recorded* recorded : candidates)
            for (const std::int64_t index : recorded->removal->indices)
                if (index >= 0 && index < count &&
                    index < static_cast<std::int64_t>(recorded->words.size()) &&
                    recorded->words[index] == words[index])
                    removed.insert(index);
        if (removed.empty())
            return cue;

        std::vector<SubtitleWord> kept;
        // Maps each new position to its old one, so that typography follows its words: removing 1
        // of four words gives 0, 2, 3.
        SubtitleTypography::IndexMap oldPositions;
        for (std::int64_t index = 0; index < count; ++index) {
            if (removed.contains(index))
                continue;
            kept.push_back(words[index]);
            oldPositions.push_back(index);
        }
        if (kept.empty())
            return std::nullopt;

        SubtitleCue result = cue;
        QStringList texts;
        for (const SubtitleWord& word : kept)
            texts << word.text;
        result.text = texts.join(QLatin1Char(' '));
        result.words = CowVector<SubtitleWord>(std::move(kept));
        if (cue.typography)
            result.typography = cue.typography->remapping(oldPositions, cue.end - cue.start, 1, 0);
        // Without recognised words the kept ones came from displayWords, so storing them must not
        // make their times look recognised.
        if (!cue.hasRecognizedWords()) {
            result.wordTimingEstimated = true;
            result.wordTimingSource = std::nullopt;
        }
        return result;
    }

    std::map<QUuid, std::vector<Recorded>> byID;
    std::map<CueKey, std::vector<Recorded>> byContent;
};

} // namespace

double TranscriptMontageDeletion::duration() const {
    // Counts on the ranges being merged; overlapping ones would be added twice.
    double total = 0;
    for (const BaseTimelineRange& range : removedRanges)
        total += range.end - range.start;
    return total;
}

std::optional<SubtitleTrack>
TranscriptMontageDeletion::subtitlesBeforeEdit(const std::optional<SubtitleTrack>& track) const {
    if (!track || manualWordRemovals.empty())
        return track;
    return WordRemover(manualWordRemovals).track(*track);
}

} // namespace morvane
