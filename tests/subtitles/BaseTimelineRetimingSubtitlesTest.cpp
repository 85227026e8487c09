/*
 * Checks how subtitle tracks follow an edit of the base timeline and how several tracks merge into
 * one. Each retiming test cuts a shared 20 s timeline, passes a hand-built track and the resulting
 * edit to the retiming, and compares the cues, words and bounds with their places on the shortened
 * axis. The merge tests build one track from several over a given range, and the last test feeds
 * such a merged track back through a cut. Word-timing contexts are compared by clock identity,
 * computed from the timelines before and after the edit.
 */
#include "timeline/TimelineFixtures.h"

#include "subtitles/BaseTimelineRetimingSubtitles.h"
#include "timeline/ClockIdentity.h"

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;

namespace {

// One 20 s span, so the expected times follow from the cuts alone: with 3…5 removed, a time past 5
// moves 2 s earlier and 18 s remain.
const BaseTimeline twenty = timeline(20, {sourceSpan(1, 0, 20)});

// A context counts as belonging to a timeline only if its identity equals this value, so the tests
// derive it from the edit's own timelines instead of writing a literal.
QString clockOf(const BaseTimeline& t) {
    return TrackingReprojection::clockIdentity(t, t.sourceDuration);
}

SubtitleCue cue(int id, double start, double end, const QString& text,
                std::vector<SubtitleWord> words = {}) {
    SubtitleCue c;
    c.id = fixedID(id);
    c.start = start;
    c.end = end;
    c.text = text;
    // A cue given no words gets no timing source either, which makes it an untimed sentence for
    // the retiming.
    if (!words.empty()) {
        c.words = CowVector<SubtitleWord>(std::move(words));
        c.wordTimingSource = SubtitleWordTimingSource::gigaAMTokenFramesV1;
    }
    return c;
}

SubtitleTrack track(std::vector<SubtitleCue> cues) {
    // The track covers the whole shared timeline, so its new end shows the full length left after
    // a cut; tests that need narrower bounds set them afterwards.
    SubtitleTrack t;
    t.start = 0;
    t.end = 20;
    t.language = QStringLiteral("ru");
    t.cues = CowVector<SubtitleCue>(std::move(cues));
    return t;
}

TEST(BaseTimelineRetimingSubtitles, StraddlingCueSplitsByItsWords) {
    // The cut at 3…5 goes through the second word (2.5…4) and misses the third (5.5…7), so one cue
    // yields both a damaged and an intact piece.
    const auto edit = *twenty.removing(3, 5);
    const auto out = BaseTimelineRetiming::subtitles(
        track({cue(1, 1, 8, QStringLiteral("один два три"),
                   {{1, 2, QStringLiteral("один")},
                    {2.5, 4, QStringLiteral("два")},
                    {5.5, 7, QStringLiteral("три")}}),
               cue(2, 10, 12, QStringLiteral("Привет,  мир!"),
                   {{10, 11, QStringLiteral("Привет,")}, {11, 12, QStringLiteral("мир!")}})}),
        edit);
    ASSERT_TRUE(out);
    EXPECT_EQ(std::pair(out->start, out->end), std::pair(0.0, 18.0));
    ASSERT_EQ(out->cues.size(), 3u);
    const SubtitleCue& a = out->cues[0];
    const SubtitleCue& b = out->cues[1];
    const SubtitleCue& c = out->cues[2];
    // The cut word makes the first piece's times estimated; the second piece lost no part of a
    // kept word, so it keeps the measured times and their source.
    EXPECT_EQ(a.id, fixedID(1));
    EXPECT_EQ(a.text, QStringLiteral("один два"));
    EXPECT_EQ(a.words->vector(), (std::vector<SubtitleWord>{{1, 2, QStringLiteral("один")},
                                                            {2.5, 3, QStringLiteral("два")}}));
    EXPECT_EQ(a.wordTimingEstimated, true);
    EXPECT_FALSE(a.wordTimingSource);
    EXPECT_NE(b.id, fixedID(1));
    // The old 5…8 part of the cue, moved 2 s earlier.
    EXPECT_EQ(std::pair(b.start, b.end), std::pair(3.0, 6.0));
    EXPECT_EQ(b.text, QStringLiteral("три"));
    EXPECT_NE(b.wordTimingEstimated, true);
    EXPECT_EQ(b.wordTimingSource, SubtitleWordTimingSource::gigaAMTokenFramesV1);
    // An untouched cue keeps its text as written.
    EXPECT_EQ(c.id, fixedID(2));
    EXPECT_EQ(c.text, QStringLiteral("Привет,  мир!"));
    EXPECT_EQ(c.start, 8);
}

TEST(BaseTimelineRetimingSubtitles, PausePiecesDropAndUntimedSentencesStayWhole) {
    // Keeps 0…1.5, 3…4 and 6…20 of the old axis.
    const auto edit = *twenty.replacing(std::vector<BaseTimelineRange>{{0, 1.5}, {3, 4}, {6, 20}});
    // Both cues span 1…8 and so fall into three kept pieces: 1…1.5, 1.5…2.5 and 2.5…4.5 on the new
    // axis. The first cue has no word inside old 3…4, so its middle piece disappears, while the
    // cue without words repeats its full text in all three.
    const auto out = BaseTimelineRetiming::subtitles(
        track({cue(1, 1, 8, QStringLiteral("а б"),
                   {{1, 1.4, QStringLiteral("а")}, {6.5, 8, QStringLiteral("б")}}),
               cue(2, 1, 8, QStringLiteral("целая фраза"))}),
        edit);
    ASSERT_TRUE(out);
    std::vector<QString> texts;
    for (const SubtitleCue& c : out->cues)
        texts.push_back(c.text);
    // Sorted by start (stable): both cues' pieces at 1…1.5, the sentence alone at 1.5…2.5.
    EXPECT_EQ(texts, (std::vector<QString>{"а", "целая фраза", "целая фраза", "б", "целая фраза"}));

    // A track that survives without cues stays; one wholly removed goes.
    SubtitleTrack narrow = track({cue(3, 2, 2.5, QStringLiteral("x"))});
    const auto empty = BaseTimelineRetiming::subtitles(narrow, edit);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->cues.empty());
    // 1.6…2.9 lies entirely inside the removed gap 1.5…3, so nothing of the track's own range is
    // left. Above, only the cue fell into that gap.
    narrow.start = 1.6;
    narrow.end = 2.9;
    EXPECT_FALSE(BaseTimelineRetiming::subtitles(narrow, edit));
    EXPECT_FALSE(BaseTimelineRetiming::subtitles(std::nullopt, edit));
}

TEST(BaseTimelineRetimingSubtitles, WordTimingContextFollowsOnlyItsOwnClock) {
    const auto edit = *twenty.removing(3, 5);
    SubtitleTrack t = track({cue(1, 1, 2, QStringLiteral("x"))});
    // The context starts on the clock from before the edit, the one the track's times are measured
    // on; the result must carry the clock from after it, with the source identity unchanged.
    t.wordTimingContext = SubtitleWordTimingContext{QString(64, u'a'), clockOf(edit.before), 0};
    const auto matching = BaseTimelineRetiming::subtitles(t, edit);
    ASSERT_TRUE(matching && matching->wordTimingContext);
    EXPECT_EQ(matching->wordTimingContext->clockIdentity, clockOf(edit.after));
    EXPECT_EQ(matching->wordTimingContext->sourceIdentity, QString(64, u'a'));

    t.wordTimingContext->clockIdentity = QString(64, u'b');
    EXPECT_FALSE(BaseTimelineRetiming::subtitles(t, edit)->wordTimingContext);
    // The right clock is put back first, so the stream index alone is what loses the context here.
    t.wordTimingContext->clockIdentity = clockOf(edit.before);
    t.wordTimingContext->audioStreamIndex = 2;
    EXPECT_FALSE(BaseTimelineRetiming::subtitles(t, edit)->wordTimingContext);
}

TEST(BaseTimelineRetimingSubtitles, MergingNeedsCuesARangeAndOneContext) {
    const SubtitleWordTimingContext context{QString(64, u'a'), QString(64, u'c'), 0};
    SubtitleTrack first = track({cue(1, 1, 2, QStringLiteral("x"))});
    first.wordTimingContext = context;
    // Shares its cue id with the first track and starts earlier, which separates the order of the
    // tracks from the order of the cues.
    SubtitleTrack second = track({cue(1, 0.5, 3, QStringLiteral("y"))});
    second.wordTimingContext = context;
    second.burnIn = true;
    const SubtitleTrack none = track({});
    const std::vector<SubtitleTrack> tracks{first, none, second};

    const auto merged = BaseTimelineRetiming::mergedSubtitles(tracks, 0, 5);
    ASSERT_TRUE(merged);
    EXPECT_EQ(std::pair(merged->start, merged->end), std::pair(0.0, 5.0));
    EXPECT_TRUE(merged->burnIn);
    EXPECT_EQ(merged->wordTimingContext, context);
    // The track without cues leaves no entry among the pieces, and its missing context does not
    // cost the merged track the shared one.
    ASSERT_EQ(merged->timelineTracks->size(), 2u);
    ASSERT_EQ(merged->cues.size(), 2u);
    EXPECT_EQ(merged->cues[0].text, QStringLiteral("y"));
    // Ids are claimed in track order while cues are sorted by start: the cue at 0.5 comes first in
    // the list but second to the id, so it is the one renamed.
    EXPECT_NE(merged->cues[0].id, fixedID(1)); // the second use of the id
    EXPECT_EQ(merged->cues[1].id, fixedID(1));

    second.wordTimingContext->clockIdentity = QString(64, u'd');
    EXPECT_FALSE(
        BaseTimelineRetiming::mergedSubtitles(std::vector{first, second}, 0, 5)->wordTimingContext);
    // Equal contexts again, so the differing stream index of the track itself is the only reason
    // left to drop the context.
    second.wordTimingContext = context;
    second.audioStreamIndex = 1;
    EXPECT_FALSE(
        BaseTimelineRetiming::mergedSubtitles(std::vector{first, second}, 0, 5)->wordTimingContext);
    EXPECT_FALSE(BaseTimelineRetiming::mergedSubtitles(std::vector{none}, 0, 5));
    // A range of zero length gives no track even though the cues exist.
    EXPECT_FALSE(BaseTimelineRetiming::mergedSubtitles(tracks, 5, 5));
}

TEST(BaseTimelineRetimingSubtitles, AssembledTrackIsRetimedPieceByPiece) {
    const auto edit = *twenty.removing(3, 5);
    SubtitleTrack left = track({cue(1, 1, 2, QStringLiteral("x"))});
    left.start = 0;
    left.end = 4;
    SubtitleTrack right = track({cue(2, 6, 7, QStringLiteral("y"))});
    right.start = 4;
    right.end = 10;
    // The two pieces meet at 4, inside the cut 3…5, so each loses one second at the joint: 0…4
    // becomes 0…3 and 4…10 becomes 3…8.
    const auto assembled = BaseTimelineRetiming::mergedSubtitles(std::vector{left, right}, 0, 10);
    ASSERT_TRUE(assembled);
    const auto out = BaseTimelineRetiming::subtitles(assembled, edit);
    ASSERT_TRUE(out);
    EXPECT_EQ(std::pair(out->start, out->end), std::pair(0.0, 8.0));
    ASSERT_EQ(out->timelineTracks->size(), 2u);
    EXPECT_EQ(std::pair((*out->timelineTracks)[1].start, (*out->timelineTracks)[1].end),
              std::pair(3.0, 8.0));
    EXPECT_EQ(out->cues[1].start, 4);
}

} // namespace
