/*
 * Draws small frames with VideoBlurRenderer::image in the test's own process and checks single
 * pixels, without ffmpeg. Most cases go through drawn() and compare its result with the untouched
 * frame, with another drawing or with a formula worked out in the test. They cover the colour
 * corrections, the limits of a region's area and time, inversion, masks, the order of regions, and
 * drawing from several threads. The cache of decoded masks outlives a single drawing, so its
 * counter is compared before and after.
 */
#include "blur/render/VideoBlurRenderer.h"

#include "BlurRenderSupport.h"
#include "tracking/DecodedMask.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <thread>

using namespace morvane;
using namespace morvane::test;

namespace {

// Reads byte c of a pixel that takes four bytes. The tests use 0 to 2 as red, green and blue and 3
// as alpha.
int channel(const QImage& image, int x, int y, int c) {
    return image.constScanLine(y)[x * 4 + c];
}

// Tells nothing about the pixels inside the rectangle, so tests that expect a change there check
// it separately. Image b must be at least as large as a.
bool sameOutside(const QImage& a, const QImage& b, QRect inside) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!inside.contains(x, y) && a.pixel(x, y) != b.pixel(x, y))
                return false;
    return true;
}

// Takes the regions by value so that a test can pass a braced list, and hands them on in that
// order, which matters where they overlap.
QImage drawn(const QImage& frame, std::vector<VideoBlurRegion> regions, double time = 1,
             const std::map<QUuid, double>& objectTimes = {}) {
    return VideoBlurRenderer::image(frame, regions, time, 1, objectTimes);
}

} // namespace

TEST(VideoBlurRenderer, ExposureFollowsTheExportsFormulaInsideTheBoxOnly) {
    const QImage frame = greyFrame();
    // The box (0.25, 0.25, 0.5, 0.5) of 64 × 48 is (16, 12, 32, 24).
    const QRect box(16, 12, 32, 24);
    // A fixed number for the helper that supplies the expected levels, so that the loop below does
    // not rest on its formula alone.
    EXPECT_NEAR(exposedLevel(128, 1), 175.6, 0.05);
    for (const double exposure : {1.0, -4.0, 4.0, -1.5}) {
        VideoBlurRegion region = blurRegion();
        region.exposure = exposure;
        const QImage result = drawn(frame, {region});
        const double expected = exposedLevel(128, exposure);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(channel(result, 30, 20, c), expected, 1) << exposure;
        EXPECT_EQ(channel(result, 30, 20, 3), 255);
        EXPECT_TRUE(sameOutside(result, frame, box)) << exposure;
        // These are the first and the last pixel of the box, as 16 + 32 − 1 = 47 and 12 + 24 − 1 =
        // 35. Together with the check outside they pin the edges exactly.
        EXPECT_NE(result.pixel(16, 12), frame.pixel(16, 12));
        EXPECT_NE(result.pixel(47, 35), frame.pixel(47, 35));
    }
}

TEST(VideoBlurRenderer, SaturationMixesTowardsTheRec709Luma) {
    const QImage frame = colourFrame();
    VideoBlurRegion grey = blurRegion({0, 0, 1, 1});
    // At saturation 0 the mix leaves the luma alone in all three channels, so they must agree to
    // within rounding.
    grey.saturation = 0;
    const QImage greyed = drawn(frame, {grey});
    for (int y = 0; y < frame.height(); y += 5)
        for (int x = 0; x < frame.width(); x += 5) {
            EXPECT_NEAR(channel(greyed, x, y, 0), channel(greyed, x, y, 1), 1);
            EXPECT_NEAR(channel(greyed, x, y, 1), channel(greyed, x, y, 2), 1);
        }
    VideoBlurRegion vivid = blurRegion({0, 0, 1, 1});
    vivid.saturation = 2;
    const QImage result = drawn(frame, {vivid});
    const double s = 2;
    const double k = 1 - s;
    for (int y = 0; y < frame.height(); y += 3)
        for (int x = 0; x < frame.width(); x += 3) {
            const double r = channel(frame, x, y, 0);
            const double g = channel(frame, x, y, 1);
            const double b = channel(frame, x, y, 2);
            const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
            // With s = 2 and k = −1, the colour (200, 100, 50) has a luma of 117.65 and goes to
            // (282.35, 82.35, −17.65), which is clamped and rounded to (255, 82, 0).
            const double expected[] = {s * r + k * luma, s * g + k * luma, s * b + k * luma};
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(channel(result, x, y, c),
                            std::lround(std::clamp(expected[c], 0.0, 255.0)), 1);
        }
}

TEST(VideoBlurRenderer, ARegionWithoutEffectDrawsNothing) {
    const QImage frame = colourFrame();
    EXPECT_EQ(drawn(frame, {blurRegion()}), frame);
    VideoBlurRegion blurred = blurRegion();
    blurred.blurEnabled = true;
    EXPECT_NE(drawn(frame, {blurred}), frame);
    // The blur reads pixels around the box but may write only within it.
    EXPECT_TRUE(sameOutside(drawn(frame, {blurred}), frame, QRect(16, 12, 32, 24)));
}

TEST(VideoBlurRenderer, UnusableInputComesBackUnchanged) {
    const QImage frame = colourFrame();
    VideoBlurRegion region = blurRegion();
    region.exposure = 1;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<VideoBlurRegion> many(33, region);
    // Separate ids make sure the list is refused for its length and not for duplicates. 33 regions
    // draw nothing, and the 32 left after pop_back() draw.
    for (auto& each : many)
        each.id = QUuid::createUuid();
    EXPECT_EQ(drawn(frame, many), frame);
    many.pop_back();
    EXPECT_NE(drawn(frame, many), frame);
    EXPECT_EQ(VideoBlurRenderer::image(frame, {&region, 1}, nan, 1), frame);
    EXPECT_EQ(VideoBlurRenderer::image(frame, {&region, 1}, 1, nan), frame);
    EXPECT_EQ(VideoBlurRenderer::image(frame, {&region, 1}, 1, 0), frame);
    EXPECT_EQ(VideoBlurRenderer::image(frame, {&region, 1}, 1, -1), frame);
    EXPECT_TRUE(VideoBlurRenderer::image(QImage(), {&region, 1}, 1, 1).isNull());
    // A usable rectangle is finite and has sides of 1 to 32768, both bounds included.
    EXPECT_FALSE(VideoBlurRenderer::usable(QRectF(0, 0, 0.5, 10)));
    EXPECT_FALSE(VideoBlurRenderer::usable(QRectF(0, 0, 32769, 10)));
    EXPECT_FALSE(VideoBlurRenderer::usable(QRectF(nan, 0, 10, 10)));
    EXPECT_TRUE(VideoBlurRenderer::usable(QRectF(0, 0, 32768, 1)));
}

TEST(VideoBlurRenderer, AnInvertedRegionOffTheFrameActsOnTheWholeFrame) {
    const QImage frame = colourFrame();
    VideoBlurRegion region = blurRegion();
    region.blurEnabled = true;
    // A projection without a place for the region at the frame's time puts it off the frame.
    TrackingCanvasState canvas;
    canvas.sourceWidth = 64;
    canvas.sourceHeight = 48;
    region.trackingProjection = TrackingProjection::make(
        canvas, canvas, std::nullopt, std::nullopt, false,
        CowVector<TrackingAnchorTimeMap>({TrackingAnchorTimeMap{5, 6, 5}}));
    // The case depends on an empty rectangle, so this is checked before the drawings. A plain
    // region then has nothing to act on, while an inverted one has nothing to spare.
    ASSERT_TRUE(region.pixelRect(64, 48, 1, false, true).isEmpty());
    EXPECT_EQ(drawn(frame, {region}), frame);
    region.inverted = true;
    const QImage result = drawn(frame, {region});
    int changed = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            changed += result.pixel(x, y) != frame.pixel(x, y);
    // The limit is 2764 of 3072 pixels and not all of them, since a blur can leave a pixel at its
    // old value by chance.
    EXPECT_GT(changed, 64 * 48 * 9 / 10);
}

TEST(VideoBlurRenderer, AnInvertedRectangleKeepsItsInside) {
    const QImage frame = colourFrame();
    VideoBlurRegion region = blurRegion();
    region.exposure = 1;
    region.inverted = true;
    const QImage result = drawn(frame, {region});
    const QRect box(16, 12, 32, 24);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            if (box.contains(x, y)) {
                EXPECT_EQ(result.pixel(x, y), frame.pixel(x, y));
            }
        }
    EXPECT_NE(result.pixel(2, 2), frame.pixel(2, 2));
}

TEST(VideoBlurRenderer, ObjectRegionsWithoutTheirMaskFollowTheInversion) {
    const QImage frame = colourFrame();
    VideoBlurRegion region = blurRegion();
    region.mode = VideoBlurMode::object;
    // The mask box equals the region's box, so the masks do not count as stale and the missing
    // sample is what is tested.
    region.maskBox = region.box;
    region.blurEnabled = true;
    // No mask sample at the frame's time.
    EXPECT_EQ(drawn(frame, {region}), frame);
    region.inverted = true;
    // Without a mask nothing is spared from the inverted effect, so both the middle and the corner
    // change.
    const QImage whole = drawn(frame, {region});
    EXPECT_NE(whole.pixel(32, 24), frame.pixel(32, 24));
    EXPECT_NE(whole.pixel(2, 2), frame.pixel(2, 2));
    // Masks made for another box draw nothing, inverted or not.
    VideoBlurRegion stale = maskedRegion(discPng());
    stale.blurEnabled = true;
    stale.maskBox = SubjectBox{0.2, 0.25, 0.5, 0.5};
    EXPECT_EQ(drawn(frame, {stale}), frame);
    // Unlike a missing sample, a stale mask also switches off the inverted effect.
    stale.inverted = true;
    EXPECT_EQ(drawn(frame, {stale}), frame);
}

TEST(VideoBlurRenderer, ARegionWithItsOwnClockUsesItsOwnTime) {
    const QImage frame = greyFrame();
    VideoBlurRegion region = blurRegion();
    region.start = 1;
    region.end = 3;
    region.exposure = 1;
    // The region runs from 1 to 3 s, so frame time 9 hides it. An entry under its own id replaces
    // that time: 2 s shows it at frame time 9, and 9 s hides it at frame time 2. An entry under
    // another id has no influence.
    EXPECT_EQ(drawn(frame, {region}, 9), frame);
    EXPECT_NE(drawn(frame, {region}, 9, {{region.id, 2.0}}), frame);
    EXPECT_EQ(drawn(frame, {region}, 2, {{QUuid::createUuid(), 9.0}}), drawn(frame, {region}, 2));
    EXPECT_EQ(drawn(frame, {region}, 2, {{region.id, 9.0}}), frame);
}

TEST(VideoBlurRenderer, AFadeHalfWayMixesTheOriginalAndTheEffect) {
    const QImage frame = greyFrame();
    VideoBlurRegion region = blurRegion();
    region.exposure = 1;
    region.fadesIn = true;
    region.fadeStart = 1;
    const QImage full = drawn(frame, {region}, 2);
    const QImage half = drawn(frame, {region}, 1.15);
    // The frame has level 128 and the full effect gives about 176, so half-way through the fade
    // the level must be about 152.
    const double mean = (128 + channel(full, 30, 20, 0)) / 2.0;
    EXPECT_NEAR(channel(half, 30, 20, 0), mean, 1);
    // This time lies before fadeStart, where the effect has no weight yet.
    EXPECT_EQ(drawn(frame, {region}, 0.5), frame);
}

TEST(VideoBlurRenderer, TheSecondRegionActsOnTheFirstsResult) {
    const QImage frame = colourFrame();
    VideoBlurRegion brighter = blurRegion({0.1, 0.1, 0.5, 0.5});
    brighter.exposure = 1;
    VideoBlurRegion blurred = blurRegion({0.3, 0.3, 0.5, 0.5});
    blurred.blurEnabled = true;
    const QImage both = drawn(frame, {brighter, blurred});
    // One call must equal two calls in a row, to the last bit. The boxes overlap between 0.3 and
    // 0.6 on both axes; without that overlap the reversed order below would give the same picture.
    EXPECT_EQ(both, drawn(drawn(frame, {brighter}), {blurred}));
    EXPECT_NE(both, drawn(drawn(frame, {blurred}), {brighter}));
}

TEST(VideoBlurRenderer, AMaskChangesOnlyThePixelsUnderItsDisc) {
    const QImage frame = colourFrame(128, 128);
    VideoBlurRegion region = maskedRegion(discPng());
    region.exposure = 2;
    // The box (32, 32, 64, 64): the disc of the 64-pixel mask has its centre at (64, 64) and a
    // radius of 16.
    const QImage result = drawn(frame, {region});
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            // Distances are taken from pixel centres, hence the 0.5. The ring from 14.5 to 17.5
            // around the radius of 16 is left unchecked because the soft edge of the mask mixes
            // both pictures there.
            const double distance = std::hypot(x + 0.5 - 64, y + 0.5 - 64);
            if (distance > 17.5) {
                EXPECT_EQ(result.pixel(x, y), frame.pixel(x, y)) << x << "," << y;
            } else if (distance < 14.5) {
                EXPECT_NE(result.pixel(x, y), frame.pixel(x, y)) << x << "," << y;
            }
        }
    region.inverted = true;
    const QImage inverse = drawn(frame, {region});
    EXPECT_EQ(inverse.pixel(64, 64), frame.pixel(64, 64));
    EXPECT_NE(inverse.pixel(5, 5), frame.pixel(5, 5));
}

TEST(VideoBlurRenderer, ASecondFrameWithTheSameMaskHitsTheCache) {
    const QImage frame = colourFrame();
    VideoBlurRegion region = maskedRegion(discPng());
    region.blurEnabled = true;
    drawn(frame, {region}, 1);
    // The count is read after the first drawing, which may hit or miss depending on the tests that
    // ran before. The second drawing, at another time but with the same mask, must add exactly one
    // hit.
    const qsizetype hits = decodedMaskCache().hits();
    drawn(frame, {region}, 2);
    EXPECT_EQ(decodedMaskCache().hits(), hits + 1);
}

TEST(VideoBlurRenderer, EightThreadsDrawTheSameMaskedFrameAlike) {
    const QImage frame = colourFrame(160, 120);
    VideoBlurRegion masked = maskedRegion(discPng());
    masked.blurEnabled = true;
    masked.exposure = 0.5;
    masked.saturation = 1.5;
    VideoBlurRegion inverted = blurRegion({0.6, 0.6, 0.3, 0.3});
    inverted.inverted = true;
    inverted.blurEnabled = true;
    inverted.strength = 50;
    const std::vector<VideoBlurRegion> regions{masked, inverted};
    // Drawn on one thread before the others start, as the reference for their 8 × 25 = 200
    // drawings.
    const QImage expected = VideoBlurRenderer::image(frame, regions, 1, 1);
    // The threads only count differences, through an atomic, and the expectation runs once they
    // are done.
    std::atomic<int> different = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i)
                if (VideoBlurRenderer::image(frame, regions, 1, 1) != expected)
                    ++different;
        });
    // The threads refer to local variables of the test, so they must end before those are
    // destroyed and before the count is read.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(different.load(), 0);
}

TEST(VideoBlurRenderer, CorrectedLeavesZeroExposureAndFullSaturationAlone) {
    const QImage frame = colourFrame();
    EXPECT_EQ(VideoBlurRenderer::corrected(frame, 0, 1), frame);
    const auto identity = VideoBlurRenderer::exposureTable(0);
    // Decoding to linear light and encoding again must return every one of the 256 levels after
    // rounding; an error of one level would tint untouched pictures.
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(identity[v], v);
    const auto table = VideoBlurRenderer::exposureTable(1);
    // Level 128 becomes 175.6 and is rounded to 176. Black stays 0 when doubled, and white is
    // clipped at full light, so it stays 255.
    EXPECT_EQ(table[128], 176);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[255], 255);
}
