/*
 * Divides the export of fragments over an edited main track into pieces within which the played
 * source, the reframing plan and the subtitle track do not switch. plan intersects each fragment
 * with the timeline, adds black past its end, and hands every stretch to appendSplit, which cuts
 * it further and picks the plan and subtitles of each part. clipList derives file names from
 * positions in the complete list, so it needs the same unfiltered list, in the same order, that
 * the rendering used.
 */
#include "render/BaseTimelineExportPiece.h"

#include "core/MorvaneError.h"
#include "reframe/VerticalReframe.h"
#include "tools/FFmpegExporter.h"

#include <algorithm>

namespace morvane {

namespace {

// The sub-track of a subtitle document that applies at a time: the document itself without
// sub-tracks, else the first sub-track holding the time (itself resolved), else none.
std::optional<SubtitleTrack> subtitlesAt(const SubtitleTrack& track, double at) {
    if (!track.timelineTracks)
        return track;
    // Ranges are half-open: with tracks 0 to 5 and 5 to 9, time 5 picks the second. The first
    // match is final, even if its own sub-tracks then yield none.
    for (const SubtitleTrack& entry : *track.timelineTracks)
        if (entry.start <= at && at < entry.end)
            return subtitlesAt(entry, at);
    return std::nullopt;
}

// Appends the piece split at the inner boundaries of the fragment's timed plans and subtitle
// tracks, choosing each part's plan and subtitles just inside the part.
void appendSplit(const BaseTimelineExportPiece& piece, const ClipSegment& fragment,
                 std::vector<BaseTimelineExportPiece>& pieces) {
    std::vector<double> cuts{piece.start, piece.end};
    // The strict comparisons drop boundaries on or beyond the piece's ends, so no part can reach
    // outside the piece.
    const auto addInner = [&](double time) {
        if (piece.start < time && time < piece.end)
            cuts.push_back(time);
    };
    const bool timedPlans = fragment.verticalReframe && fragment.verticalReframe->timelinePlans;
    if (timedPlans)
        for (const TimedVerticalReframe& entry : *fragment.verticalReframe->timelinePlans) {
            addInner(entry.start);
            addInner(entry.end);
        }
    const bool timedSubtitles = fragment.subtitles && fragment.subtitles->timelineTracks;
    if (timedSubtitles)
        for (const SubtitleTrack& entry : *fragment.subtitles->timelineTracks) {
            addInner(entry.start);
            addInner(entry.end);
        }
    // Neighbouring entries share boundaries, and a repeated cut would make a part of zero length.
    // For a piece from 0 to 10 with plans 0 to 4 and 4 to 10 and a subtitle track 4 to 7, the cuts
    // reduce to 0, 4, 7, 10, giving three parts.
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const double a = cuts[i];
        const double b = cuts[i + 1];
        BaseTimelineExportPiece part = piece;
        part.start = a;
        part.end = b;
        // The source position advances with the display time: a piece starting at 10 that plays
        // from 30 gives its part starting at 12 a source start of 32.
        if (piece.sourceStart)
            part.sourceStart = *piece.sourceStart + (a - piece.start);
        // A time slightly past the cut avoids the question of which neighbour owns the boundary.
        // Taking half the length when that is smaller keeps it inside even a tiny part.
        const double at = a + std::min((b - a) * 0.5, 0.00000001);
        if (timedPlans)
            part.clip.verticalReframe = fragment.verticalReframe->resolved(at);
        // Must follow the choice of plan above, which would otherwise put a plan back on a black
        // part. effectPlan still holds the fragment's plan.
        if (part.isBlack())
            part.clip.verticalReframe = std::nullopt;
        // A time between sub-tracks yields none, so the part carries no subtitles.
        if (timedSubtitles)
            part.clip.subtitles = subtitlesAt(*fragment.subtitles, at);
        pieces.push_back(std::move(part));
    }
}

} // namespace

std::vector<BaseTimelineExportPiece>
BaseTimelineExportPiece::plan(const BaseTimeline& timeline, std::span<const ClipSegment> clips) {
    std::vector<BaseTimelineExportPiece> pieces;
    const double timelineEnd = timeline.duration();
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const ClipSegment& fragment = clips[i];
        BaseTimelineExportPiece base;
        base.clip = fragment;
        base.effectPlan = fragment.verticalReframe;
        base.clipIndex = i;
        for (const BaseTimelineSlice& slice :
             timeline.intersections(fragment.start, fragment.end)) {
            BaseTimelineExportPiece piece = base;
            piece.start = slice.displayStart;
            piece.end = slice.displayEnd;
            // Left unset for black slices, because isBlack tells them apart by the missing source
            // start alone.
            if (!slice.isBlack)
                piece.sourceStart = slice.sourceStart;
            piece.source = slice.source;
            appendSplit(piece, fragment, pieces);
        }
        if (fragment.end > timelineEnd) {
            BaseTimelineExportPiece piece = base;
            // With a timeline of 20, a fragment from 18 to 25 gets black from 20 to 25, and one
            // from 22 to 25 is black from its own start.
            piece.start = std::max(fragment.start, timelineEnd);
            piece.end = fragment.end;
            appendSplit(piece, fragment, pieces);
        }
        // Checked as the list grows, so that an absurd plan is refused without being built.
        if (pieces.size() > maximumCount)
            throw MorvaneError(MorvaneError::Case::invalidRange);
    }
    if (pieces.empty())
        throw MorvaneError(MorvaneError::Case::invalidRange);
    return pieces;
}

double BaseTimelineExportPiece::totalDuration(std::span<const BaseTimelineExportPiece> pieces) {
    double total = 0;
    for (const BaseTimelineExportPiece& piece : pieces)
        total += piece.end - piece.start;
    return total;
}

std::vector<ConcatList::Entry>
BaseTimelineExportPiece::clipList(std::span<const BaseTimelineExportPiece> pieces,
                                  std::size_t clipIndex) {
    std::vector<ConcatList::Entry> entries;
    // The number in the name counts over the whole list, not within the fragment: if the fragment
    // owns positions 3 and 4, its files are part-3.mkv and part-4.mkv.
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (pieces[i].clipIndex == clipIndex)
            entries.push_back({QStringLiteral("part-%1.mkv").arg(i),
                               FFmpegExporter::number(pieces[i].end - pieces[i].start)});
    return entries;
}

} // namespace morvane
