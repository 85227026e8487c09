/*
 * Checks where a tracked text sits at a given time, without an editor or a canvas. The tests feed
 * a VideoTextOverlay hand-made samples, then hand-made keys and repair ranges, and compare the
 * automatic centre, the correction and the region with worked values. The automatic centre comes
 * from the samples, the correction is an offset added to it, and the region combines both with a
 * blended box size. Passing true as the second argument asks for the value just before the given
 * time.
 */
#include "text/VideoTextOverlay.h"

#include <gtest/gtest.h>

#include <limits>

using namespace morvane;

namespace {

using Center = ReframeSample::Center;

VideoTextOverlay trackedText() {
    VideoTextOverlay text;
    text.start = 0;
    text.end = 10;
    text.trackingBox = SubjectBox{0.4, 0.4, 0.2, 0.2}; // centre (0.5, 0.5)
    return text;
}

void expectNear(Center actual, Center expected, const char* name) {
    EXPECT_NEAR(actual.x, expected.x, 1e-12) << name;
    EXPECT_NEAR(actual.y, expected.y, 1e-12) << name;
}

TEST(VideoTextTrackingPath, AutomaticCenterFollowsSamplesJumpsAndHolds) {
    EXPECT_EQ(VideoTextOverlay{}.trackingAutomaticCenter(1), (Center{0.5, 0.5}));
    EXPECT_FALSE(VideoTextOverlay{}.trackingRawROI(1));

    // Samples at 0 s and 1 s are blended linearly, so 0.5 s gives x = (0.2 + 0.4) / 2 = 0.3. With
    // no sample to rely on, as before the first one or for NaN, the answer is the centre of
    // trackingBox.
    VideoTextOverlay text = trackedText();
    text.trackingSamples = CowVector<ReframeSample>{{0, 0.2, 0.5, true, std::nullopt},
                                                    {1, 0.4, 0.5, true, std::nullopt}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    expectNear(text.trackingAutomaticCenter(0.5), {0.3, 0.5}, "between samples");
    expectNear(text.trackingAutomaticCenter(-1), {0.5, 0.5}, "before the first sample");
    expectNear(text.trackingAutomaticCenter(nan), {0.5, 0.5}, "not a time");
    expectNear(text.trackingAutomaticCenter(0, true), {0.5, 0.5}, "into the first sample");

    // An unsure sample is not blended towards the next one: its 0.2 holds through 0.5 s and right
    // up to 1 s, where the sure sample takes over.
    text.trackingSamples = CowVector<ReframeSample>{{0, 0.2, 0.5, false, std::nullopt},
                                                    {1, 0.4, 0.5, true, std::nullopt}};
    expectNear(text.trackingAutomaticCenter(0.5), {0.2, 0.5}, "held after an unsure sample");
    expectNear(text.trackingAutomaticCenter(1, true), {0.2, 0.5}, "held into the next sample");

    // The last field of a sample is the centre on arrival, which differs from its own centre at a
    // jump. Halfway there x is (0.2 + 0.9) / 2 = 0.55, just before 1 s it is 0.9, and at 1 s it is
    // 0.4. At 3 s the last sample's 1.2 lies outside 0 to 1, so the box centre is used.
    text.trackingSamples = CowVector<ReframeSample>{{0, 0.2, 0.5, true, std::nullopt},
                                                    {1, 0.4, 0.5, true, Center{0.9, 0.5}},
                                                    {2, 1.2, 0.5, true, std::nullopt}};
    expectNear(text.trackingAutomaticCenter(0.5), {0.55, 0.5}, "towards a jump");
    expectNear(text.trackingAutomaticCenter(1), {0.4, 0.5}, "at a jump");
    expectNear(text.trackingAutomaticCenter(1, true), {0.9, 0.5}, "just before a jump");
    expectNear(text.trackingAutomaticCenter(3), {0.5, 0.5}, "outside the frame");
}

TEST(VideoTextTrackingPath, CorrectionAndRegionFromTheKeys) {
    VideoTextOverlay text = trackedText();
    TextTrackingKey first;
    first.time = 2;
    first.automaticCenter = {0.5, 0.5};
    first.box = {0.5, 0.4, 0.2, 0.2}; // offset (0.1, 0)
    first.incomingBox = {0, 0, 0.1, 0.1};
    TextTrackingKey second;
    second.time = 4;
    second.automaticCenter = {0.5, 0.5};
    second.box = {0.4, 0.4, 0.2, 0.2}; // offset (0, 0)
    second.incomingOffset = {0.3, 0};
    second.incomingBox = {0, 0, 0.4, 0.3};
    text.trackingKeys = {first, second};

    // Before the first key there is no correction. At 3 s the first key's own offset 0.1 is
    // blended with the second key's incoming 0.3, giving 0.2; from 4 s on the second key's own
    // offset 0 holds.
    EXPECT_EQ(text.trackingCorrection(1), TextTrackingOffset::zero);
    EXPECT_NEAR(text.trackingCorrection(3).x, 0.2, 1e-12);
    EXPECT_EQ(text.trackingCorrection(4, true), (TextTrackingOffset{0.3, 0}));
    EXPECT_NEAR(text.trackingCorrection(5).x, 0, 1e-12);

    // Region: box size before the first key, the key boxes blended towards the next incoming
    // box, the incoming box just before a key.
    EXPECT_EQ(text.trackingRawROI(1), text.trackingBox);
    // Width is (0.2 + 0.4) / 2 and height (0.2 + 0.3) / 2. There are no samples, so the centre is
    // the box centre 0.5 plus the correction 0.2.
    const auto between = text.trackingRawROI(3);
    ASSERT_TRUE(between);
    EXPECT_NEAR(between->width, 0.3, 1e-12);
    EXPECT_NEAR(between->height, 0.25, 1e-12);
    EXPECT_NEAR(between->x + between->width / 2, 0.7, 1e-12);
    const auto into = text.trackingRawROI(4, true);
    EXPECT_NEAR(into->width, 0.4, 1e-12);

    // A repair range silences the keys unless the key in force overrides the verified path.
    text.trackingRepairs = {{2.5, 3.5}};
    EXPECT_EQ(text.trackingCorrection(3), TextTrackingOffset::zero);
    text.trackingKeys = {first, second};
    TextTrackingKey overriding = first;
    overriding.time = 2.6;
    overriding.overridesVerifiedPath = true;
    text.trackingKeys = {first, overriding, second};
    // The overriding key is in force at 3 s, and the blend runs from its 0.1 to the incoming 0.3,
    // so a live correction cannot be zero.
    EXPECT_NE(text.trackingCorrection(3), TextTrackingOffset::zero);
}

} // namespace
