/*
 * Carries subtitle tracks through an edit of the base timeline and joins several tracks into one.
 * subtitles() asks for the mapped pieces of each cue and lets retimedCue() derive one new cue per
 * piece, with keptWords() cutting the words to it. A track made of component tracks goes through
 * the same function component by component, and mergedSubtitles() then joins the parts. Both
 * public functions give cues ordered by start, with repeated ids replaced.
 */
#include "subtitles/BaseTimelineRetimingSubtitles.h"

#include "timeline/BaseTimelineRetimingPieces.h"
#include "timeline/ClockIdentity.h"
#include "tracking/BaseTimelineRetimingBlur.h"

#include <QSet>
#include <QStringList>

#include <algorithm>

namespace morvane::BaseTimelineRetiming {

namespace {

// The identity before and after the edit must be formed in the same way, or retimedContext() could
// not compare a stored one with it.
QString clockOf(const BaseTimeline& timeline) {
    return TrackingReprojection::clockIdentity(timeline, timeline.sourceDuration);
}

template <class T> void sortByStart(std::vector<T>& list) {
    // The sort is stable, so cues or tracks with equal starts keep their earlier order.
    std::stable_sort(list.begin(), list.end(),
                     [](const T& a, const T& b) { return a.start < b.start; });
}

// Words cut to a piece and moved with it; `clipped` tells whether a kept word lost a part.
struct KeptWords {
    std::vector<SubtitleWord> words;
    bool clipped = false;
    // Turns false once a word is dropped entirely; a word that is merely shortened leaves it true.
    bool all = true;

    QString text() const {
        QStringList texts;
        for (const SubtitleWord& word : words)
            texts << word.text;
        // Single spaces join the words, so any other spacing of the original text is lost.
        return texts.join(u' ');
    }
};

KeptWords keptWords(const CowVector<SubtitleWord>& words, const BaseTimelineTimeMap& m) {
    KeptWords kept;
    for (const SubtitleWord& word : words) {
        // For a piece covering old 2–5 with an offset of 8, a word at 4.5–5.4 is cut to 4.5–5 and
        // stored as 12.5–13.
        const double lo = std::max(word.start, m.oldStart);
        const double hi = std::min(word.end, m.oldEnd);
        // The negated test also drops words that only touch the piece, have no length or have a
        // NaN time.
        if (!(lo < hi)) {
            kept.all = false;
            continue;
        }
        kept.clipped = kept.clipped || lo != word.start || hi != word.end;
        kept.words.push_back({lo + m.offset(), hi + m.offset(), word.text});
    }
    return kept;
}

// Replaces both words and text, and marks the timing as estimated. When no word is left the text
// becomes empty, which makes subtitles() drop the cue.
void takeEstimated(SubtitleCue& cue, const KeptWords& kept) {
    cue.words = CowVector<SubtitleWord>(kept.words);
    cue.text = kept.text();
    cue.wordTimingEstimated = true;
    cue.wordTimingSource.reset();
}

SubtitleCue retimedCue(const SubtitleCue& q, const BaseTimelineTimeMap& m,
                       const SubtitleTrack& track, const BaseTimelineEdit& edit,
                       QSet<QUuid>& used) {
    SubtitleCue cue = q;
    // A cue divided into several pieces keeps its id on the first one; the others get new ids.
    if (used.contains(q.id))
        cue.id = QUuid::createUuid();
    else
        used.insert(q.id);
    cue.start = m.newStart;
    cue.end = m.newEnd;

    // Recognised words keep their measured times, while the branches below end in estimated
    // timing. A cue that matches no branch, having neither words nor typography outside word mode,
    // keeps its whole text on each piece.
    if (q.hasRecognizedWords() && q.wordsAreValid()) {
        const KeptWords kept = keptWords(*q.words, m);
        cue.words = CowVector<SubtitleWord>(kept.words);
        // While no word is dropped, the original text stays, along with its spacing.
        if (!kept.all)
            cue.text = kept.text();
        // A shortened word no longer has its recognised bounds, so the timing of the whole cue
        // counts as estimated.
        if (kept.clipped) {
            cue.wordTimingEstimated = true;
            cue.wordTimingSource.reset();
        }
    } else if (track.style.displayMode == SubtitleDisplayMode::word || q.typography) {
        // Word blocks refer to display-word indices, so the cue has to store the display words
        // that remain.
        takeEstimated(cue, keptWords(q.displayWords(), m));
    } else if (q.words) {
        takeEstimated(cue, keptWords(*q.words, m));
    }

    if (q.typography) {
        // Lists the old index of each remaining display word, by the same overlap test as
        // keptWords(). If words 0 and 3 of four fall outside the piece, the list is {1, 2}, and
        // old word 1 becomes word 0.
        SubtitleTypography::IndexMap indices;
        const CowVector<SubtitleWord> display = q.displayWords();
        for (std::size_t i = 0; i < display.size(); ++i)
            if (std::max(display[i].start, m.oldStart) < std::min(display[i].end, m.oldEnd))
                indices.push_back(static_cast<std::int64_t>(i));
        // The last argument is how far into the old cue the piece begins: 2 for a cue from 10 and
        // a piece from old 12.
        cue.typography =
            q.typography->remapping(indices, m.newEnd - m.newStart, 1.0, m.oldStart - q.start);
        if (cue.typography && cue.typography->foreground) {
            // The foreground region is re-timed like a blur region, with the edit narrowed to this
            // piece. If nothing of it is left, the foreground goes but the rest of the typography
            // stays.
            const auto region =
                blurRegions({cue.typography->foreground->region}, pieceEdit(edit, m));
            if (region.empty())
                cue.typography->removeForeground();
            else
                cue.typography->foreground->region = region.front();
        }
    }
    return cue;
}

std::optional<SubtitleWordTimingContext> retimedContext(const SubtitleTrack& track,
                                                        const BaseTimelineEdit& edit) {
    const auto& context = track.wordTimingContext;
    // The context must belong to the track's own audio stream and to the timeline before the edit;
    // otherwise its times would be attached to the wrong clock.
    if (!context || !context->isValid() || context->audioStreamIndex != track.audioStreamIndex ||
        context->clockIdentity != clockOf(edit.before))
        return std::nullopt;
    SubtitleWordTimingContext kept = *context;
    kept.clockIdentity = clockOf(edit.after);
    return kept;
}

} // namespace

std::optional<SubtitleTrack> subtitles(const std::optional<SubtitleTrack>& track,
                                       const BaseTimelineEdit& edit) {
    if (!track)
        return std::nullopt;
    if (track->timelineTracks) {
        std::vector<SubtitleTrack> parts;
        // Each recursion sees an edit narrowed to one piece, so a component divided by the edit
        // gives several separate parts.
        for (const SubtitleTrack& component : *track->timelineTracks)
            for (const BaseTimelineTimeMap& piece :
                 mappedPieces(edit, component.start, component.end))
                if (auto part = subtitles(component, pieceEdit(edit, piece)))
                    parts.push_back(std::move(*part));
        if (parts.empty())
            return std::nullopt;
        // Needed before the merge: the outer parts give the range, and the first part with cues
        // gives the settings.
        sortByStart(parts);
        return mergedSubtitles(parts, parts.front().start, parts.back().end);
    }

    const std::vector<BaseTimelineTimeMap> pieces = mappedPieces(edit, track->start, track->end);
    if (pieces.empty())
        return std::nullopt;
    SubtitleTrack result = *track;
    result.wordTimingContext = retimedContext(*track, edit);
    // Relies on the pieces coming in time order.
    result.start = pieces.front().newStart;
    result.end = pieces.back().newEnd;
    // Shared by all cues of the track, so ids stay unique across cues as well as across the pieces
    // of one.
    QSet<QUuid> used;
    std::vector<SubtitleCue> cues;
    for (const SubtitleCue& cue : track->cues)
        for (const BaseTimelineTimeMap& piece : mappedPieces(edit, cue.start, cue.end)) {
            SubtitleCue derived = retimedCue(cue, piece, *track, edit, used);
            // Text is empty here when no word of the cue falls into the piece. A track that loses
            // all its cues this way is still returned, with an empty list.
            if (!derived.text.isEmpty())
                cues.push_back(std::move(derived));
        }
    sortByStart(cues);
    result.cues = CowVector<SubtitleCue>(std::move(cues));
    return result;
}

std::optional<SubtitleTrack> mergedSubtitles(std::span<const SubtitleTrack> tracks, double start,
                                             double end) {
    std::vector<SubtitleTrack> kept;
    const auto keep = [&kept](const SubtitleTrack& track) {
        if (!track.cues.empty())
            kept.push_back(track);
    };
    for (const SubtitleTrack& track : tracks) {
        // An assembled track contributes its components instead of itself, so it is not nested in
        // the result.
        if (track.timelineTracks)
            std::for_each(track.timelineTracks->begin(), track.timelineTracks->end(), keep);
        else
            keep(track);
    }
    if (kept.empty() || !(start < end))
        return std::nullopt;

    SubtitleTrack result = kept.front();
    result.start = start;
    result.end = end;
    result.burnIn = std::any_of(kept.begin(), kept.end(), [](const auto& t) { return t.burnIn; });
    const auto& context = result.wordTimingContext;
    // `context` refers into `result`, so the comparison must be finished before the reset below.
    const bool agreed = context && context->isValid() &&
                        std::all_of(kept.begin(), kept.end(), [&](const SubtitleTrack& t) {
                            return t.wordTimingContext == context &&
                                   t.audioStreamIndex == context->audioStreamIndex;
                        });
    if (!agreed)
        result.wordTimingContext.reset();

    // Ids are replaced only in the joined list; the component tracks stored below keep theirs, so
    // a cue may have different ids in the two places.
    QSet<QUuid> used;
    std::vector<SubtitleCue> cues;
    for (const SubtitleTrack& track : kept)
        for (const SubtitleCue& cue : track.cues) {
            SubtitleCue copy = cue;
            if (used.contains(copy.id))
                copy.id = QUuid::createUuid();
            used.insert(copy.id);
            cues.push_back(std::move(copy));
        }
    sortByStart(cues);
    result.cues = CowVector<SubtitleCue>(std::move(cues));
    // Moves `kept` away, so this must follow the loop that reads its cues.
    result.timelineTracks = CowVector<SubtitleTrack>(std::move(kept));
    return result;
}

} // namespace morvane::BaseTimelineRetiming
