#include "reframe/SmartPanel.h"

#include <gtest/gtest.h>

#include <limits>

namespace morvane {
namespace {

using Center = ReframeSample::Center;

// A panel resting on the middle half of the source.
SmartPanel resting() {
    SmartPanel p;
    p.source = {0.25, 0.25, 0.5, 0.5};
    p.destination = {0, 0, 1, 0.5};
    return p;
}

ManualReframeKey key(double time, double x, double y, bool jump = false,
                     std::optional<Center> incoming = std::nullopt) {
    return {QUuid::createUuid(), time, x, y, jump, incoming};
}

void expectCenter(const Center& actual, const Center& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-12);
    EXPECT_NEAR(actual.y, expected.y, 1e-12);
}

TEST(SmartPanelFraming, RestingPanelStaysOnItsSource) {
    const SmartPanel p = resting();
    for (const double t : {0.0, 3.0, 1e6}) {
        expectCenter(p.center(t), {0.5, 0.5});
        expectCenter(p.trackingOffset(t), {0, 0});
    }
}

TEST(SmartPanelFraming, UnsureSampleHoldsUntilTheNext) {
    SmartPanel p = resting();
    p.samples = CowVector<ReframeSample>{{1, 0.4, 0.5, false, std::nullopt},
                                         {3, 0.6, 0.5, true, std::nullopt}};
    // Anchor: the first sample. At 2 the unsure sample at 1 holds, so the offset is zero.
    expectCenter(p.center(2), {0.5, 0.5});
    expectCenter(p.incomingCenter(1), {0.4, 0.5});
    expectCenter(p.center(3, true), {0.5, 0.5});
    expectCenter(p.center(3), {0.7, 0.5});
    expectCenter(p.trackingOffset(3), {0.2, 0});
    expectCenter(p.trackingOffset(3, true), {0, 0});
}

TEST(SmartPanelFraming, RepairsOverrideKeysWithinTheirHalfOpenRange) {
    SmartPanel p = resting();
    p.samples = CowVector<ReframeSample>{{0, 0.5, 0.5, true, std::nullopt},
                                         {10, 0.7, 0.5, true, std::nullopt}};
    ManualReframeRange range;
    range.start = 0;
    range.end = 10;
    range.keys = CowVector<ManualReframeKey>{key(0, 0.2, 0.2), key(10, 0.2, 0.2)};
    p.manualRanges = std::vector{range};
    p.trackingRepairs = std::vector<BaseTimelineRange>{{2, 4}};
    struct Case {
        double at;
        bool left;
        Center expected;
    };
    // The path moves by 0.02 a second from the anchor 0.5.
    for (const Case& c :
         {Case{1, false, {0.2, 0.2}}, Case{3, false, {0.56, 0.5}}, Case{5, false, {0.2, 0.2}},
          Case{2, true, {0.2, 0.2}}, Case{2, false, {0.54, 0.5}}, Case{4, true, {0.58, 0.5}},
          Case{4, false, {0.2, 0.2}}})
        expectCenter(p.center(c.at, c.left), c.expected);
}

TEST(SmartPanelFraming, JumpKeyWithoutIncomingCentreHoldsThenCuts) {
    SmartPanel p = resting();
    ManualReframeRange range;
    range.start = 0;
    range.end = 10;
    range.keys = CowVector<ManualReframeKey>{key(1, 0.2, 0.3), key(3, 0.8, 0.7, true),
                                             key(5, 0.4, 0.4, true, Center{0.6, 0.6})};
    p.manualRanges = std::vector{range};
    expectCenter(p.center(2), {0.2, 0.3});
    expectCenter(p.center(3, true), {0.2, 0.3});
    expectCenter(p.center(3), {0.8, 0.7});
    // A jump with an incoming centre glides there, then cuts.
    expectCenter(p.center(4), {0.7, 0.65});
    expectCenter(p.center(5, true), {0.6, 0.6});
    expectCenter(p.center(5), {0.4, 0.4});
}

TEST(SmartPanelFraming, ReframedShowsTheNewRegionAtItsTime) {
    // Without samples the keys move with the region and the anchor stays unset.
    SmartPanel keyed = resting();
    ManualReframeRange range;
    range.start = 0;
    range.end = 10;
    range.keys =
        CowVector<ManualReframeKey>{key(0, 0.5, 0.5), key(5, 0.95, 0.5, true, Center{0.7, 0.5})};
    keyed.manualRanges = std::vector{range};
    const SmartPanel moved = keyed.reframed({0.5, 0.25, 0.4, 0.5}, 0);
    EXPECT_FALSE(moved.framingAnchor);
    EXPECT_EQ(moved.source, (SubjectBox{0.5, 0.25, 0.4, 0.5}));
    expectCenter(moved.center(0), {0.7, 0.5});
    const ManualReframeKey& second = (*moved.manualRanges)[0].keys[1];
    // 0.95 + 0.2 is clamped to the frame; the incoming centre moves too.
    EXPECT_EQ(second.centerX, 1);
    expectCenter(*second.incomingCenter, {0.9, 0.5});

    // With samples the anchor takes up the offset of the path at that time.
    SmartPanel tracked = resting();
    tracked.samples = CowVector<ReframeSample>{{0, 0.5, 0.5, true, std::nullopt},
                                               {10, 0.6, 0.4, true, std::nullopt}};
    const SmartPanel rebased = tracked.reframed({0.1, 0.1, 0.3, 0.3}, 5);
    ASSERT_TRUE(rebased.framingAnchor);
    expectCenter(*rebased.framingAnchor, {0.55, 0.45});
    expectCenter(rebased.center(5), {0.25, 0.25});
    expectCenter(rebased.center(10), {0.3, 0.2});
    EXPECT_EQ(rebased.samples, tracked.samples);

    // A key coordinate that is not a number becomes 0.
    range.keys = CowVector<ManualReframeKey>{key(0, std::numeric_limits<double>::quiet_NaN(), 0.5)};
    keyed.manualRanges = std::vector{range};
    EXPECT_EQ((*keyed.reframed({0, 0, 1, 1}, 3).manualRanges)[0].keys[0].centerX, 0);
}

TEST(SmartPanelFraming, CropIsClampedIntoTheSource) {
    SmartPanel p = resting();
    p.source = {0.9, 0, 0.5, 1};
    // The 960-wide crop centred at x = 2208 is pulled back to the right edge.
    EXPECT_EQ(p.geometry(1920, 1080, 1080, 0).sourceRect.right(), 1920);
    // A source one pixel wide is taken as two.
    EXPECT_EQ(resting().geometry(1, 1080, 1080, 0).sourceRect.width(), 2);
}

} // namespace
} // namespace morvane
