/*
 * Checks how subtitle tracks are rewritten ahead of a montage cut when words were picked by hand.
 * Each recorded removal pairs a line with the indices of the words to drop, and
 * subtitlesBeforeEdit looks for that line in the track and in its nested tracks. The times of what
 * remains stay as they were before the cut.
 */
#include "transcript/TranscriptMontageDeletion.h"

#include "TranscriptTrackFixture.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::timedCue;
using test::timedTrack;
using Removal = TranscriptMontageDeletion::ManualWordRemoval;

// Builds a deletion around a fixed cut of 1–2 s from a 20 s timeline, so the tests differ just in
// the removals. The ranges and counts are constants and are not derived from `removals`.
TranscriptMontageDeletion withRemovals(std::vector<Removal> removals) {
    const BaseTimeline timeline = BaseTimeline::identity(20);
    return {.edit = *timeline.removing(1, 2),
            .removedRanges = {{1, 2}},
            .removedWordCount = 1,
            .removedPauseCount = 0,
            .manualWordRemovals = std::move(removals)};
}

class SubtitlesThroughCut : public ::testing::Test {
protected:
    SubtitleCue three = timedCue({{QStringLiteral("один"), 1.0, 1.4},
                                  {QStringLiteral("два"), 1.4, 1.8},
                                  {QStringLiteral("три"), 1.8, 2.2}});
    SubtitleCue next = timedCue({{QStringLiteral("дальше"), 3.0, 3.5}});
    SubtitleTrack track = timedTrack({three, next}, 0, 10);
};

TEST_F(SubtitlesThroughCut, ACutByWordTimingsLeavesEveryTrackAsItIs) {
    // With no manual removals even the words inside the cut 1–2 s stay: the track comes back
    // equal, and no track gives no track.
    const TranscriptMontageDeletion deletion = withRemovals({});
    EXPECT_EQ(deletion.subtitlesBeforeEdit(track), track);
    EXPECT_EQ(deletion.subtitlesBeforeEdit(std::nullopt), std::nullopt);
}

TEST_F(SubtitlesThroughCut, TheSelectedWordsLeaveTheirLineWhichKeepsItsIdAndSpan) {
    const std::optional<SubtitleTrack> result =
        withRemovals({{three, {1}}}).subtitlesBeforeEdit(track);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->cues.size(), 2u);
    const SubtitleCue& cue = result->cues[0];
    EXPECT_EQ(cue.id, three.id);
    EXPECT_EQ(cue.start, three.start);
    EXPECT_EQ(cue.end, three.end);
    EXPECT_EQ(cue.text, QStringLiteral("один три"));
    ASSERT_TRUE(cue.words);
    EXPECT_EQ(cue.words->size(), 2u);
    // Index 1 is now "три", still at 1.8: closing up the text does not move the word's measured
    // time.
    EXPECT_EQ((*cue.words)[1].start, 1.8);
    EXPECT_EQ(cue.wordTimingSource, three.wordTimingSource);
    EXPECT_EQ(result->cues[1], next);
    EXPECT_TRUE(result->isValid());
}

TEST_F(SubtitlesThroughCut, ALineLosingAllItsWordsGoesAndSoDoesASubTrackLeftEmpty) {
    SubtitleTrack nested = track;
    SubtitleTrack onlyThree = timedTrack({three}, 0, 5);
    SubtitleTrack onlyNext = timedTrack({next}, 0, 5);
    // One nested track holds just the recorded line and the other just the line after it, so the
    // first ends up empty and is dropped while the second stays.
    nested.timelineTracks = CowVector<SubtitleTrack>({onlyThree, onlyNext});

    const std::optional<SubtitleTrack> result =
        withRemovals({{three, {0, 1, 2}}}).subtitlesBeforeEdit(nested);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->cues.vector(), std::vector<SubtitleCue>{next});
    ASSERT_TRUE(result->timelineTracks);
    EXPECT_EQ(result->timelineTracks->vector(), std::vector<SubtitleTrack>{onlyNext});
}

TEST_F(SubtitlesThroughCut, OnlyTheRecordedLineAsItWasIsChanged) {
    // A fragment's copy re-timed since the cut keeps all its words.
    SubtitleCue shifted = three;
    // The line moves to 1.5–2.7 while its words keep their times, and that difference in span is
    // enough for it not to match.
    shifted.start += 0.5;
    shifted.end += 0.5;
    // A word changed since the cut was prepared is not removed.
    SubtitleCue retyped = three;
    std::vector<SubtitleWord> words = three.words->vector();
    words[1].text = QStringLiteral("иначе");
    retyped.words = CowVector<SubtitleWord>(words);
    retyped.text = QStringLiteral("один иначе три");
    // A copy with a new id but the same times and words is recognised by its content.
    SubtitleCue copy = three;
    copy.id = QUuid::createUuid();

    const TranscriptMontageDeletion deletion = withRemovals({{three, {1}}});
    EXPECT_EQ(deletion.subtitlesBeforeEdit(timedTrack({shifted}, 0, 10))->cues[0], shifted);
    EXPECT_EQ(deletion.subtitlesBeforeEdit(timedTrack({retyped}, 0, 10))->cues[0], retyped);
    EXPECT_EQ(deletion.subtitlesBeforeEdit(timedTrack({copy}, 0, 10))->cues[0].text,
              QStringLiteral("один три"));
}

TEST_F(SubtitlesThroughCut, EstimatedWordsStayEstimatedAndTypographyStaysOnItsWords) {
    // No words are stored here, so their times have to be estimated from the line itself.
    SubtitleCue estimated;
    estimated.start = 1.0;
    estimated.end = 2.0;
    estimated.text = QStringLiteral("альфа бета гамма");
    estimated.typography = SubtitleTypography::assembly(3);
    const std::vector<SubtitleBlock> blocks = estimated.typography->blocks.vector();
    ASSERT_EQ(blocks.size(), 3u);

    const std::optional<SubtitleTrack> result =
        withRemovals({{estimated, {1}}}).subtitlesBeforeEdit(timedTrack({estimated}, 0, 10));
    ASSERT_TRUE(result);
    const SubtitleCue& cue = result->cues[0];
    EXPECT_EQ(cue.text, QStringLiteral("альфа гамма"));
    ASSERT_TRUE(cue.words);
    EXPECT_EQ(cue.words->size(), 2u);
    EXPECT_EQ(cue.wordTimingEstimated, true);
    EXPECT_FALSE(cue.wordTimingSource);
    ASSERT_TRUE(cue.typography);
    ASSERT_EQ(cue.typography->blocks.size(), 2u);
    EXPECT_EQ(cue.typography->blocks[0].id, blocks[0].id);
    EXPECT_EQ(cue.typography->blocks[1].id, blocks[2].id);
    // "гамма" was word 2 and is word 1 now, so its block's range moves down to {1, 2}, with the
    // end excluded.
    EXPECT_EQ(cue.typography->blocks[1].words, (SubtitleBlock::WordRange{1, 2}));
    EXPECT_TRUE(result->isValid());
}

} // namespace
} // namespace morvane
