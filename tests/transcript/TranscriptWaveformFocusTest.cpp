/*
 * Checks the waveform view for adjusting a suggested cut. A focus takes the selected words of a
 * document and gives the suggested range, the words overlapping it and the window to show. The
 * geometry functions then move the boundaries of a range, map positions to times and zoom, within
 * limits that the focus or the caller gives. The context joins source, clock, audio stream and
 * window into a cache key, so that different windows or edits get different keys.
 */
#include "transcript/TranscriptWaveformFocus.h"
#include "transcript/TranscriptWaveformContext.h"
#include "transcript/TranscriptWaveformGeometry.h"

#include "TranscriptTrackFixture.h"
#include "timeline/ClockIdentity.h"
#include "transcript/TranscriptMontageError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morvane {
namespace {

using test::timedCue;
using test::timedTrack;
using test::wordID;
using Geometry = TranscriptWaveformGeometry::Handle;
using Ranges = std::vector<BaseTimelineRange>;

// Compares with a tolerance of 1e-9 s, since results such as 6.5 - 0.001 are not exact in doubles.
void expectRange(const BaseTimelineRange& actual, const BaseTimelineRange& expected,
                 const std::string& what) {
    EXPECT_NEAR(actual.start, expected.start, 1e-9) << what;
    EXPECT_NEAR(actual.end, expected.end, 1e-9) << what;
}

// "раз" 5.0–5.5, the selected "два" 6.0–6.5, and a third word placed by each case.
TEST(TranscriptWaveformFocus, UnselectedWordsReachingIntoTheSuggestionWidenTheWindow) {
    struct Case {
        const char* what;
        std::vector<test::TimedWord> after;
        Ranges overlapping;
        BaseTimelineRange window;
    };
    // The window is the run of overlapping words plus 1 s on each side. With no overlap that is
    // 6.0 - 1 = 5.0 and 6.5 + 1 = 7.5; a word reaching from 6.499 to 7.0 moves the end to 8.0. In
    // the last case the word from 6.9 misses the suggestion but overlaps the word before it, so
    // the run goes on to 7.5 and the window to 8.5.
    const Case cases[] = {
        {"no unselected word overlaps: the suggestion ± 1 s",
         {{QStringLiteral("три"), 7.2, 7.6}},
         {},
         {5.0, 7.5}},
        {"a word starting exactly at the suggestion's end neither widens nor lists",
         {{QStringLiteral("три"), 6.5, 7.0}},
         {},
         {5.0, 7.5}},
        {"a 1 ms overlap widens to the word's end and lists it",
         {{QStringLiteral("три"), 6.499, 7.0}},
         {{6.499, 7.0}},
         {5.0, 8.0}},
        {"two overlapping words of which only the first touches form one run",
         {{QStringLiteral("три"), 6.4, 7.0}, {QStringLiteral("четыре"), 6.9, 7.5}},
         {{6.4, 7.0}, {6.9, 7.5}},
         {5.0, 8.5}},
    };
    for (const Case& c : cases) {
        std::vector<test::TimedWord> words{{QStringLiteral("раз"), 5.0, 5.5},
                                           {QStringLiteral("два"), 6.0, 6.5}};
        words.insert(words.end(), c.after.begin(), c.after.end());
        const SubtitleCue cue = timedCue(words);
        const TranscriptMontageDocument document(timedTrack({cue}, 0, 20), 0, 20,
                                                 QUuid::createUuid());
        const TranscriptWaveformFocus focus(document, {wordID(cue, 1)});
        EXPECT_EQ(focus.selected, (BaseTimelineRange{6.0, 6.5})) << c.what;
        EXPECT_EQ(focus.selectedWords, (Ranges{{6.0, 6.5}})) << c.what;
        EXPECT_EQ(focus.overlappingWords, c.overlapping) << c.what;
        expectRange(focus.window, c.window, c.what);
    }
}

TEST(TranscriptWaveformFocus, TheWindowStopsAtTheDocumentAndRefusalsPassOn) {
    const SubtitleCue cue = timedCue({{QStringLiteral("раз"), 0.4, 0.9},
                                      {QStringLiteral("два"), 1.0, 1.6},
                                      {QStringLiteral("три"), 2.0, 2.5}});
    const TranscriptMontageDocument document(timedTrack({cue}, 0.2, 2.8), 0.2, 2.8,
                                             QUuid::createUuid());
    const TranscriptWaveformFocus focus(document, {wordID(cue, 0), wordID(cue, 1)});
    EXPECT_EQ(focus.selected, (BaseTimelineRange{0.4, 1.6}));
    EXPECT_EQ(focus.selectedWords, (Ranges{{0.4, 0.9}, {1.0, 1.6}}));
    // 0.4 - 1 would be -0.6, before the document's start at 0.2, so the window starts there; 1.6 +
    // 1 = 2.6 still lies inside 2.8.
    expectRange(focus.window, {0.2, 2.6}, "cut to IN");

    // Words 0 and 2 leave word 1 between them unselected, so they form no single range to suggest.
    EXPECT_THROW(TranscriptWaveformFocus(document, {wordID(cue, 0), wordID(cue, 2)}),
                 TranscriptMontageError);
}

TEST(TranscriptWaveformFocus, ClampingKeepsTheRangeReachingIntoTheSuggestion) {
    TranscriptWaveformFocus focus;
    focus.selected = {6.0, 6.5};
    focus.window = {5.0, 7.5};
    struct Case {
        const char* what;
        BaseTimelineRange selected;
        BaseTimelineRange range;
        BaseTimelineRange clamped;
    };
    // The result has to overlap the suggestion by 1 ms, or by half of a suggestion that is itself
    // 1 ms long. So 6.8 becomes 6.5 - 0.001 = 6.499, and with the 1 ms suggestion the start
    // becomes 6.0009 - 0.0005 = 6.0004. This outranks the window: in the last case the end goes to
    // 7.6 + 0.001 = 7.601 though the window ends at 7.5.
    const Case cases[] = {
        {"inside: unchanged", {6.0, 6.5}, {5.5, 7.0}, {5.5, 7.0}},
        {"past the window on both sides", {6.0, 6.5}, {4.0, 9.0}, {5.0, 7.5}},
        {"wholly after the suggestion: the start is pulled in",
         {6.0, 6.5},
         {6.8, 7.0},
         {6.499, 7.0}},
        {"wholly before it: the end is pushed in", {6.0, 6.5}, {5.2, 5.4}, {5.2, 6.001}},
        {"a 1 ms suggestion keeps half of it", {6.0, 6.001}, {6.0008, 6.0009}, {6.0004, 6.0009}},
        {"the reach into the suggestion wins over the window's end",
         {7.6, 7.9},
         {7.0, 7.2},
         {7.0, 7.601}},
    };
    for (const Case& c : cases) {
        focus.selected = c.selected;
        expectRange(focus.clamped(c.range), c.clamped, c.what);
    }
}

TEST(TranscriptWaveformGeometry, MovingABoundaryStopsAtTheSuggestionAndTheOtherBoundary) {
    TranscriptWaveformFocus focus;
    focus.selected = {6.0, 6.5};
    focus.window = {5.0, 7.5};
    struct Case {
        const char* what;
        Geometry handle;
        double time;
        BaseTimelineRange range;
        BaseTimelineRange moved;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // The lowest place for the end is 1 ms after the larger of selected.start and the range's own
    // start: 6.0 + 0.001 when the range starts at 5.5, but 6.2 + 0.001 when it starts at 6.2. A
    // time that is not finite leaves the range as it is, without pulling it into the window.
    const Case cases[] = {
        {"start after selected.end stops 1 ms before it",
         Geometry::start,
         6.8,
         {6.0, 7.0},
         {6.499, 7.0}},
        {"start before the window stops at it", Geometry::start, 2.0, {6.0, 7.0}, {5.0, 7.0}},
        {"start just inside", Geometry::start, 5.25, {6.0, 7.0}, {5.25, 7.0}},
        {"end before the window: selected.start + 1 ms",
         Geometry::end,
         3.0,
         {5.5, 6.2},
         {5.5, 6.001}},
        {"end before the window: start + 1 ms when larger",
         Geometry::end,
         3.0,
         {6.2, 6.4},
         {6.2, 6.201}},
        {"end past the window stops at it", Geometry::end, 9.0, {6.2, 6.4}, {6.2, 7.5}},
        {"a NaN time keeps even a range outside the window",
         Geometry::end,
         nan,
         {1.0, 2.0},
         {1.0, 2.0}},
        {"an infinite time too", Geometry::start, -infinity, {1.0, 2.0}, {1.0, 2.0}},
    };
    for (const Case& c : cases)
        expectRange(TranscriptWaveformGeometry::moving(c.handle, c.time, c.range, focus), c.moved,
                    c.what);
}

TEST(TranscriptWaveformGeometry, PositionsMapIntoTheViewport) {
    const BaseTimelineRange viewport{10, 20};
    struct Case {
        double x;
        double width;
        double time;
    };
    // Time grows linearly across the width: 25 of 100 in 10–20 gives 12.5. Positions outside are
    // held at the ends, and a NaN position or a width of zero or less gives the viewport's start.
    const Case cases[] = {
        {-5, 100, 10}, {150, 100, 20}, {25, 100, 12.5},
        {25, 0, 10},   {25, -3, 10},   {std::numeric_limits<double>::quiet_NaN(), 100, 10},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(TranscriptWaveformGeometry::time(c.x, c.width, viewport), c.time)
            << c.x << " of " << c.width;
    EXPECT_EQ(TranscriptWaveformGeometry::time(25, 100, {5, 5}), 5) << "invalid viewport";
}

TEST(TranscriptWaveformGeometry, ZoomingKeepsTheMarkedRangeAndStaysInside) {
    using TranscriptWaveformGeometry::zoomed;
    const BaseTimelineRange within{0, 10};
    const BaseTimelineRange around{4.0, 4.3};
    // The new viewport is centred on the middle of the marked range, here 4.15, and half of 1 s
    // gives 3.9–4.4.
    const BaseTimelineRange second = zoomed({3.65, 4.65}, around, within, 0.5);
    expectRange(second, {3.9, 4.4}, "1 s → 0.5 s");
    // Half of 0.5 s would be 0.25 s, less than the marked 0.3 s, so the length stops at 0.3 + 0.04
    // = 0.34 s.
    const BaseTimelineRange third = zoomed(second, around, within, 0.5);
    expectRange(third, {3.98, 4.32}, "0.5 s → the range plus 40 ms");
    expectRange(zoomed(third, around, within, 2), {3.81, 4.49}, "zooming out doubles");
    expectRange(zoomed(within, around, within, 2), within, "never more than the window");
    // Centring 1 s on 9.9 would end at 10.4; the viewport is shifted back to 9–10 and keeps its
    // length.
    expectRange(zoomed({8, 10}, {9.8, 10}, within, 0.5), {9, 10}, "never past its end");
    expectRange(zoomed({0, 1}, {0.0, 0.001}, {0, 0.03}, 0.5), {0, 0.03},
                "a window shorter than 50 ms is shown whole");
    // The marked 1 ms plus 40 ms is under the 50 ms minimum, so 25 ms go on each side of 0.5005.
    expectRange(zoomed({0, 1}, {0.5, 0.501}, within, 0.01), {0.4755, 0.5255}, "at least 50 ms");
    expectRange(zoomed({2, 3}, around, within, 0), {2, 3}, "a factor of 0 changes nothing");
    expectRange(zoomed({3, 2}, around, within, 0.5), {3, 2}, "nor does an invalid viewport");
}

TEST(TranscriptWaveformContext, TheCacheKeyNamesSourceClockStreamAndWindow) {
    const BaseTimeline identity = BaseTimeline::identity(20);
    const QString source(64, QLatin1Char('b'));
    const TranscriptWaveformContext context(QStringLiteral("/media/видео.mp4"), source, identity, 1,
                                            {2, 2.5});
    EXPECT_EQ(context.cacheKey(), source + u'|' +
                                      TrackingReprojection::clockIdentity(identity, 20) +
                                      QStringLiteral("|1|2.0|2.5"));
    const TranscriptWaveformContext thirds(QStringLiteral("/media/видео.mp4"), source, identity, 0,
                                           {0.1, 1.0 / 3});
    EXPECT_TRUE(thirds.cacheKey().endsWith(QStringLiteral("|0|0.1|0.3333333333333333")));
    const TranscriptWaveformContext wide(QStringLiteral("/media/видео.mp4"), source, identity, 0,
                                         {0, 1e6});
    EXPECT_TRUE(wide.cacheKey().endsWith(QStringLiteral("|0|0.0|1e+06")));

    // Removing a second changes the clock identity while source, stream and window stay the same,
    // so what was cached for the old timeline is not taken for the new one.
    const BaseTimeline edited = identity.removing(1, 2)->after;
    const TranscriptWaveformContext afterEdit(QStringLiteral("/media/видео.mp4"), source, edited, 1,
                                              {2, 2.5});
    EXPECT_NE(afterEdit.cacheKey(), context.cacheKey());
    EXPECT_EQ(context, TranscriptWaveformContext(QStringLiteral("/media/видео.mp4"), source,
                                                 identity, 1, {2, 2.5}));
}

} // namespace
} // namespace morvane
