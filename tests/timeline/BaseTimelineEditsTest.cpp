/*
 * Checks the operations that derive a new timeline from an old one: splitting, removing, trimming,
 * keeping ranges, padding with black, inserting and replacing a medium. The editing calls return
 * an optional edit with the timeline before, the timeline after and the maps between their display
 * times; padding returns just an optional timeline. An empty optional means the request was
 * refused. The tests look at the source bounds of the resulting spans, at which piece keeps the
 * old id, and at where old times moved.
 */
#include "TimelineFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace morvane;
using namespace morvane::test;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Its length is the longest the model accepts, so the short stretches used here never run past its
// end.
const BaseTimelineSource picture{"/Media/logo.png", 31536000, true};

// Holds only a span's source bounds, so whole results can be compared although split-off pieces
// get ids a test cannot predict. The comparison is exact, without tolerance.
struct SpanShape {
    double sourceStart, sourceEnd;
    bool operator==(const SpanShape&) const = default;
};

// GoogleTest finds this function through the argument's namespace and prints failures with it, so
// it must stay in the same namespace as SpanShape.
void PrintTo(const SpanShape& s, std::ostream* os) {
    *os << s.sourceStart << "–" << s.sourceEnd;
}

// Lists the spans in playing order. Black and media spans look like source spans here, so isBlack
// and source need checks of their own.
std::vector<SpanShape> shapes(const BaseTimeline& t) {
    std::vector<SpanShape> result;
    for (const auto& span : t.spans)
        result.push_back({span.sourceStart, span.sourceEnd});
    return result;
}

// Builds spans of 0.01 s without gaps, for tests at the span limit. Bounds are multiplied, not
// summed, so the end of one span is exactly the start of the next. Ids run from 1 and must differ,
// or the timeline would be invalid.
BaseTimeline manySpans(int count) {
    std::vector<BaseTimelineSpan> spans;
    for (int i = 0; i < count; ++i)
        spans.push_back(sourceSpan(i + 1, i * 0.01, (i + 1) * 0.01));
    return {count * 0.01, spans};
}

TEST(BaseTimelineEdits, Splitting) {
    const BaseTimeline t = timeline(10, {sourceSpan(1, 0, 10, QStringLiteral("Кадр"))});
    const auto edit = t.splitting(4, 0.5);
    ASSERT_TRUE(edit);
    EXPECT_EQ(shapes(edit->after), (std::vector<SpanShape>{{0, 4}, {4, 10}}));
    // Ids must be unique, so the left piece keeps the old one and the right piece gets another;
    // the name is carried over to it.
    EXPECT_EQ(edit->after.spans[0].id, fixedID(1));
    EXPECT_NE(edit->after.spans[1].id, fixedID(1));
    EXPECT_EQ(edit->after.spans[1].name, QStringLiteral("Кадр"));
    EXPECT_EQ(intervals(edit->mappings()), (std::vector<Interval4>{{0, 4, 0, 4}, {4, 10, 4, 10}}));
    EXPECT_EQ(edit->mappings()[1].newSpanID, edit->after.spans[1].id);
    EXPECT_EQ(edit->before, t);
    // The result plays the same as before, yet its span list differs, and that counts as a change.
    EXPECT_TRUE(edit->changed());

    EXPECT_FALSE(t.splitting(0.3, 0.5)); // closer to the edge than the minimum
    EXPECT_FALSE(t.splitting(9.7, 0.5));
    EXPECT_FALSE(t.splitting(0, 0)); // exactly on an edge
    // 5 is already a boundary between two spans, so even a minimum of 0 leaves nothing to split.
    EXPECT_FALSE(timeline(10, {sourceSpan(1, 0, 5), sourceSpan(2, 5, 10)}).splitting(5, 0));
    EXPECT_FALSE(t.splitting(nan, 0));
    EXPECT_FALSE(t.splitting(4, -1));
    EXPECT_FALSE(t.splitting(4, inf));
    // The result may reach the cap of 4,096 spans, never pass it.
    EXPECT_FALSE(manySpans(4096).splitting(0.005, 0));
    // 0.005 is the middle of the first span, so 4,095 spans become exactly 4,096.
    EXPECT_TRUE(manySpans(4095).splitting(0.005, 0));

    // Split in a later span: every old time maps to itself.
    const auto second = timeline(20, {sourceSpan(1, 0, 5), blackSpan(2, 3), sourceSpan(3, 10, 20)})
                            .splitting(12, 0);
    ASSERT_TRUE(second);
    EXPECT_EQ(
        intervals(second->mappings()),
        (std::vector<Interval4>{{0, 5, 0, 5}, {5, 8, 5, 8}, {8, 12, 8, 12}, {12, 18, 12, 18}}));
    // The third span is shown from 8 and starts at source 10. The cut at 12 is 4 s into it, at
    // source 14.
    EXPECT_EQ(shapes(second->after).back(), (SpanShape{14, 20}));
}

TEST(BaseTimelineEdits, SplittingNeverLeavesAnEmptySpan) {
    // A cut a hair past the start of a span whose medium starts at 1000 rounds onto the span's
    // own start: refused rather than leaving a span of zero length.
    const BaseTimeline t = timeline(2000, {sourceSpan(1, 1000, 1010)});
    // Doubles near 1000 lie about 1.1e-13 apart, so 1000 + 1e-14 is 1000 again.
    EXPECT_FALSE(t.splitting(1e-14, 0));
}

TEST(BaseTimelineEdits, RemovalRanges) {
    const BaseTimeline t = timeline(10, {sourceSpan(1, 0, 7), sourceSpan(2, 7, 10)});
    // A leading range runs from the start of a span to the given time. On the boundary at 7 it
    // takes the span that ends there, as the next one would give an empty range.
    EXPECT_EQ(t.leadingRemovalRange(7), (BaseTimelineRange{0, 7}));
    EXPECT_EQ(t.leadingRemovalRange(8.5), (BaseTimelineRange{7, 8.5}));
    // A time past the end is pulled back to 10 and takes the whole last span.
    EXPECT_EQ(t.leadingRemovalRange(50), (BaseTimelineRange{7, 10}));
    EXPECT_FALSE(t.leadingRemovalRange(0));
    EXPECT_FALSE(t.leadingRemovalRange(nan));
    // A trailing range runs from the given time to the end of a span, so the boundary at 7 belongs
    // to the span that starts there.
    EXPECT_EQ(t.trailingRemovalRange(7), (BaseTimelineRange{7, 10}));
    EXPECT_EQ(t.trailingRemovalRange(3), (BaseTimelineRange{3, 7}));
    EXPECT_EQ(t.trailingRemovalRange(0), (BaseTimelineRange{0, 7}));
    EXPECT_FALSE(t.trailingRemovalRange(10));
    // A negative time is refused, not pulled up to 0.
    EXPECT_FALSE(t.trailingRemovalRange(-1));
    EXPECT_FALSE(timeline(10, {}).trailingRemovalRange(0));
    EXPECT_FALSE(timeline(10, {}).leadingRemovalRange(1));
}

TEST(BaseTimelineEdits, Removing) {
    const BaseTimeline t = timeline(10, {sourceSpan(1, 0, 10)});
    const auto middle = t.removing(5, 7);
    ASSERT_TRUE(middle);
    EXPECT_EQ(shapes(middle->after), (std::vector<SpanShape>{{0, 5}, {7, 10}}));
    EXPECT_EQ(middle->after.spans[0].id, fixedID(1));
    EXPECT_NE(middle->after.spans[1].id, fixedID(1));
    EXPECT_EQ(intervals(middle->mappings()), (std::vector<Interval4>{{0, 5, 0, 5}, {7, 10, 5, 8}}));

    struct Case {
        double start, end;
        std::vector<SpanShape> spans; // empty with `refused` for no result
        bool refused;
    };
    // Finite bounds are first clamped to 0–10: -3 to 2 removes 0–2, and 8 to 20 removes 8–10. What
    // is empty after that, such as 12 to 15, is refused. Infinity is refused too, not clamped.
    const Case cases[] =
        {
            {-3, 2, {{2, 10}}, false}, {8, 20, {{0, 8}}, false},
            {0, 10, {}, false}, // everything: a timeline without spans
            {4, 4, {}, true},          {12, 15, {}, true},
            {nan, 3, {}, true},        {0, inf, {}, true},
        };
    for (const Case& c : cases) {
        const auto edit = t.removing(c.start, c.end);
        EXPECT_EQ(!edit, c.refused) << c.start << "–" << c.end;
        if (edit) {
            EXPECT_EQ(shapes(edit->after), c.spans) << c.start << "–" << c.end;
        }
    }

    // Across spans: later material closes the gap; each span keeps its id.
    const auto across =
        timeline(20, {sourceSpan(1, 0, 5), blackSpan(2, 3), sourceSpan(3, 10, 20)}).removing(4, 10);
    ASSERT_TRUE(across);
    // The spans were shown at 0–5, 5–8 and 8–18. Removing 4–10 drops the black one whole and takes
    // 2 s off the third, whose source now starts at 12.
    EXPECT_EQ(shapes(across->after), (std::vector<SpanShape>{{0, 4}, {12, 20}}));
    EXPECT_EQ(across->after.spans[1].id, fixedID(3));
    EXPECT_EQ(intervals(across->mappings()),
              (std::vector<Interval4>{{0, 4, 0, 4}, {10, 18, 4, 12}}));

    // A cut in the middle of every span of a full timeline would pass 4,096 spans.
    EXPECT_FALSE(manySpans(4096).removing(0.004, 0.006));
}

TEST(BaseTimelineEdits, Trimming) {
    const BaseTimeline t = timeline(10, {sourceSpan(1, 0, 4), sourceSpan(2, 6, 10)});
    // The two numbers are new source bounds, not display times. Losing 1 s at each end shortens
    // the span by 2 s, so the next one moves from 4–8 to 2–6.
    const auto shorter = t.trimming(fixedID(1), 1, 3);
    ASSERT_TRUE(shorter);
    EXPECT_EQ(shapes(shorter->after), (std::vector<SpanShape>{{1, 3}, {6, 10}}));
    EXPECT_EQ(intervals(shorter->mappings()), (std::vector<Interval4>{{1, 3, 0, 2}, {4, 8, 2, 6}}));

    // Extending: the added material is in no map.
    const auto longer = t.trimming(fixedID(2), 5, 10);
    ASSERT_TRUE(longer);
    // One second is added before the old start, so old 4–8 lands at 5–9 and new 4–5 has no old
    // time.
    EXPECT_EQ(intervals(longer->mappings()), (std::vector<Interval4>{{0, 4, 0, 4}, {4, 8, 5, 9}}));

    // This is stricter than keeping ranges, where an end of 10.0000005 passes.
    EXPECT_FALSE(t.trimming(fixedID(2), 6, std::nextafter(10.0, inf))); // no tolerance
    EXPECT_FALSE(t.trimming(fixedID(2), 6, 10.0000001));
    // Even with a minimum of 0 a span must keep some length: 5e-7 is refused, 2e-6 passes.
    EXPECT_FALSE(t.trimming(fixedID(1), 1, 1.0000005, 0)); // below 1e-6
    EXPECT_TRUE(t.trimming(fixedID(1), 1, 1.000002, 0));
    EXPECT_FALSE(t.trimming(fixedID(1), 1, 1.4, 0.5)); // below the minimum
    EXPECT_FALSE(t.trimming(fixedID(1), -1, 3));
    EXPECT_FALSE(t.trimming(fixedID(1), 3, 1));
    EXPECT_FALSE(t.trimming(fixedID(9), 1, 3));
    EXPECT_FALSE(t.trimming(fixedID(1), 1, 3, nan));

    const BaseTimeline media = timeline(10, {mediaSpan(1, 0, 2, {"/a.mov", 5}), blackSpan(2, 1)});
    EXPECT_TRUE(media.trimming(fixedID(1), 0, 5));
    EXPECT_FALSE(media.trimming(fixedID(1), 0, 5.0000001));
    // Black has no medium to run out of and may outgrow the source's 10 s; the cap on length is
    // its limit.
    EXPECT_TRUE(media.trimming(fixedID(2), 0, 400));
    EXPECT_FALSE(media.trimming(fixedID(2), 0, 31536000.5));
}

TEST(BaseTimelineEdits, KeepingRanges) {
    const BaseTimeline t = timeline(10, {sourceSpan(1, 0, 10)});
    // The ranges are display times of the old timeline, and the result plays them in the order of
    // the list.
    const auto reordered = t.replacing(std::vector<BaseTimelineRange>{{6, 8}, {0, 2}});
    ASSERT_TRUE(reordered);
    EXPECT_EQ(shapes(reordered->after), (std::vector<SpanShape>{{6, 8}, {0, 2}}));
    // The id goes to the piece that comes first in the new order, although it lies later in the
    // source.
    EXPECT_EQ(reordered->after.spans[0].id, fixedID(1));
    EXPECT_NE(reordered->after.spans[1].id, fixedID(1));
    EXPECT_EQ(intervals(reordered->mappings()),
              (std::vector<Interval4>{{6, 8, 0, 2}, {0, 2, 2, 4}}));

    const auto repeated = t.replacing(std::vector<BaseTimelineRange>{{0, 2}, {0, 2}});
    ASSERT_TRUE(repeated);
    EXPECT_EQ(intervals(repeated->mappings()),
              (std::vector<Interval4>{{0, 2, 0, 2}, {0, 2, 2, 4}}));

    // An empty list is a request to keep nothing, not an error: it gives a timeline without spans.
    const auto nothing = t.replacing(std::vector<BaseTimelineRange>{});
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->after.spans.empty());
    EXPECT_TRUE(nothing->mappings().empty());

    // An overshoot of 5e-7 is tolerated, one of 1e-5 is not.
    EXPECT_TRUE(t.replacing(std::vector<BaseTimelineRange>{{0, 10.0000005}}));
    EXPECT_FALSE(t.replacing(std::vector<BaseTimelineRange>{{0, 10.00001}}));
    EXPECT_FALSE(t.replacing(std::vector<BaseTimelineRange>{{-1, 2}}));
    EXPECT_FALSE(t.replacing(std::vector<BaseTimelineRange>{{3, 3}}));
    // One bad range refuses the whole list; the good one is not applied alone.
    EXPECT_FALSE(t.replacing(std::vector<BaseTimelineRange>{{1, 2}, {nan, 3}}));

    // More than 4,096 pieces.
    std::vector<BaseTimelineRange> ranges(4097, BaseTimelineRange{0, 1});
    // Each range cuts one piece from the single span, so 4,097 ranges would make 4,097 spans.
    EXPECT_FALSE(t.replacing(ranges));
    ranges.pop_back();
    EXPECT_TRUE(t.replacing(ranges));
}

TEST(BaseTimelineEdits, ExtendingWithBlack) {
    const BaseTimeline t = timeline(10, {sourceSpan(1, 0, 10)});
    // The argument is the total length wanted, not the amount to add: 12 puts 2 s of black after
    // the existing 10.
    const auto extended = t.extendingWithBlack(12);
    ASSERT_TRUE(extended);
    ASSERT_EQ(extended->spans.size(), 2u);
    EXPECT_TRUE(extended->spans[1].isBlack);
    EXPECT_EQ(shapes(*extended).back(), (SpanShape{0, 2}));
    // A timeline that is already long enough comes back equal, never shortened.
    EXPECT_EQ(t.extendingWithBlack(8), t);
    EXPECT_EQ(timeline(10, {}).extendingWithBlack(0), timeline(10, {}));
    EXPECT_FALSE(t.extendingWithBlack(-1));
    EXPECT_FALSE(t.extendingWithBlack(nan));
    EXPECT_FALSE(t.extendingWithBlack(31536000.5));
    EXPECT_FALSE(manySpans(4096).extendingWithBlack(100));
}

TEST(BaseTimelineEdits, Inserting) {
    const BaseTimeline t = timeline(10, {sourceSpan(1, 0, 10)});
    // The arguments are the medium, its source start and end, then the display time to insert at.
    // Inserting at 4 splits the span, so its tail needs another id.
    const auto middle = t.inserting(picture, 0, 3, 4);
    ASSERT_TRUE(middle);
    EXPECT_EQ(shapes(middle->after), (std::vector<SpanShape>{{0, 4}, {0, 3}, {4, 10}}));
    EXPECT_EQ(middle->after.spans[0].id, fixedID(1));
    EXPECT_EQ(middle->after.spans[1].source, picture);
    EXPECT_FALSE(middle->after.spans[1].name);
    EXPECT_NE(middle->after.spans[2].id, fixedID(1));
    // The tail moves later by the 3 s inserted; the picture itself is in no map.
    EXPECT_EQ(intervals(middle->mappings()),
              (std::vector<Interval4>{{0, 4, 0, 4}, {4, 10, 7, 13}}));

    const auto atEnd = t.inserting(picture, 0, 3, 10);
    ASSERT_TRUE(atEnd);
    EXPECT_EQ(shapes(atEnd->after), (std::vector<SpanShape>{{0, 10}, {0, 3}}));
    EXPECT_EQ(intervals(atEnd->mappings()), (std::vector<Interval4>{{0, 10, 0, 10}}));

    const auto atStart = t.inserting(picture, 0, 3, 0);
    ASSERT_TRUE(atStart);
    EXPECT_EQ(shapes(atStart->after), (std::vector<SpanShape>{{0, 3}, {0, 10}}));
    // At either edge nothing is split, so the span stays whole with its id.
    EXPECT_EQ(atStart->after.spans[1].id, fixedID(1));
    EXPECT_EQ(intervals(atStart->mappings()), (std::vector<Interval4>{{0, 10, 3, 13}}));

    const BaseTimelineSource video{"/v.mov", 5};
    EXPECT_TRUE(t.inserting(video, 0, 5.0000005, 2));
    EXPECT_FALSE(t.inserting(video, 0, 5.00001, 2));
    EXPECT_FALSE(t.inserting(video, 3, 3, 2));
    // The insertion time must lie on the timeline; it is not clamped as removal bounds are.
    EXPECT_FALSE(t.inserting(video, 0, 1, 10.5));
    EXPECT_FALSE(t.inserting(video, 0, 1, -1));
    EXPECT_FALSE(t.inserting({"v.mov", 5}, 0, 1, 2));
    EXPECT_FALSE(t.inserting({"/v.mov", nan}, 0, 1, 2));
    // A total past 365 days is refused, not truncated.
    EXPECT_FALSE(timeline(10, {blackSpan(1, 31535999)}).inserting(picture, 0, 3, 0));
}

TEST(BaseTimelineEdits, ReplacingTheMediumOfARange) {
    const BaseTimeline t = timeline(10, {sourceSpan(1, 0, 10, QStringLiteral("Сцена"))});
    // Old 2–5 is 3 s long, so 3 s of the picture are used from its start and the total length
    // stays 10.
    const auto edit = t.replacing(2, 5, picture, 0);
    ASSERT_TRUE(edit);
    EXPECT_EQ(shapes(edit->after), (std::vector<SpanShape>{{0, 2}, {0, 3}, {5, 10}}));
    EXPECT_EQ(edit->after.spans[1].source, picture);
    EXPECT_EQ(edit->after.spans[1].name, QStringLiteral("Сцена"));
    EXPECT_EQ(edit->after.spans[0].id, fixedID(1));
    // No maps are given, not even for the untouched parts on either side.
    EXPECT_TRUE(edit->mappings().empty());
    EXPECT_EQ(edit->after.duration(), t.duration());

    // Over two slices the new span has no name.
    const auto across =
        timeline(10, {sourceSpan(1, 0, 5, QStringLiteral("A")), sourceSpan(2, 5, 10)})
            .replacing(4, 6, picture, 0);
    ASSERT_TRUE(across);
    EXPECT_FALSE(across->after.spans[1].name);
    // Only one piece of the second span is left, so it keeps its id.
    EXPECT_EQ(across->after.spans[2].id, fixedID(2));

    const BaseTimelineSource video{"/v.mov", 5};
    // The 3 s taken from 2.0000005 end at 5.0000005, just within the tolerance past the medium's 5
    // s; 2.00001 ends too late.
    EXPECT_TRUE(t.replacing(2, 5, video, 2.0000005));
    EXPECT_FALSE(t.replacing(2, 5, video, 2.00001));
    // The display range itself has no tolerance at the end of the timeline.
    EXPECT_FALSE(t.replacing(2, 10.0000001, video, 0));
    EXPECT_FALSE(t.replacing(5, 2, video, 0));
    EXPECT_FALSE(t.replacing(2, 5, video, -1));
    EXPECT_FALSE(t.replacing(2, 5, {"/v.mov", 0}, 0));
}

TEST(BaseTimelineEdits, InvalidTimelinesGiveNoResult) {
    // The repeated id is the only thing wrong. The calls below would be accepted on a valid
    // timeline of this shape, so each refusal comes from the validity check.
    const BaseTimeline broken = timeline(10, {sourceSpan(1, 0, 5), sourceSpan(1, 5, 10)});
    EXPECT_FALSE(broken.splitting(2, 0));
    EXPECT_FALSE(broken.removing(1, 2));
    EXPECT_FALSE(broken.trimming(fixedID(1), 0, 1));
    EXPECT_FALSE(broken.replacing(std::vector<BaseTimelineRange>{{0, 1}}));
    EXPECT_FALSE(broken.extendingWithBlack(20));
    EXPECT_FALSE(broken.inserting(picture, 0, 1, 0));
    EXPECT_FALSE(broken.replacing(0, 1, picture, 0));
    EXPECT_FALSE(broken.leadingRemovalRange(3));
    EXPECT_FALSE(broken.trailingRemovalRange(3));
}

TEST(BaseTimelineEdits, EditsLeaveTheOldValueAlone) {
    const BaseTimeline t = timeline(10, {sourceSpan(1, 0, 10)});
    const BaseTimeline copy = t;
    ASSERT_TRUE(t.removing(2, 3));
    ASSERT_TRUE(t.splitting(5, 0));
    EXPECT_EQ(t, copy);
    // Copies share one span list. Still sharing it after both edits shows that they neither wrote
    // to the old list nor detached it.
    EXPECT_TRUE(t.spans.sharesStorageWith(copy.spans));
}

} // namespace
