#include "tracking/render/BlurTrackingAppearance.h"
#include "tracking/render/BlurTrackingBox.h"
#include "tracking/render/BlurTrackingPlane.h"
#include "tracking/render/TrackingScenes.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace morvane;

namespace {

// A plane whose grey level at (x, y) is `level(x, y)`.
template <typename Level> BlurTrackingPlane planeOf(int width, int height, Level level) {
    BlurTrackingPlane plane;
    plane.width = width;
    plane.height = height;
    plane.pixels.resize(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            plane.pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                std::uint8_t(level(x, y));
    return plane;
}

BlurTrackingPlane flatPlane(int level) {
    return planeOf(64, 48, [&](int, int) { return level; });
}

BlurTrackingPlane checkerPlane(bool negative = false) {
    return planeOf(64, 48,
                   [&](int x, int y) { return ((x / 4 + y / 4) % 2 == 0) != negative ? 230 : 20; });
}

// The blob texture's frame seen as a plane (the frame is already plane-sized).
BlurTrackingPlane sceneOf(QSize size, const std::vector<QRectF>& squares) {
    return BlurTrackingPlane::of(test::sceneWith(size, squares));
}

} // namespace

TEST(BlurTrackingPlane, HasTheLongerSideAtMost480AndNeverGrows) {
    const struct {
        QSize frame;
        QSize plane;
    } cases[] = {{{1920, 1080}, {480, 270}}, {{300, 200}, {300, 200}}, {{4000, 3}, {480, 1}}};
    for (const auto& c : cases) {
        QImage frame(c.frame, QImage::Format_RGBA8888);
        frame.fill(QColor(200, 200, 200));
        const BlurTrackingPlane plane = BlurTrackingPlane::of(frame);
        EXPECT_EQ(QSize(plane.width, plane.height), c.plane) << c.frame.width();
        ASSERT_EQ(plane.pixels.size(), std::size_t(c.plane.width() * c.plane.height()));
        EXPECT_EQ(plane.pixels.front(), 200);
    }
}

TEST(BlurTrackingPlane, IsTheLumaOfTheFrameAndBlackForAFrameThatCannotBeRead) {
    QImage frame(960, 540, QImage::Format_ARGB32);
    frame.fill(QColor(255, 0, 0));
    frame.setPixelColor(0, 0, QColor(0, 0, 255));
    const BlurTrackingPlane red = BlurTrackingPlane::of(frame);
    // OpenCV's luma: 0.299 R + 0.587 G + 0.114 B.
    EXPECT_EQ(red.at(100, 100), 76);
    EXPECT_EQ(red.at(0, 0), (29 + 76 + 76 + 76 + 2) / 4);

    const BlurTrackingPlane none = BlurTrackingPlane::of(QImage());
    EXPECT_EQ(none, BlurTrackingPlane());
}

TEST(BlurTrackingAppearance, SamplesTheBoxAndMarksWhatLiesBeyondTheFrameInvisible) {
    // A horizontal ramp: column x has grey level 2x.
    const BlurTrackingPlane ramp = planeOf(100, 50, [](int x, int) { return 2 * x; });
    const BlurTrackingAppearance inside(ramp, QRectF(0.1, 0.2, 0.5, 0.5));
    EXPECT_TRUE(inside.fullyVisible);
    ASSERT_EQ(inside.values.size(), 768u);
    // Column 0's sample lies at x = (0.1 + 0.5 / 64) × 100 − 0.5.
    EXPECT_NEAR(inside.values[0], 2 * ((0.1 + 0.5 / 64) * 100 - 0.5) / 255, 1e-9);

    // Columns whose sample lies at or beyond W − 0.5 = 99.5 are not on the frame and take the
    // last column's level.
    const BlurTrackingAppearance over(ramp, QRectF(0.9, 0.2, 0.2, 0.5));
    EXPECT_FALSE(over.fullyVisible);
    for (int j = 0; j < 32; ++j) {
        const double x = (0.9 + (j + 0.5) / 32 * 0.2) * 100 - 0.5;
        EXPECT_EQ(over.visible[j], x < 99.5) << j;
        if (x >= 99) {
            EXPECT_NEAR(over.values[j], 198.0 / 255, 1e-9) << j;
        }
    }
    EXPECT_TRUE(over.visible[15]);
    EXPECT_FALSE(over.visible[16]);
}

TEST(BlurTrackingAppearance, MeasuresTellTheSameSubjectFromItsNegativeAndFlatLevelsApart) {
    const QRectF box(0.1, 0.1, 0.6, 0.6);
    const BlurTrackingAppearance checker(checkerPlane(), box);
    ASSERT_FALSE(checker.isFlat());
    EXPECT_NEAR(checker.correlation(BlurTrackingAppearance(checkerPlane(), box)), 1, 1e-12);
    EXPECT_TRUE(checker.matches(BlurTrackingAppearance(checkerPlane(), box)));
    const BlurTrackingAppearance negative(checkerPlane(true), box);
    EXPECT_NEAR(checker.correlation(negative), -1, 1e-12);
    EXPECT_FALSE(checker.matches(negative));

    // Flat templates match when their levels lie less than 0.04 apart; they never correlate.
    const BlurTrackingAppearance grey(flatPlane(100), box);
    ASSERT_TRUE(grey.isFlat());
    const struct {
        int level;
        bool matches;
    } flats[] = {{108, true}, {113, false}};
    for (const auto& flat : flats) {
        const BlurTrackingAppearance other(flatPlane(flat.level), box);
        EXPECT_EQ(grey.matches(other), flat.matches) << flat.level;
        EXPECT_EQ(grey.correlation(other), -1);
    }
}

TEST(BlurTrackingAppearance, PartlyVisibleTemplatesNeedEightCommonSamples) {
    const QRectF box(0.1, 0.1, 0.6, 0.6);
    for (const int common : {7, 8}) {
        BlurTrackingAppearance stored(checkerPlane(), box);
        BlurTrackingAppearance fresh(checkerPlane(), box);
        // Samples 0, 2, 4, …: the checker's alternate squares, so that they are not flat.
        std::fill(stored.visible.begin(), stored.visible.end(), false);
        stored.fullyVisible = false;
        for (int k = 0; k < common; ++k)
            stored.visible[std::size_t(k) * 3] = true;
        const auto agreement = stored.partialAgreement(fresh);
        EXPECT_EQ(agreement.has_value(), common == 8) << common;
        if (common == 7) {
            EXPECT_EQ(stored.correlation(fresh), -1);
            EXPECT_FALSE(stored.matches(fresh));
        }
    }
}

TEST(BlurTrackingBox, BoundedKeepsTheBoxInsideTheFrameWithAMinimumSize) {
    const QRectF box = BlurTrackingBox::bounded(QRectF(-0.1, 0.95, 0.002, 0.3));
    EXPECT_DOUBLE_EQ(box.x(), 0);
    EXPECT_DOUBLE_EQ(box.y(), 0.7);
    EXPECT_DOUBLE_EQ(box.width(), 0.005);
    EXPECT_DOUBLE_EQ(box.height(), 0.3);
}

TEST(BlurTrackingAppearance, LocateIgnoresAFlatTemplate) {
    const BlurTrackingAppearance grey(flatPlane(100), QRectF(0.1, 0.1, 0.3, 0.3));
    const BlurTrackingPlane scene = sceneOf({200, 150}, {QRectF(0.1, 0.1, 0.3, 0.3)});
    EXPECT_FALSE(grey.locate(scene, QRectF(0.1, 0.1, 0.3, 0.3), 0.2, std::nullopt, -1, 0));
}

TEST(BlurTrackingAppearance, LocateFindsASquareMovedSevenPixels) {
    const QSize size(200, 150);
    const QRectF square(0.3, 0.3, 0.2, 0.2);
    const BlurTrackingAppearance stored(sceneOf(size, {square}), square);
    const QRectF moved = square.translated(7.0 / size.width(), -3.0 / size.height());
    const BlurTrackingPlane after = sceneOf(size, {moved});
    // The grid search finds whole pixels; the exhaustive one refines to a quarter pixel.
    for (const double margin : {0.0, 0.06}) {
        const auto found = stored.locate(after, square, 0.08, std::nullopt, 0.8, margin);
        ASSERT_TRUE(found) << margin;
        EXPECT_NEAR((found->rect.x() - square.x()) * size.width(), 7, 0.25) << margin;
        EXPECT_NEAR((found->rect.y() - square.y()) * size.height(), -3, 0.25) << margin;
        EXPECT_GT(found->score, 0.95);
    }
}

TEST(BlurTrackingAppearance, TwoEqualCopiesGiveNoMarginButTheFirstBestWithoutOne) {
    // Two copies 32 pixels left and right of the box searched around, both on the coarse grid
    // (the radius gives 56 and 28 pixels) and at binary fractions, so that they score exactly
    // alike.
    const QSize size(256, 128);
    const QRectF near(0.375, 0.375, 0.125, 0.25);
    const QRectF left = near.translated(-0.125, 0);
    const QRectF right = near.translated(0.125, 0);
    const double radius = 0.218;
    const BlurTrackingAppearance stored(sceneOf(size, {left}), left);
    const BlurTrackingPlane twice = sceneOf(size, {left, right});
    EXPECT_FALSE(stored.locate(twice, near, radius, std::nullopt, 0.8, 0.06));
    const auto first = stored.locate(twice, near, radius, std::nullopt, 0.8, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->rect, left);
    EXPECT_NEAR(first->score, 1, 1e-9);
    // The same search finds the right copy alone, and with one copy the margin holds.
    const auto other = stored.locate(sceneOf(size, {right}), near, radius, std::nullopt, 0.8, 0);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->rect, right);
    const auto alone = stored.locate(sceneOf(size, {left}), near, radius, std::nullopt, 0.8, 0.06);
    ASSERT_TRUE(alone);
    EXPECT_NEAR(alone->rect.x(), left.x(), 0.25 / size.width());
}
