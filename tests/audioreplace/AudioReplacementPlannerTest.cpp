/*
 * Checks how recordings placed on a video's timeline become a plan: consecutive pieces that play
 * either a recording or the video's own sound, and the gaps that no recording fills. A table hands
 * lists of files and a length straight to AudioReplacementPlanner::make and compares duration,
 * pieces and gaps with values written out by hand. A second test goes through
 * AudioReplacementAnalysis, edits its files in place and reads the plan again, so it covers the
 * path a manual correction takes.
 */
#include "audioreplace/AudioReplacementPlanner.h"
#include "audioreplace/AudioReplacementAnalysis.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

namespace morvane {

// GoogleTest finds PrintTo through the namespace of its argument, so both overloads stand outside
// the unnamed namespace below, where that lookup would miss them. The id holds the source, start
// and end but not the offset, so without the offset two pieces that differ only there would print
// alike.
void PrintTo(const AudioReplacementPiece& piece, std::ostream* out) {
    *out << piece.id().toStdString() << " offset " << piece.sourceOffset;
}

void PrintTo(const AudioReplacementRange& range, std::ostream* out) {
    *out << "[" << range.id().toStdString() << "]";
}

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Fixed ids keep failure messages the same from run to run. Some rows list b before a, so a
// planner that ordered files by id would fail them.
const QUuid a = QUuid::fromString(QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001"));
const QUuid b = QUuid::fromString(QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002"));

// alignedStart is the video time at which the recording begins, negative if it began earlier,
// while active ranges count from the recording's own start. With alignedStart 4, the range {8, 15}
// of a 10 s recording is clipped to {8, 10} and lies at 12 to 14 s of the video.
AudioReplacementFile file(QUuid id, double alignedStart, double sourceDuration,
                          std::vector<AudioReplacementRange> active,
                          AudioReplacementMatch status = AudioReplacementMatch::matched) {
    AudioReplacementFile record;
    record.id = id;
    record.url =
        QUrl::fromLocalFile(QStringLiteral("/записи/") + id.toString() + QStringLiteral(".wav"));
    record.status = status;
    record.alignedStart = alignedStart;
    record.sourceDuration = sourceDuration;
    record.activeRanges = std::move(active);
    return record;
}

// The video's sound has no source id and plays at its own time, so its offset equals its start. A
// recording's offset is the piece's start minus alignedStart: a piece from 10 s of a file aligned
// at 2 s has offset 8.
AudioReplacementPiece own(double start, double end) {
    return {std::nullopt, start, end, start};
}

TEST(AudioReplacementPlanner, Table) {
    struct Case {
        const char* what;
        std::vector<AudioReplacementFile> files;
        double duration;
        AudioReplacementPlan plan;
    };
    // The quiet rows bracket the length of a pause: 0.5 s is still played by the recording, a full
    // second at the end becomes a gap. The quiet must lie inside a recording to be filled. With a
    // running to 10.5 s and b from 10.25 s, the quiet from 10 s goes to a; when a stops at 10 s
    // and b runs from 9.75 s, it goes to b at offset 10 − 9.75 = 0.25.
    const Case cases[] = {
        {"no usable length", {file(a, 0, 30, {{0, 30}})}, 0, {0, {}, {}}},
        {"negative length", {file(a, 0, 30, {{0, 30}})}, -4, {0, {}, {}}},
        {"infinite length", {file(a, 0, 30, {{0, 30}})}, infinity, {0, {}, {}}},
        {"length not a number", {file(a, 0, 30, {{0, 30}})}, nan, {0, {}, {}}},
        {"no files", {}, 30, {30, {own(0, 30)}, {{0, 30}}}},
        {"no usable file",
         {file(a, 0, 30, {{0, 30}}, AudioReplacementMatch::ambiguous), file(b, nan, 30, {{0, 30}}),
          file(b, 0, 0, {{0, 30}}), file(b, 1, 30, {{0, 30}}, AudioReplacementMatch::silent)},
         30,
         {30, {own(0, 30)}, {{0, 30}}}},
        {"a recording begun 2 s before the video",
         {file(a, -2, 60, {{0, 60}})},
         30,
         {30, {{a, 0, 30, 2}}, {}}},
        {"a recording begun 5 s after the video",
         {file(a, 5, 60, {{0, 60}})},
         30,
         {30, {own(0, 5), {a, 5, 30, 0}}, {{0, 5}}}},
        {"the earlier recording keeps its sound, the later fills its pause",
         {file(b, 2, 28, {{0, 28}}), file(a, 0, 30, {{0, 10}, {15, 30}})},
         30,
         {30, {{a, 0, 10, 0}, {b, 10, 15, 8}, {a, 15, 30, 15}}, {}}},
        {"equal starts: the first in the list wins",
         {file(b, 3, 10, {{0, 10}}), file(a, 3, 20, {{0, 20}})},
         30,
         {30, {own(0, 3), {b, 3, 13, 0}, {a, 13, 23, 10}, own(23, 30)}, {{0, 3}, {23, 30}}}},
        {"ranges outside the recording are clipped to it",
         {file(a, 4, 10, {{-3, 2}, {8, 15}})},
         30,
         {30,
          {own(0, 4), {a, 4, 6, 0}, own(6, 12), {a, 12, 14, 8}, own(14, 30)},
          {{0, 4}, {6, 12}, {14, 30}}}},
        {"a matched file without ranges adds nothing",
         {file(a, 0, 30, {}), file(b, 10, 5, {{0, 5}})},
         30,
         {30, {own(0, 10), {b, 10, 15, 0}, own(15, 30)}, {{0, 10}, {15, 30}}}},
        {"a sliver under 1e-7 s goes to the coverage that nearly holds it",
         {file(a, 0, 10, {{0, 5}}), file(b, 5.00000005, 10, {{0, 10}})},
         20,
         {20,
          {{a, 0, 5.00000005, 0}, {b, 5.00000005, 15.00000005, 0}, own(15.00000005, 20)},
          {{15.00000005, 20}}}},
        {"a recording past the end stops at the video's length",
         {file(a, 25, 60, {{0, 60}})},
         30,
         {30, {own(0, 25), {a, 25, 30, 0}}, {{0, 25}}}},
        // Quiet moments shorter than a pause are played by a recording that holds them; a
        // longer quiet, or a stretch no recording holds, stays a gap however short.
        {"quiet last moments of a recording that ends with the video",
         {file(a, 0, 30, {{0, 29.96}})},
         30,
         {30, {{a, 0, 30, 0}}, {}}},
        {"quiet last moments of a recording that goes on past the video",
         {file(a, -1, 40, {{0, 30.5}})},
         30,
         {30, {{a, 0, 30, 1}}, {}}},
        {"quiet first moments", {file(a, 0, 30, {{0.5, 30}})}, 30, {30, {{a, 0, 30, 0}}, {}}},
        {"a quiet second at the end is a gap",
         {file(a, 0, 31, {{0, 29}})},
         30,
         {30, {{a, 0, 29, 0}, own(29, 30)}, {{29, 30}}}},
        {"a recording that ends 40 ms before the video",
         {file(a, 0, 29.96, {{0, 29.96}})},
         30,
         {30, {{a, 0, 29.96, 0}, own(29.96, 30)}, {{29.96, 30}}}},
        {"a short quiet between two recordings goes to the first that holds it",
         {file(a, 0, 10.5, {{0, 10}}), file(b, 10.25, 19.75, {{0, 19.75}})},
         30,
         {30, {{a, 0, 10.25, 0}, {b, 10.25, 30, 0}}, {}}},
        {"or to the later one when only it holds it",
         {file(a, 0, 10, {{0, 10}}), file(b, 9.75, 20.25, {{0.5, 20.25}})},
         30,
         {30, {{a, 0, 10, 0}, {b, 10, 30, 0.25}}, {}}},
    };
    for (const Case& c : cases) {
        const AudioReplacementPlan plan = AudioReplacementPlanner::make(c.files, c.duration);
        // Rows with an unusable length expect 0, not the length given; a NaN here would fail even
        // against an equal NaN.
        EXPECT_EQ(plan.duration, c.plan.duration) << c.what;
        EXPECT_EQ(plan.pieces, c.plan.pieces) << c.what;
        EXPECT_EQ(plan.gaps, c.plan.gaps) << c.what;
    }
}

TEST(AudioReplacementPlanner, APositionChangedByHandMovesThePiecesOnTheNextRead) {
    AudioReplacementAnalysis analysis;
    analysis.duration = 30;
    // By its position b would cover 0 to 10 s, but as an ambiguous file it is left out, so the
    // first 5 s stay with the video.
    analysis.files = {file(a, 5, 10, {{0, 10}}),
                      file(b, 0, 10, {{0, 10}}, AudioReplacementMatch::ambiguous)};
    // Two reads with no edit between them must agree, so the difference seen later comes from the
    // edit alone.
    EXPECT_EQ(analysis.plan(), analysis.plan());
    EXPECT_EQ(analysis.plan().pieces,
              (std::vector<AudioReplacementPiece>{own(0, 5), {a, 5, 15, 0}, own(15, 30)}));

    // Nothing is called to refresh the plan after these edits. b now begins at −4 s, so its 10 s
    // end at 6 s and its piece starts 4 s into the recording; it comes first in the plan although
    // it is second in the list.
    analysis.files[0].alignedStart = 12;
    analysis.files[1].status = AudioReplacementMatch::matched;
    analysis.files[1].alignedStart = -4;
    const AudioReplacementPlan moved = analysis.plan();
    EXPECT_EQ(moved.pieces, (std::vector<AudioReplacementPiece>{
                                {b, 0, 6, 4}, own(6, 12), {a, 12, 22, 0}, own(22, 30)}));
    EXPECT_EQ(moved.gaps, (std::vector<AudioReplacementRange>{{6, 12}, {22, 30}}));
    // Gaps of 6 s and 8 s leave 16 of 30 s. That quotient has no exact binary form, so the
    // comparison allows for rounding.
    EXPECT_DOUBLE_EQ(moved.coverage(), 16.0 / 30);
    EXPECT_TRUE(moved.hasReplacement());
}

} // namespace
} // namespace morvane
