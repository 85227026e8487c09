/*
 * Checks the plan that says how a landscape picture is reframed to a vertical one over a span of
 * time. Small builders make a valid plan over 0 to 10 s, and the tests change one thing at a time
 * to find where decoding or isValid() starts to refuse it. Later tests ask the plan which
 * stretches of tracking are unsure, after manual ranges and repairs have been taken into account.
 * A plan can also be divided into timed slices with plans of their own, and the same questions are
 * then answered through the slices.
 */
#include "reframe/VerticalReframe.h"

#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"

#include <gtest/gtest.h>

#include <limits>

using namespace morvane;

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
// This id contains letters, so the golden text below also fixes that ids are written in upper case
// and without braces, unlike the lower-case braced form of QUuid::toString().
const QUuid keyID = QUuid("{0A0A0A0A-0000-4000-8000-00000000000A}");
const QUuid rangeID = QUuid("{11111111-2222-4333-8444-555555555555}");

// The centre is always the middle of the frame, so tests that use this helper differ only in times
// and confidence.
ReframeSample at(double time, bool confident = true) {
    return ReframeSample{time, 0.5, 0.5, confident, std::nullopt};
}

// A valid tracking plan over [0, 10] of a 1920×1080 source.
VerticalReframe trackingPlan(std::vector<ReframeSample> samples = {at(0), at(10)}) {
    VerticalReframe plan;
    plan.start = 0;
    plan.end = 10;
    plan.sourceWidth = 1920;
    plan.sourceHeight = 1080;
    plan.subject = SubjectBox{0.4, 0.3, 0.2, 0.4};
    plan.samples = CowVector<ReframeSample>(std::move(samples));
    return plan;
}

// The default id is created anew on each call, so ranges built without an id never clash; a plan
// with two equal range ids is invalid. The single key sits at the start because a range without
// keys is invalid as well.
ManualReframeRange manualRange(double start, double end, QUuid id = QUuid::createUuid()) {
    return ManualReframeRange{
        id,
        start,
        end,
        {ManualReframeKey{QUuid::createUuid(), start, 0.5, 0.5, false, std::nullopt}}};
}

TEST(VerticalReframe, GoldenJsonMinimal) {
    // Written without "manualRanges" by an older writer: it reads as an empty list and is
    // written back as [].
    const std::string stored =
        R"({"end":10,"outputWidth":720,"samples":[{"centerX":0.5,"centerY":0.5,"confident":true,"time":0},)"
        R"({"centerX":0.5,"centerY":0.5,"confident":true,"time":10}],"sourceHeight":1080,"sourceWidth":1920,)"
        R"("start":0,"subject":{"height":0.4,"width":0.2,"x":0.4,"y":0.3}})";
    const std::string written =
        R"({"end":10,"manualRanges":[],"outputWidth":720,"samples":[{"centerX":0.5,"centerY":0.5,"confident":true,"time":0},)"
        R"({"centerX":0.5,"centerY":0.5,"confident":true,"time":10}],"sourceHeight":1080,"sourceWidth":1920,)"
        R"("start":0,"subject":{"height":0.4,"width":0.2,"x":0.4,"y":0.3}})";
    // The builder sets neither the output width nor the manual ranges, so the 720 and the empty
    // list in the text are the defaults of the type.
    const VerticalReframe plan = trackingPlan();
    EXPECT_EQ(decode<VerticalReframe>(parseJson(stored)), plan);
    EXPECT_EQ(JsonWriter::write(Json(plan)), written);
    EXPECT_EQ(decode<VerticalReframe>(parseJson(written)), plan);
}

TEST(VerticalReframe, GoldenJsonFull) {
    const std::string golden =
        R"({"end":10,"manualRanges":[{"end":4,"id":"11111111-2222-4333-8444-555555555555",)"
        R"("keys":[{"centerX":0.25,"centerY":0.5,"id":"0A0A0A0A-0000-4000-8000-00000000000A","jump":true,"time":2}],"start":2}],)"
        R"("outputWidth":1080,"samples":[{"centerX":0.5,"centerY":0.5,"confident":false,"time":0},)"
        R"({"centerX":0.5,"centerY":0.5,"confident":true,"incomingCenter":{"x":0.1,"y":0.2},"time":10}],)"
        R"("sourceHeight":1080,"sourceWidth":1920,)"
        R"("stackedLayout":{"bottom":{"horizontal":0,"inward":0,"zoom":1},"hasTrackingBase":true,)"
        R"("leftOnTop":false,"top":{"horizontal":-0.5,"inward":0.25,"zoom":2}},)"
        R"("start":0,"subject":{"height":1,"width":1,"x":0,"y":0},)"
        R"("timelinePlans":[{"end":10,"start":0}],"trackingRepairs":[{"end":3,"start":2.5}]})";
    // Only the second sample has an incoming centre. The first one shows that the key is left out
    // when there is none.
    VerticalReframe plan = trackingPlan(
        {at(0, false), ReframeSample{10, 0.5, 0.5, true, ReframeSample::Center{0.1, 0.2}}});
    plan.subject = SubjectBox{0, 0, 1, 1};
    plan.outputWidth = 1080;
    plan.manualRanges = {ManualReframeRange{
        rangeID, 2, 4, {ManualReframeKey{keyID, 2, 0.25, 0.5, true, std::nullopt}}}};
    plan.stackedLayout =
        StackedLayout{false, StackedPanel{-0.5, 0.25, 2}, StackedPanel{}, true, std::nullopt};
    // A slice without a plan of its own is written with just its start and end.
    plan.timelinePlans = CowVector<TimedVerticalReframe>{TimedVerticalReframe{0, 10, std::nullopt}};
    plan.trackingRepairs = std::vector<BaseTimelineRange>{{2.5, 3}};
    EXPECT_EQ(decode<VerticalReframe>(parseJson(golden)), plan);
    EXPECT_EQ(JsonWriter::write(Json(plan)), golden);
}

TEST(VerticalReframe, DecodingRefusesMissingKeysAndWrongTypes) {
    Json j = Json(trackingPlan());
    struct Case {
        const char* key;
        Json value;
        const char* path;
    };
    // Each row replaces one key of a valid plan and gives the path the error must report.
    // Fractions and strings are refused for integer sizes, and an object is refused for a list.
    // Where an inner object is incomplete, the path leads to the inner key, with an index for list
    // items, as in manualRanges[0].id.
    const Case cases[] = {
        {"sourceWidth", Json(1920.5), "sourceWidth"},
        {"outputWidth", Json("720"), "outputWidth"},
        {"samples", Json::object(), "samples"},
        {"subject", Json{{"x", 0}}, "subject.y"},
        {"manualRanges", Json::array({Json{{"start", 0}}}), "manualRanges[0].id"},
        {"stackedLayout", Json{{"leftOnTop", true}}, "stackedLayout.top"},
    };
    for (const Case& c : cases) {
        Json broken = j;
        broken[c.key] = c.value;
        // ADD_FAILURE below records a missing exception without leaving the test, so the remaining
        // rows still run.
        try {
            decode<VerticalReframe>(broken);
            ADD_FAILURE() << c.key;
        } catch (const JsonError& e) {
            EXPECT_EQ(e.path(), c.path) << c.key;
        }
    }
    Json missing = j;
    missing.erase("subject");
    EXPECT_THROW(decode<VerticalReframe>(missing), JsonError);
    // Integers past 64 bits never wrap into a size.
    Json huge = j;
    huge["sourceWidth"] = parseJson("1e30");
    EXPECT_THROW(decode<VerticalReframe>(huge), JsonError);
}

TEST(VerticalReframe, DerivedSizes) {
    struct Case {
        std::int64_t width, height, cropWidth, cropHeight;
    };
    // The crop is the largest whole multiple of 18 × 32 that fits, which keeps it at exactly 9:16
    // with even sides. For 1920 × 1080, 1080 / 32 = 33.75 gives 33 units, so 33 × 18 = 594 by 33 ×
    // 32 = 1056. A source smaller than one unit, such as 10 × 10, still gets 18 × 32.
    const Case cases[] = {{1920, 1080, 594, 1056},
                          {1280, 720, 396, 704},
                          {3840, 2160, 1206, 2144},
                          {18, 32, 18, 32},
                          {10, 10, 18, 32}};
    for (const Case& c : cases) {
        VerticalReframe plan = trackingPlan();
        plan.sourceWidth = c.width;
        plan.sourceHeight = c.height;
        EXPECT_EQ(plan.cropSize(), std::make_pair(c.cropWidth, c.cropHeight)) << c.width;
    }
    VerticalReframe plan = trackingPlan();
    // The output height is 16/9 of the width: 720 × 16 / 9 = 1280.
    EXPECT_EQ(plan.outputHeight(), 1280);
    plan.outputWidth = 1080;
    EXPECT_EQ(plan.outputHeight(), 1920);
    plan.outputWidth = std::numeric_limits<std::int64_t>::max();
    EXPECT_FALSE(plan.isValid());
    EXPECT_EQ(plan.outputHeight(), 0); // no overflow for a hostile stored width
}

TEST(VerticalReframe, Validity) {
    struct Case {
        const char* name;
        std::function<void(VerticalReframe&)> change;
        bool valid;
    };
    const Case cases[] = {
        {"as built", [](VerticalReframe&) {}, true},
        {"samples within 0.001 of the ends",
         [](VerticalReframe& p) {
             // Samples have to span the whole plan, but either end may be off by up to about a
             // millisecond. Here both are off by 0.0005 s, and the next two cases miss one end by
             // 0.002 s.
             p.samples = {at(0.0005), at(9.9995)};
         },
         true},
        {"first sample 0.002 from the start",
         [](VerticalReframe& p) {
             p.samples = {at(0.002), at(10)};
         },
         false},
        {"last sample 0.002 from the end",
         [](VerticalReframe& p) {
             p.samples = {at(0), at(9.998)};
         },
         false},
        {"two samples at one time",
         [](VerticalReframe& p) {
             // Sample times must strictly increase; an equal pair is refused although nothing runs
             // backwards.
             p.samples = {at(0), at(5), at(5), at(10)};
         },
         false},
        {"one sample", [](VerticalReframe& p) { p.samples = {at(0)}; }, false},
        {"sample centre outside",
         [](VerticalReframe& p) {
             p.samples = {at(0), {10, 1.1, 0.5, true, std::nullopt}};
         },
         false},
        {"sample time not a number",
         [](VerticalReframe& p) {
             // The bad time stands in the middle so that the checks on the first and last sample
             // cannot catch it. It has to be found by the walk over all samples.
             p.samples = {at(0), at(nan), at(10)};
         },
         false},
        {"incoming centre outside",
         [](VerticalReframe& p) {
             p.samples = {at(0), {10, 0.5, 0.5, true, ReframeSample::Center{-0.1, 0}}};
         },
         false},
        {"smallest source", [](VerticalReframe& p) { p.sourceWidth = 18, p.sourceHeight = 32; },
         true},
        {"source width 17", [](VerticalReframe& p) { p.sourceWidth = 17; }, false},
        {"source height 31", [](VerticalReframe& p) { p.sourceHeight = 31; }, false},
        {"largest source", [](VerticalReframe& p) { p.sourceWidth = p.sourceHeight = 32768; },
         true},
        {"source 32769 wide", [](VerticalReframe& p) { p.sourceWidth = 32769; }, false},
        {"output 1080", [](VerticalReframe& p) { p.outputWidth = 1080; }, true},
        {"output 1920", [](VerticalReframe& p) { p.outputWidth = 1920; }, false},
        {"negative start",
         [](VerticalReframe& p) {
             // The first sample moves along with the start, so the plan is refused for its
             // negative start and not for a sample that misses the start.
             p.start = -1, p.samples = {at(-1), at(10)};
         },
         false},
        {"end not a number", [](VerticalReframe& p) { p.end = nan; }, false},
        {"invalid subject",
         [](VerticalReframe& p) {
             // The box begins inside the frame but ends at 0.9 + 0.2 = 1.1, past the right edge.
             p.subject = SubjectBox{0.9, 0, 0.2, 1};
         },
         false},
        {"stacked on a landscape source",
         [](VerticalReframe& p) { p.stackedLayout = StackedLayout{}; }, true},
        {"stacked on a square source",
         [](VerticalReframe& p) { p.sourceWidth = 1080, p.stackedLayout = StackedLayout{}; },
         false},
        {"stacked on a portrait source",
         [](VerticalReframe& p) {
             // Stacking needs a source wider than it is high. The square case above shows that
             // equal sides are already refused.
             p.sourceWidth = 1080, p.sourceHeight = 1920, p.stackedLayout = StackedLayout{};
         },
         false},
        {"invalid stacked panel",
         [](VerticalReframe& p) {
             p.stackedLayout = StackedLayout{};
             p.stackedLayout->top.zoom = 3.5;
         },
         false},
        {"touching manual ranges",
         [](VerticalReframe& p) {
             // Ranges may share an end point, since one ends where the next begins. The repairs
             // below follow the same rule.
             p.manualRanges = {manualRange(0, 2), manualRange(2, 4)};
         },
         true},
        {"overlapping manual ranges",
         [](VerticalReframe& p) {
             p.manualRanges = {manualRange(0, 2.5), manualRange(2, 4)};
         },
         false},
        {"manual range past the end",
         [](VerticalReframe& p) { p.manualRanges = {manualRange(8, 10.5)}; }, false},
        {"manual ranges with one id",
         [](VerticalReframe& p) {
             // The times are those of the valid touching pair, so the repeated id is the only
             // reason to refuse.
             p.manualRanges = {manualRange(0, 2, rangeID), manualRange(2, 4, rangeID)};
         },
         false},
        {"manual range without keys",
         [](VerticalReframe& p) {
             p.manualRanges = {ManualReframeRange{rangeID, 1, 2, {}}};
         },
         false},
        {"repairs in order",
         [](VerticalReframe& p) {
             p.trackingRepairs = std::vector<BaseTimelineRange>{{1, 2}, {2, 3}};
         },
         true},
        {"overlapping repairs",
         [](VerticalReframe& p) {
             p.trackingRepairs = std::vector<BaseTimelineRange>{{1, 2.5}, {2, 3}};
         },
         false},
        {"repair past the end",
         [](VerticalReframe& p) {
             p.trackingRepairs = std::vector<BaseTimelineRange>{{9, 11}};
         },
         false},
        {"empty repair",
         [](VerticalReframe& p) {
             // A repair must have a positive length, so equal start and end are refused.
             p.trackingRepairs = std::vector<BaseTimelineRange>{{2, 2}};
         },
         false},
    };
    for (const Case& c : cases) {
        // Each case changes a fresh valid plan, so no change carries over to the next one.
        VerticalReframe plan = trackingPlan();
        c.change(plan);
        EXPECT_EQ(plan.isValid(), c.valid) << c.name;
    }
}

TEST(VerticalReframe, RangeCaps) {
    VerticalReframe plan = trackingPlan();
    // The ranges are 0.004 s long and start 0.009 s apart, so they never overlap, and the last one
    // ends at 8.995, inside the plan. Only their number can make the plan invalid.
    for (int i = 0; i < 1000; ++i)
        plan.manualRanges.push_back(manualRange(i * 0.009, i * 0.009 + 0.004));
    EXPECT_TRUE(plan.isValid());
    // This range lies after all the others and before the end of the plan, so it is refused purely
    // for being number 1001.
    plan.manualRanges.push_back(manualRange(9.5, 9.6));
    EXPECT_FALSE(plan.isValid());

    plan = trackingPlan();
    std::vector<BaseTimelineRange> repairs;
    // The last repair starts at 1000 × 0.005 = 5 and ends at 5.001, so all of them are ordered and
    // inside the plan. Removing one brings the count to the permitted 1000.
    for (int i = 0; i < 1001; ++i)
        repairs.push_back({i * 0.005, i * 0.005 + 0.001});
    plan.trackingRepairs = repairs;
    EXPECT_FALSE(plan.isValid());
    plan.trackingRepairs->pop_back();
    EXPECT_TRUE(plan.isValid());

    std::vector<ReframeSample> samples;
    for (int i = 0; i <= 300000; ++i)
        samples.push_back(at(i * (10.0 / 300000)));
    // Pins the last sample to the end of the plan whatever the multiplication rounds to.
    samples.back().time = 10;
    plan = trackingPlan(samples);
    EXPECT_FALSE(plan.isValid()); // 300,001 samples
    // Removes an inner sample, because dropping the first or last would touch the ends that the
    // samples must reach. That leaves exactly 300,000.
    samples.erase(samples.begin() + 1);
    plan = trackingPlan(samples);
    EXPECT_TRUE(plan.isValid());
}

TEST(VerticalReframe, StackedPlan) {
    // A stacked plan follows no subject, but it still gets a full-frame subject and a confident
    // centred sample at each end, since isValid() requires both.
    const VerticalReframe plan = VerticalReframe::stacked(1, 9, 1920, 1080);
    EXPECT_EQ(plan.subject, (SubjectBox{0, 0, 1, 1}));
    EXPECT_EQ(plan.outputWidth, 720);
    EXPECT_EQ(plan.samples, (CowVector<ReframeSample>{at(1), at(9)}));
    EXPECT_TRUE(plan.manualRanges.empty());
    EXPECT_EQ(plan.stackedLayout, StackedLayout{});
    EXPECT_FALSE(plan.timelinePlans);
    EXPECT_FALSE(plan.trackingRepairs);
    EXPECT_TRUE(plan.isValid());
    // Building a stacked plan for an unsuitable source does not fail; the caller finds out from
    // isValid().
    EXPECT_FALSE(VerticalReframe::stacked(1, 9, 1080, 1080).isValid());
}

TEST(VerticalReframe, UncertainRanges) {
    // An unsure sample makes the time up to the next sample unsure, and neighbouring stretches
    // merge. The samples at 1 and 2 give 1 to 3, and the one at 5 gives 5 to 6. The unsure sample
    // at 10 is the last, so no time follows it and it adds no range.
    const VerticalReframe plan = trackingPlan(
        {at(0), at(1, false), at(2, false), at(3), at(5, false), at(6), at(10, false)});
    EXPECT_EQ(plan.uncertainRanges(), (std::vector<BaseTimelineRange>{{1, 3}, {5, 6}}));
    EXPECT_TRUE(trackingPlan().uncertainRanges().empty());
}

TEST(VerticalReframe, ManualKeysHideUncertaintyExceptInRepairs) {
    VerticalReframe plan = trackingPlan({at(0), at(1, false), at(2, false), at(3), at(10)});
    // The unsure stretch is 1 to 3. The manual range cuts out 1.5 to 2.5 and leaves two pieces of
    // 0.5 s, which add up to 1 s.
    plan.manualRanges = {manualRange(1.5, 2.5)};
    EXPECT_EQ(plan.visibleUncertainRanges(), (std::vector<BaseTimelineRange>{{1, 1.5}, {2.5, 3}}));
    EXPECT_DOUBLE_EQ(plan.uncertainSeconds(), 1);
    EXPECT_EQ(plan.firstUncertainTime(0, 10), 1);
    // The end of the query is exclusive: the second piece begins at 2.5, just where this query
    // stops.
    EXPECT_EQ(plan.firstUncertainTime(1.5, 2.5), std::nullopt);
    EXPECT_EQ(plan.firstUncertainTime(1.7, 2.8), 2.5);

    // The repair lies inside the manual range and brings its unsure 0.2 s back into view, so the
    // total grows from 1 to 1.2 s.
    plan.trackingRepairs = std::vector<BaseTimelineRange>{{2, 2.2}};
    const auto visible = plan.visibleUncertainRanges();
    ASSERT_EQ(visible.size(), 3u);
    EXPECT_EQ(visible[0], (BaseTimelineRange{1, 1.5}));
    EXPECT_EQ(visible[1], (BaseTimelineRange{2, 2.2}));
    EXPECT_EQ(visible[2], (BaseTimelineRange{2.5, 3}));
    EXPECT_NEAR(plan.uncertainSeconds(), 1.2, 1e-12);
    // Pieces are clipped to the query: 1.2 to 1.5 gives 0.3 and 2 to 2.1 gives 0.1, together 0.4.
    EXPECT_NEAR(plan.uncertainDuration(1.2, 2.1), 0.4, 1e-12);
    EXPECT_EQ(plan.firstUncertainTime(1.6, 3), 2);
}

// A montage plan over [0, 10] made of two slices.
VerticalReframe slicedPlan(double secondStart, std::optional<VerticalReframe> secondPlan) {
    // The first slice is unsure from 1 to 2. The builder's end of 10 is then cut to 5, to match
    // both its last sample and its slice.
    VerticalReframe first = trackingPlan({at(0), at(1, false), at(2), at(5)});
    first.end = 5;
    VerticalReframe outer = trackingPlan();
    outer.timelinePlans = CowVector<TimedVerticalReframe>{
        TimedVerticalReframe{0, 5, first}, TimedVerticalReframe{secondStart, 10, secondPlan}};
    return outer;
}

TEST(VerticalReframe, TimelinePlans) {
    // A gap of 0.00005 s between slices counts as touching, while the 0.001 s gap below splits the
    // plan. With that gap, covers() still accepts a range that lies within one slice.
    const VerticalReframe nearlyTouching = slicedPlan(5.00005, std::nullopt);
    EXPECT_TRUE(nearlyTouching.isValid());
    EXPECT_TRUE(nearlyTouching.covers(0, 10));

    const VerticalReframe gap = slicedPlan(5.001, std::nullopt);
    EXPECT_FALSE(gap.isValid());
    EXPECT_FALSE(gap.covers(0, 10));
    EXPECT_TRUE(gap.covers(0, 5));
    // The time falls between the end of the first slice at 5 and the start of the second at 5.001,
    // so no slice owns it.
    EXPECT_EQ(gap.timelinePlan(5.0005), std::nullopt);

    const VerticalReframe plan = slicedPlan(5, std::nullopt);
    ASSERT_TRUE(plan.timelinePlan(10));
    // A slice owns its start but not its end, so 5 belongs to the second slice. The last slice
    // also owns its end, otherwise the final moment of the plan would have no slice.
    EXPECT_EQ(plan.timelinePlan(10)->start, 5);
    EXPECT_EQ(plan.timelinePlan(5)->start, 5);
    EXPECT_EQ(plan.timelinePlan(4.999)->start, 0);
    EXPECT_EQ(plan.timelinePlan(10.0001), std::nullopt);
    EXPECT_EQ(plan.timelinePlan(-0.0001), std::nullopt);
    EXPECT_EQ(plan.timelinePlan(nan), std::nullopt);
    EXPECT_EQ(plan.resolved(7), std::nullopt); // a slice without a plan
    // resolved() gives the plan that applies at a time. At 2 it is the plan of the first slice, at
    // 7 the slice has none and the result is empty, and a plan without slices answers with itself.
    ASSERT_TRUE(plan.resolved(2));
    EXPECT_EQ(plan.resolved(2)->end, 5);
    EXPECT_EQ(trackingPlan().resolved(7), trackingPlan());

    // The uncertain second of the first slice counts; the slice without a plan adds nothing.
    EXPECT_DOUBLE_EQ(plan.uncertainSeconds(), 1);
    EXPECT_EQ(plan.firstUncertainTime(0, 10), 1);
    // The unsure stretch ends at 2, where this query begins, so nothing is found.
    EXPECT_EQ(plan.firstUncertainTime(2, 10), std::nullopt);

    VerticalReframe nested = slicedPlan(5, std::nullopt);
    // The inserted plan has slices of its own and spans 0 to 10 instead of the 5 to 10 of its
    // slice.
    nested.timelinePlans->mutate()[1].plan = slicedPlan(5, std::nullopt);
    EXPECT_FALSE(nested.isValid());

    // The samples and start are fitted to the second slice, so the source width is the only thing
    // that differs. A slice's plan must have the same source size as the outer plan, and going
    // back to 1920 makes it valid.
    VerticalReframe otherSource = trackingPlan({at(5), at(10)});
    otherSource.start = 5;
    otherSource.sourceWidth = 1280;
    EXPECT_FALSE(slicedPlan(5, otherSource).isValid());
    otherSource.sourceWidth = 1920;
    EXPECT_TRUE(slicedPlan(5, otherSource).isValid());

    VerticalReframe empty = trackingPlan();
    // An empty slice list is not the same as no list: without one this plan would be valid.
    empty.timelinePlans = CowVector<TimedVerticalReframe>{};
    EXPECT_FALSE(empty.isValid());
    EXPECT_EQ(empty.uncertainSeconds(), 0);
}

TEST(VerticalReframe, CoversChecksTheRange) {
    const VerticalReframe plan = trackingPlan();
    EXPECT_TRUE(plan.covers(0, 10));
    // Both ends may reach 0.00005 s past the plan, but not 0.001 s.
    EXPECT_TRUE(plan.covers(-0.00005, 10.00005));
    EXPECT_FALSE(plan.covers(-0.001, 10));
    EXPECT_FALSE(plan.covers(0, 10.001));
    // An empty range is never covered, even inside the plan, and neither is one with a NaN end.
    EXPECT_FALSE(plan.covers(5, 5));
    EXPECT_FALSE(plan.covers(nan, 5));
}

} // namespace
