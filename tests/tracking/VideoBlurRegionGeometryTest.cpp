/*
 * Checks how a blur region turns its tracked samples, manual keys and stored mask into a box, an
 * opacity and a pixel rectangle for a given time. Keys outrank the track from the first key on,
 * and the full-frame switch outranks both. A mask carries copies of the inputs it was made from,
 * and it is used only while those copies still match the region. The tests therefore set the
 * region's fields and the mask's copies together, then change one side to make the mask stale.
 * Many checks sit on the edges of half-open spans or just inside and outside a rounding tolerance.
 */
#include "BlurTestSupport.h"

#include "tracking/VideoBlurRegion.h"

#include <gtest/gtest.h>

#include <limits>

namespace morvane {
namespace {

using Center = ReframeSample::Center;

// The height is fixed at 0.5, so the tests can follow the horizontal position alone.
ReframeSample sample(double time, double x, bool confident = true,
                     std::optional<Center> incoming = std::nullopt) {
    return {time, x, 0.5, confident, incoming};
}

// A region 0…10 whose box is centred at (0.5, 0.5).
VideoBlurRegion region(std::vector<ReframeSample> samples = {},
                       std::optional<std::vector<double>> frameTimes = std::nullopt) {
    VideoBlurRegion r{.start = 0, .end = 10, .box = {0.4, 0.4, 0.2, 0.2}};
    // Empty input leaves the optional unset instead of storing an empty list, so a plain region()
    // has no track at all.
    if (!samples.empty())
        r.samples = CowVector<ReframeSample>(std::move(samples));
    if (frameTimes)
        r.sourceFrameTimes = CowVector<double>(*frameTimes);
    return r;
}

TEST(VideoBlurRegionGeometry, TrackingCentre) {
    struct Case {
        const char* name;
        VideoBlurRegion region;
        double at;
        // Asks for the value just before the given time instead of at it. The two differ where the
        // track jumps or starts.
        bool left;
        double x;
    };
    const auto twoSure = region({sample(0, 0.2), sample(1, 0.6)});
    // An unsure sample is not blended into the next one. Its centre of 0.2 is held until the
    // sample at 1 takes over.
    const auto unsureFirst = region({sample(0, 0.2, false), sample(1, 0.6)});
    // The incoming centre is where the track arrives just before the jump, so the way there is
    // blended from 0.1 to 0.9, giving 0.5 at half time. At the jump itself the value switches to
    // 0.3.
    const auto jump = region({sample(0, 0.1), sample(1, 0.3, true, Center{0.9, 0.5})});
    // With frame times present, a time is first moved back to the frame being shown: 0.05 becomes
    // 0.04, which gives 0.2. A time within 1e-9 of a frame counts as that frame, so rounding
    // cannot pick the one before.
    const auto frames = region({sample(0, 0.1), sample(0.04, 0.2), sample(0.08, 0.3)},
                               std::vector<double>{0, 0.04, 0.08});
    // Before the first sample the region falls back on its own box, centred at 0.5. After the last
    // sample, that sample's centre is held.
    const auto lateStart = region({sample(2, 0.7), sample(3, 0.8)});
    // A centre outside the frame is not clamped to the edge. It is dropped in favour of the box
    // centre.
    const auto outside = region({sample(0, 1.2)});
    // Seen from the left, a first sample has no predecessor, so its incoming centre is used if
    // there is one and the box centre if not.
    const auto firstJump = region({sample(1, 0.3, true, Center{0.9, 0.5}), sample(2, 0.4)});
    const Case cases[] = {
        {"interpolated", twoSure, 0.5, false, 0.4},
        {"held while unsure", unsureFirst, 0.5, false, 0.2},
        {"held up to the next sample", unsureFirst, 0.999, false, 0.2},
        {"held centre ends at the next sample", unsureFirst, 1, true, 0.2},
        {"towards the incoming centre", jump, 0.5, false, 0.5},
        {"at the jump", jump, 1, false, 0.3},
        {"just before the jump", jump, 1, true, 0.9},
        {"snapped to a frame", frames, 0.05, false, 0.2},
        {"left of a frame", frames, 0.08, true, 0.2},
        {"within 1e-9 of a frame", frames, 0.08 - 5e-10, false, 0.3},
        {"before the first frame time", frames, -0.5, false, 0.5},
        {"before the first sample", lateStart, 1, false, 0.5},
        {"after the last sample", lateStart, 9, false, 0.8},
        {"no samples", region(), 4, false, 0.5},
        {"unusable centre", outside, 0, false, 0.5},
        {"first sample from the left, with incoming", firstJump, 1, true, 0.9},
        {"first sample from the left, without", twoSure, 0, true, 0.5},
        {"NaN time", twoSure, std::nan(""), false, 0.5},
    };
    for (const Case& c : cases) {
        // The tolerance covers the blended values, while the height needs none because the samples
        // and the box centre share it.
        const Center centre = c.region.trackingCenter(c.at, c.left);
        EXPECT_NEAR(centre.x, c.x, 1e-12) << c.name;
        EXPECT_EQ(centre.y, 0.5) << c.name;
    }
}

TEST(VideoBlurRegionGeometry, KeysRuleFromTheFirstKey) {
    VideoBlurRegion r = region({sample(0, 0.3), sample(10, 0.3)});
    r.manualKeys = {{QUuid::createUuid(), 2, {0.1, 0.1, 0.2, 0.2}},
                    {QUuid::createUuid(), 4, {0.3, 0.5, 0.4, 0.2}}};
    // The box is 0.2 wide and the track's centre is 0.3, so the left edge is 0.3 - 0.1 = 0.2.
    const SubjectBox tracked{0.2, 0.4, 0.2, 0.2};
    const auto near = [](const SubjectBox& a, const SubjectBox& b) {
        return std::abs(a.x - b.x) < 1e-12 && std::abs(a.y - b.y) < 1e-12 &&
               std::abs(a.width - b.width) < 1e-12 && std::abs(a.height - b.height) < 1e-12;
    };
    EXPECT_TRUE(near(r.rawBox(1), tracked));
    // The key at 2 takes over exactly at its time. From the left the tracked box still applies,
    // which makes the change a step and not a blend.
    EXPECT_TRUE(near(r.rawBox(2, true), tracked));
    EXPECT_EQ(r.rawBox(2), (SubjectBox{0.1, 0.1, 0.2, 0.2}));
    // Half way between the keys, position and size are both averaged: x (0.1 + 0.3) / 2, y (0.1 +
    // 0.5) / 2, width (0.2 + 0.4) / 2.
    EXPECT_TRUE(near(r.rawBox(3), {0.2, 0.3, 0.3, 0.2}));
    // After the last key its box is held to the end. The track does not come back.
    EXPECT_EQ(r.rawBox(5), (SubjectBox{0.3, 0.5, 0.4, 0.2}));
    EXPECT_EQ(r.boxAt(5), r.rawBox(5));

    r.usesFullFrame = true;
    EXPECT_EQ(r.rawBox(3), VideoBlurRegion::fullFrameBox);
    EXPECT_EQ(r.boxAt(3), VideoBlurRegion::fullFrameBox);

    EXPECT_EQ(region().rawBox(3), region().box);
}

TEST(VideoBlurRegionGeometry, TrackedBoxStaysInTheFrame) {
    VideoBlurRegion r{.start = 0, .end = 10, .box = {0.1, 0.4, 0.3, 0.2}};
    r.samples = CowVector<ReframeSample>{sample(0, 0.05), sample(1, 0.95)};
    // Centring on 0.05 would put the left edge at -0.1, so it stops at 0. At 0.95 it would be 0.8,
    // and it stops at 1 - 0.3 = 0.7. The box is shifted, not cut, so its width stays 0.3.
    EXPECT_EQ(r.rawBox(0).x, 0);
    EXPECT_NEAR(r.rawBox(1).x, 0.7, 1e-12);
    EXPECT_EQ(r.rawBox(1).width, 0.3);
    // The box follows the track only from its first sample on.
    r.samples = CowVector<ReframeSample>{sample(2, 0.5)};
    EXPECT_EQ(r.rawBox(1), r.box);
}

TEST(VideoBlurRegionGeometry, Correcting) {
    VideoBlurRegion r = region();
    const QUuid first = QUuid::createUuid();
    r.manualKeys = {{first, 2, {0.1, 0.1, 0.2, 0.2}},
                    {QUuid::createUuid(), 4, {0.3, 0.3, 0.2, 0.2}}};
    r.mode = VideoBlurMode::object;
    r.maskSamples =
        CowVector<VideoBlurMaskSample>{{0, std::nullopt, false}, {10, std::nullopt, false}};
    // These copies record what the masks were made from. They equal the region's own values here,
    // so the masks count as current until a correction changes a key.
    r.maskBox = r.box;
    r.maskManualKeys = r.manualKeys;
    r.objectSelection = VideoObjectSelection::rectangle();
    r.maskObjectSelection = r.objectSelection;
    const SubjectBox moved{0.5, 0.5, 0.1, 0.1};

    // 2.01 lies within 0.02 of the key at 2, so that key gets the new box and keeps its time and
    // id. A second key right beside it would cause a sudden move.
    const VideoBlurRegion replaced = r.correcting(moved, 2.01, 0.02);
    ASSERT_EQ(replaced.manualKeys.size(), 2u);
    EXPECT_EQ(replaced.manualKeys[0].box, moved);
    EXPECT_EQ(replaced.manualKeys[0].time, 2);
    EXPECT_EQ(replaced.manualKeys[0].id, first);
    // A changed key makes the masks outdated, so they go along with the copies of their inputs.
    // The object selection is the user's choice and stays.
    EXPECT_FALSE(replaced.maskSamples);
    EXPECT_FALSE(replaced.maskBox);
    EXPECT_FALSE(replaced.maskObjectSelection);
    EXPECT_TRUE(replaced.objectSelection);

    // 0.05 away is beyond the tolerance, so a new key is added. It must land between 2 and 4, as
    // the keys are kept in time order.
    const VideoBlurRegion inserted = r.correcting(moved, 2.05, 0.02);
    ASSERT_EQ(inserted.manualKeys.size(), 3u);
    EXPECT_EQ(inserted.manualKeys[1].time, 2.05);
    EXPECT_EQ(inserted.manualKeys[1].box, moved);
    EXPECT_EQ(inserted.manualKeys[2].time, 4);

    // Storing the box a key already has keeps the masks.
    EXPECT_EQ(r.correcting(r.manualKeys[1].box, 4, 0.02), r);

    // An empty box, a time outside the region, a negative tolerance or a NaN returns the region as
    // it was, masks included.
    EXPECT_EQ(r.correcting({0.5, 0.5, 0, 0.1}, 3, 0.02), r);
    EXPECT_EQ(r.correcting(moved, -1, 0.02), r);
    EXPECT_EQ(r.correcting(moved, 3, -0.1), r);
    EXPECT_EQ(r.correcting(moved, 3, std::nan("")), r);

    VideoBlurRegion full = region();
    auto& keys = full.manualKeys.mutate();
    for (int i = 0; i < 10000; ++i)
        keys.push_back({QUuid::createUuid(), i * 0.0001, {0.1, 0.1, 0.2, 0.2}});
    // The region already holds 10000 keys, the limit, and none lies near 5, so a new key is
    // refused.
    EXPECT_EQ(full.correcting(moved, 5, 0.01), full);
    // A key at that time may still take the new box.
    EXPECT_EQ(full.correcting(moved, 5000 * 0.0001, 0).manualKeys[5000].box, moved);
}

TEST(VideoBlurRegionGeometry, GeometryTimes) {
    VideoBlurRegion r = region({sample(0, 0.5), sample(1, 0.5), sample(2, 0.5), sample(3, 0.5)});
    r.manualKeys = {{QUuid::createUuid(), 2.5, r.box}};
    // Samples from the first key on no longer shape the box, so 3 is dropped. Samples before it
    // stay, and the key adds its own time.
    EXPECT_EQ(r.geometryTimes(), (std::vector<double>{0, 1, 2, 2.5}));
    r.manualKeys = {{QUuid::createUuid(), 2, r.box}};
    // A sample and a key at the same time yield one entry, not two.
    EXPECT_EQ(r.geometryTimes(), (std::vector<double>{0, 1, 2}));
    r.manualKeys = {};
    EXPECT_EQ(r.geometryTimes(), (std::vector<double>{0, 1, 2, 3}));
    EXPECT_TRUE(region().geometryTimes().empty());
    EXPECT_TRUE(r.hasProjectedGeometry(1));
}

TEST(VideoBlurRegionGeometry, ActivityAndFade) {
    VideoBlurRegion r = region();
    EXPECT_TRUE(r.isActive(0));
    // The end is exclusive, so a region that follows directly at 10 would not overlap this one.
    EXPECT_FALSE(r.isActive(10));
    EXPECT_FALSE(r.isActive(std::nan("")));
    EXPECT_EQ(r.entranceOpacity(5), 1);
    r.fadesIn = true;
    // The fade lasts 0.3 s from the start, so half of it has passed at 0.15.
    EXPECT_DOUBLE_EQ(r.entranceOpacity(0.15), 0.5);
    EXPECT_EQ(r.entranceOpacity(0.3), 1);
    EXPECT_EQ(r.entranceOpacity(7), 1);
    EXPECT_EQ(r.entranceOpacity(10), 0);
    EXPECT_EQ(r.entranceOpacity(0), 0);
    // The fade can begin later than the region. Until then the region is active but fully
    // transparent, and at 1.15 the fade is half done.
    r.fadeStart = 1;
    EXPECT_EQ(r.resolvedFadeStart(), 1);
    EXPECT_EQ(r.entranceOpacity(0.5), 0);
    EXPECT_NEAR(r.entranceOpacity(1.15), 0.5, 1e-12);
    r.fadeStart = std::numeric_limits<double>::infinity();
    EXPECT_EQ(r.entranceOpacity(0.3), 1); // an unusable fade start counts as 0
    r.enabled = false;
    EXPECT_EQ(r.entranceOpacity(5), 0);
    EXPECT_FALSE(r.isActive(5));
}

TEST(VideoBlurRegionGeometry, Clipped) {
    VideoBlurRegion r = region();
    r.fadesIn = true;
    const auto part = r.clipped(4, 6);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->start, 4);
    EXPECT_EQ(part->end, 6);
    // The part remembers where the fade of the whole began. Without this the piece starting at 4
    // would fade in a second time.
    EXPECT_EQ(part->fadeStart, 0);
    EXPECT_EQ(part->id, r.id);

    r.fadesIn = false;
    EXPECT_FALSE(r.clipped(4, 6)->fadeStart);
    // The request is cut to the region's own span. If nothing is left, as with 10 to 12 or a
    // reversed range, there is no part.
    EXPECT_EQ(r.clipped(-5, 50)->start, 0);
    EXPECT_FALSE(r.clipped(10, 12));
    EXPECT_FALSE(r.clipped(6, 4));
    EXPECT_FALSE(r.clipped(std::nan(""), 4));
    // A blur without strength shows nothing, so no part is made of it either.
    r.strength = 0;
    EXPECT_FALSE(r.clipped(4, 6));
}

TEST(VideoBlurRegionGeometry, MaskLookup) {
    VideoBlurRegion r = region({}, std::vector<double>{0, 1, 2});
    r.mode = VideoBlurMode::object;
    EXPECT_FALSE(r.maskSample(1));
    r.maskSamples = CowVector<VideoBlurMaskSample>{
        {0, test::greyPng(2, 2), false}, {1, std::nullopt, false}, {10, test::greyPng(2, 2), true}};
    r.maskBox = r.box;
    // The mask's frame times must equal the region's, or the lookups below would treat the mask as
    // stale.
    r.maskSourceFrameTimes = r.sourceFrameTimes;
    EXPECT_EQ(r.maskSample(0.5)->time, 0);
    // The frame tolerance moves this time up to frame 1. That sample has no image but is still
    // returned, so callers must handle a sample without one.
    EXPECT_EQ(r.maskSample(1 - 1e-10)->time, 1);
    // A sample is stored at 10, but the region has ended there, so the lookup gives none.
    EXPECT_FALSE(r.maskSample(10));
    EXPECT_FALSE(r.maskSample(-0.1));
    EXPECT_FALSE(r.maskSample(std::nan("")));

    EXPECT_TRUE(r.hasMaskCoverage(0, 10));
    // Coverage allows about a microsecond of rounding at both ends: 0.0000005 passes and 0.000002
    // does not. An empty range is never covered.
    EXPECT_TRUE(r.hasMaskCoverage(-0.0000005, 10.0000005));
    EXPECT_FALSE(r.hasMaskCoverage(-0.000002, 10));
    EXPECT_FALSE(r.hasMaskCoverage(0, 10.000002));
    EXPECT_FALSE(r.hasMaskCoverage(5, 5));
    EXPECT_FALSE(r.needsMaskAnalysis());
    EXPECT_TRUE(r.maskNeedsReview());

    VideoBlurRegion noFrames = r;
    // Both lists are removed so that they still match. Without frames nothing is rounded up, and
    // the sample at 0 applies until 1 is really reached.
    noFrames.sourceFrameTimes.reset();
    noFrames.maskSourceFrameTimes.reset();
    EXPECT_EQ(noFrames.maskSample(1 - 1e-10)->time, 0);

    VideoBlurRegion stale = r;
    // A shift of 0.01 is enough to make the mask stale. Its samples are still stored, but lookup
    // and coverage act as if there were none and a new analysis is asked for.
    stale.box.x = 0.41;
    EXPECT_FALSE(stale.maskSample(0.5));
    EXPECT_FALSE(stale.hasMaskCoverage(0, 10));
    EXPECT_TRUE(stale.needsMaskAnalysis());

    stale.clearMaskAnalysis();
    EXPECT_FALSE(stale.maskSamples || stale.maskBox || stale.maskSourceFrameTimes ||
                 stale.maskTrackingSamples || stale.maskManualKeys || stale.maskObjectSelection);
    EXPECT_FALSE(stale.maskNeedsReview());

    r.mode = VideoBlurMode::rectangle;
    // A rectangle needs no mask, so coverage holds even past the region's end and the leftover
    // mask data is ignored.
    EXPECT_TRUE(r.hasMaskCoverage(0, 1000));
    EXPECT_FALSE(r.needsMaskAnalysis());
    EXPECT_FALSE(r.maskNeedsReview());
}

TEST(VideoBlurRegionGeometry, Uncertainty) {
    VideoBlurRegion r =
        region({sample(1, 0.5), sample(2, 0.5, false), sample(3, 0.5), sample(8, 0.5, false)});
    // The sample at 2 is unsure until 3, and the one at 8 until the region ends at 10.
    EXPECT_DOUBLE_EQ(r.uncertainSeconds(), 1 + 2);
    EXPECT_EQ(r.firstUncertainTime(), 2);
    r.manualKeys = {{QUuid::createUuid(), 2.5, r.box}};
    // A key ends the doubt, because the box no longer depends on the track: only 2 to 2.5 remains.
    // With the key at 2 nothing does.
    EXPECT_DOUBLE_EQ(r.uncertainSeconds(), 0.5);
    EXPECT_EQ(r.firstUncertainTime(), 2);
    r.manualKeys = {{QUuid::createUuid(), 2, r.box}};
    EXPECT_EQ(r.uncertainSeconds(), 0);
    EXPECT_FALSE(r.firstUncertainTime());

    // An unsure stretch that starts before the region counts from the region's start.
    VideoBlurRegion early = region({sample(-1, 0.5, false), sample(0.5, 0.5)});
    early.start = 0;
    EXPECT_DOUBLE_EQ(early.uncertainSeconds(), 0.5);
    EXPECT_EQ(early.firstUncertainTime(), 0);
    EXPECT_EQ(region().uncertainSeconds(), 0);
    EXPECT_FALSE(region().firstUncertainTime());
}

TEST(VideoBlurRegionGeometry, PixelRectAndRadius) {
    VideoBlurRegion r{.start = 0, .end = 10, .box = {0.25, 0.25, 0.5, 0.5}};
    EXPECT_EQ(r.pixelRect(1920, 1080, 1.0, false, true), QRectF(480, 270, 960, 540));
    EXPECT_EQ(r.pixelRect(1920, 1080, std::nullopt, false, true), QRectF(480, 270, 960, 540));
    // A size of zero, or a width as large as 40000, gives an empty rectangle instead of an error.
    EXPECT_EQ(r.pixelRect(0, 1080, 1.0, false, true), QRectF(0, 0, 0, 0));
    EXPECT_EQ(r.pixelRect(40000, 1080, 1.0, false, true), QRectF(0, 0, 0, 0));
    r.samples = CowVector<ReframeSample>{{0, 0.5, 0.5, true, std::nullopt}};
    // A tracked box is made one pixel larger each way, 961 by 541, even where its edges fall on
    // whole pixels.
    EXPECT_EQ(r.pixelRect(1920, 1080, 1.0, false, true), QRectF(480, 270, 961, 541));
    // The tracked rounding keeps the grown box inside the frame.
    r.samples = CowVector<ReframeSample>{{0, 0.75, 0.75, true, std::nullopt}};
    // The left edge would be 960, but 960 + 961 = 1921 passes the frame, so the box moves back to
    // 959. Vertically 540 becomes 539 in the same way.
    EXPECT_EQ(r.pixelRect(1920, 1080, 1.0, false, true), QRectF(959, 539, 961, 541));
    r.usesFullFrame = true;
    EXPECT_EQ(r.pixelRect(1920, 1080, 1.0, false, true), QRectF(0, 0, 1920, 1080));
    // Zero strength wins even over the full-frame switch.
    r.strength = 0;
    EXPECT_EQ(r.pixelRect(1920, 1080, 1.0, false, true), QRectF(0, 0, 0, 0));

    VideoBlurRegion b{.start = 0, .end = 1, .box = {0.1, 0.1, 0.5, 0.5}};
    EXPECT_EQ(b.radius(1920, 1080, 1), 30);
    b.strength = 60;
    EXPECT_EQ(b.radius(1920, 1080, 1), 90);
    // The radius is capped at 1024. Zero, infinite or NaN input gives 0, so callers always get a
    // finite radius in these cases.
    EXPECT_EQ(b.radius(1920, 1080, 20), 1024);
    EXPECT_EQ(b.radius(1920, 1080, 0), 0);
    EXPECT_EQ(b.radius(0, 1080, 1), 0);
    EXPECT_EQ(b.radius(std::numeric_limits<double>::infinity(), 1080, 1), 0);
    b.strength = std::nan("");
    EXPECT_EQ(b.radius(1920, 1080, 1), 0);
}

} // namespace
} // namespace morvane
