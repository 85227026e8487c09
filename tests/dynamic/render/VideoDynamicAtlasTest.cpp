/*
 * Checks the drawing side of the renderer: the atlas of glyph cells with its plate and mask, the
 * block bitmaps put together from it, and the preview image that lays those blocks on a frame.
 * Sizes are checked as arithmetic on cells, slots and insets, and looks by sampling single pixels.
 * The atlas and raster caches are shared by the whole process, so tests that count entries or hits
 * clear them first. Errors surface as exceptions from the atlas and bitmap calls, while the frame
 * and preview calls answer unusable input with an empty rectangle or the unchanged picture.
 */
#include "dynamic/render/VideoDynamicRenderer.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace morvane {
namespace {

namespace R = VideoDynamicRenderer;

// A stopwatch over 4…79 s (8 slots) in the default style.
VideoDynamicOverlay stopwatch() {
    // The clock lasts 75 s and reads HH:MM:SS, hence the eight slots, colons included.
    VideoDynamicOverlay overlay;
    overlay.start = 4;
    overlay.end = 79;
    return overlay;
}

R::RenderError::Case failure(const std::function<void()>& call) {
    try {
        call();
    } catch (const R::RenderError& error) {
        return error.errorCase();
    }
    // The recorded failure already fails the test; the value returned after it only satisfies the
    // signature, even where the caller expects invalidGeometry.
    ADD_FAILURE() << "no RenderError";
    return R::RenderError::Case::invalidGeometry;
}

int alphaAt(const QImage& image, int x, int y) {
    return qAlpha(image.pixel(x, y));
}

// A grey frame in the engine's format.
QImage greyFrame(int width, int height) {
    // Comparisons of whole images below rely on the preview handing back this same format.
    QImage frame(width, height, QImage::Format_RGBX8888);
    frame.fill(QColor(90, 90, 90));
    return frame;
}

TEST(VideoDynamicAtlasTest, SizesFollowTheFrameScaleAndTheSlots) {
    const R::Atlas atlas = R::atlas(stopwatch(), 1920, 1080);
    // s = 1.5: a padding of 12 gives ceil(18) + 2.
    EXPECT_EQ(atlas.inset, 20);
    EXPECT_EQ(atlas.verticalInset, 20);
    EXPECT_EQ(atlas.slotCount, 8);
    // The strip holds 14 cells whatever the overlay shows: the space, ten digits, the colon, the
    // minus and the point, in that order. The block is as wide as its slots plus both insets, here
    // 8 cells + 2 × 20.
    EXPECT_EQ(atlas.image.size(), QSize(14 * atlas.cellWidth, atlas.cellHeight));
    EXPECT_EQ(atlas.width(), 8 * atlas.cellWidth + 40);
    EXPECT_EQ(atlas.height(), atlas.cellHeight + 40);
    EXPECT_EQ(atlas.mask.size(), atlas.plate.size());
    // 66 points of DejaVu Sans: the minus sign, the widest glyph, advances 0.838 em (55.3
    // pixels); the line is 1.164 em (76.8 pixels) tall.
    EXPECT_NEAR(atlas.cellWidth, 60, 1);
    EXPECT_NEAR(atlas.cellHeight, 81, 4);
    // The space's cell is empty, the digits' are not.
    const auto inked = [&](int glyph) {
        for (int y = 0; y < atlas.cellHeight; ++y)
            for (int x = glyph * atlas.cellWidth; x < (glyph + 1) * atlas.cellWidth; ++x)
                if (alphaAt(atlas.image, x, y) > 0)
                    return true;
        return false;
    };
    // Cell 0 has to stay blank because a slot without a character is drawn by selecting glyph 0.
    EXPECT_FALSE(inked(0));
    for (int glyph = 1; glyph < 14; ++glyph)
        EXPECT_TRUE(inked(glyph)) << glyph;
}

TEST(VideoDynamicAtlasTest, DigitsThatDoNotFitShrinkButNeverBelowOnePoint) {
    VideoDynamicOverlay wide = stopwatch();
    VideoDynamicOverlay narrow = stopwatch();
    // 0.2 × 1920 = 384 pixels, less 40 for the insets, leaves 344 for eight slots. The bounds
    // below therefore admit whole cell widths from 37 to 43.
    narrow.width = 0.2;
    const R::Atlas shrunk = R::atlas(narrow, 1920, 1080);
    EXPECT_LT(shrunk.cellWidth, R::atlas(wide, 1920, 1080).cellWidth);
    // 0.98 of the size that fits: the slots fit the room left by the insets.
    EXPECT_LE(8 * shrunk.cellWidth, std::floor(0.2 * 1920) - 40);
    EXPECT_GT(8 * shrunk.cellWidth, 0.85 * (std::floor(0.2 * 1920) - 40));

    // Too narrow even for a 1-point font: that font, and a block wider than the room.
    VideoDynamicOverlay tiny = stopwatch();
    // This is 0.00192 pixels of room, far less than the insets alone take, so no font size can
    // fit.
    tiny.width = 0.000001;
    VideoDynamicOverlay onePoint = stopwatch();
    // The frame scale of 1.5 turns this into exactly one pixel-scaled point, giving the cell size
    // at which shrinking has to stop.
    onePoint.style.fontSize = 1 / 1.5;
    const R::Atlas least = R::atlas(tiny, 1920, 1080);
    const R::Atlas reference = R::atlas(onePoint, 1920, 1080);
    EXPECT_EQ(least.cellWidth, reference.cellWidth);
    EXPECT_EQ(least.cellHeight, reference.cellHeight);
    EXPECT_GT(least.width(), 1);
}

TEST(VideoDynamicAtlasTest, EveryBlockHasTheWidthOfItsSlots) {
    VideoDynamicOverlay counter = stopwatch();
    counter.kind = VideoDynamicKind::counter;
    counter.fromValue = 0;
    counter.toValue = 100;
    const R::Atlas atlas = R::atlas(counter, 1280, 720);
    ASSERT_EQ(atlas.slotCount, 3);
    // The texts are "  0", " 49" and "100" (37 of 75 s gives 49.3). A width that followed the text
    // would make the block jump during the count.
    for (const double t : {4.0, 41.0, 79.0}) {
        const QImage block = R::bitmap(counter, 1280, 720, t);
        EXPECT_EQ(block.width(), 3 * atlas.cellWidth + 2 * atlas.inset) << t;
        EXPECT_EQ(block.height(), atlas.height()) << t;
    }
    // At the start the text is "  0": the two leading cells stay empty.
    const QImage first = R::bitmap(counter, 1280, 720, 4);
    // The area spans the left inset and two cells over the full height; the overlay has no plate
    // here, so a single inked pixel means the digit was not aligned to the right.
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < atlas.inset + 2 * atlas.cellWidth; ++x)
            ASSERT_EQ(alphaAt(first, x, y), 0) << x << ',' << y;
}

TEST(VideoDynamicAtlasTest, PlatesMasksAndBlockOpacity) {
    VideoDynamicOverlay plain = stopwatch();
    plain.style.backgroundEnabled = true;
    plain.style.backgroundOpacity = 0;
    const R::Atlas clear = R::atlas(plain, 1280, 720);
    const QPoint middle(clear.width() / 2, clear.height() / 2);
    for (int y = 0; y < clear.height(); ++y)
        for (int x = 0; x < clear.width(); ++x)
            ASSERT_EQ(alphaAt(clear.plate, x, y), 0);
    // The mask describes the shape of the plate, not its colour: it stays opaque white inside even
    // when the plate is fully transparent, and clear outside the rounded corner.
    EXPECT_EQ(clear.mask.pixel(middle), qRgba(255, 255, 255, 255));
    EXPECT_EQ(alphaAt(clear.mask, 0, 0), 0);

    VideoDynamicOverlay coloured = stopwatch();
    coloured.style.backgroundEnabled = true;
    coloured.style.backgroundOpacity = 1;
    coloured.style.blockOpacity = 0.5;
    // The plate's corner pixel inside the rounding: half opaque in the block.
    const QImage faded = R::bitmap(coloured, 1280, 720, 4);
    // At 720 lines the inset is 12 + 2 = 14, so column 10 shows the plate without digits. 0.5 ×
    // 255 = 127.5, and the tolerance accepts either rounding.
    EXPECT_NEAR(alphaAt(faded, 10, faded.height() / 2), 128, 1);

    VideoDynamicOverlay glass = coloured;
    // A glass block's bitmap leaves the block opacity out, because the export applies it through
    // the glass mask. Applying it here too would fade the block twice.
    glass.style.backgroundMode = VideoTextBackgroundMode::blur;
    const QImage opaque = R::bitmap(glass, 1280, 720, 4);
    EXPECT_EQ(alphaAt(opaque, 10, opaque.height() / 2), 255);
}

TEST(VideoDynamicAtlasTest, UnusableOverlaysAndFramesFail) {
    using Case = R::RenderError::Case;
    const VideoDynamicOverlay overlay = stopwatch();
    EXPECT_EQ(failure([&] { R::atlas(overlay, 0, 0); }), Case::invalidGeometry);
    EXPECT_EQ(failure([&] { R::atlas(overlay, 40000, 720); }), Case::invalidGeometry);
    // bitmap() throws on a time that is not a number, while the preview call at the end of this
    // test returns its frame for the same input.
    EXPECT_EQ(failure([&] { R::bitmap(overlay, 1280, 720, NAN); }), Case::invalidGeometry);
    VideoDynamicOverlay invalid = overlay;
    invalid.decimals = 3;
    EXPECT_EQ(failure([&] { R::atlas(invalid, 1280, 720); }), Case::invalidGeometry);
    // 400 points on a 8K frame: glyphs of about 1,500 pixels, an atlas over 8192 wide.
    VideoDynamicOverlay huge = overlay;
    huge.style.fontSize = 400;
    EXPECT_EQ(failure([&] { R::atlas(huge, 7680, 4320); }), Case::tooLarge);
    // A failed layout must not leave an entry in the cache, where a later call could take it for a
    // usable atlas.
    EXPECT_FALSE(R::atlasCache().contains({R::LayoutKey::of(huge, 7680, 4320), QString()}));
    // Placement does not throw for the same overlay: callers get an empty rectangle and have to
    // check for it.
    EXPECT_EQ(R::frame(huge, 7680, 4320, 10), QRect(0, 0, 0, 0));
    EXPECT_EQ(
        R::RenderError(Case::tooLarge).errorDescription(),
        QStringLiteral("Динамический текст слишком большой. Уменьшите шрифт или ширину блока."));
    EXPECT_EQ(R::RenderError(Case::invalidGeometry).errorDescription(),
              QStringLiteral("Не удалось подготовить динамический текст. Проверьте значения, "
                             "стиль и размер кадра."));

    // The preview leaves such frames alone.
    const QImage frame = greyFrame(64, 36);
    const VideoDynamicOverlay list[]{overlay};
    EXPECT_EQ(R::image(frame, list, NAN), frame);
    EXPECT_EQ(R::image(QImage(), list, 10), QImage());
}

TEST(VideoDynamicAtlasTest, MovingOrShiftingReusesTheAtlasAndChangingItsLookDoesNot) {
    // Other tests in the process fill these caches too, and the counts below are exact.
    R::atlasCache().clear();
    R::rasterCache().clear();
    const VideoDynamicOverlay overlay = stopwatch();
    R::bitmap(overlay, 1280, 720, 10);
    ASSERT_EQ(R::atlasCache().count(), 1);
    ASSERT_EQ(R::rasterCache().count(), 1);

    VideoDynamicOverlay moved = overlay;
    // Position is no part of the cache key, so dragging a block costs no new drawing.
    moved.centerX = 0.1;
    moved.centerY = 0.9;
    VideoDynamicOverlay shifted = overlay;
    shifted.start += 30;
    shifted.end += 30;
    const qsizetype hits = R::rasterCache().hits();
    EXPECT_EQ(R::bitmap(moved, 1280, 720, 10), R::bitmap(overlay, 1280, 720, 10));
    // 40 s on the shifted clock shows the same 00:00:06.
    R::bitmap(shifted, 1280, 720, 40);
    // The three hits are the moved, the original and the shifted overlay: each asks for the same
    // text in the same look.
    EXPECT_EQ(R::rasterCache().hits(), hits + 3);
    EXPECT_EQ(R::atlasCache().count(), 1);

    VideoDynamicOverlay larger = overlay;
    larger.style.fontSize = 50;
    VideoDynamicOverlay red = overlay;
    red.style.textColor = VideoRGBA{1, 0, 0, 1};
    R::atlas(larger, 1280, 720);
    R::atlas(red, 1280, 720);
    R::atlas(overlay, 1920, 1080);
    // One entry is left from the start; the font size, the colour and the frame size add one each.
    EXPECT_EQ(R::atlasCache().count(), 4);
}

TEST(VideoDynamicAtlasTest, ThePreviewLaysEachActiveBlockAtItsFrame) {
    VideoDynamicOverlay overlay = stopwatch();
    overlay.centerX = 0;
    overlay.style.backgroundEnabled = true;
    overlay.style.backgroundColor = VideoRGBA{0, 0, 1, 1};
    overlay.style.backgroundOpacity = 1;
    const QRect placed = R::frame(overlay, 1280, 720, 10);
    // Half the block lies left of the frame.
    EXPECT_EQ(placed.x(), int(std::floor(-placed.width() * 0.5 + 0.00000001)));
    const VideoDynamicOverlay list[]{overlay};
    const QImage frame = greyFrame(1280, 720);
    const QImage drawn = R::image(frame, list, 10);
    EXPECT_EQ(drawn.format(), frame.format());
    // The plate is blue inside the frame (above the digits), the rest of the frame unchanged.
    EXPECT_EQ(QColor(drawn.pixel(10, placed.top() + 7)), QColor(0, 0, 255));
    EXPECT_EQ(drawn.pixel(placed.right() + 5, placed.center().y()), frame.pixel(0, 0));
    // Before its start, on its own clock, and when disabled, nothing is drawn.
    EXPECT_EQ(R::image(frame, list, 3), frame);
    // The map gives this overlay a time of its own, 2 s, which replaces the 10 s of the call and
    // falls before its start at 4.
    EXPECT_EQ(R::image(frame, list, 10, {{overlay.id, 2.0}}), frame);
    VideoDynamicOverlay disabled = overlay;
    disabled.enabled = false;
    const VideoDynamicOverlay off[]{disabled};
    EXPECT_EQ(R::image(frame, off, 10), frame);
}

TEST(VideoDynamicAtlasTest, EightThreadsDrawTheSameFrame) {
    VideoDynamicOverlay clock = stopwatch();
    clock.decimals = 1;
    VideoDynamicOverlay counter = stopwatch();
    counter.kind = VideoDynamicKind::counter;
    counter.centerY = 0.2;
    counter.style.backgroundEnabled = true;
    counter.style.backgroundMode = VideoTextBackgroundMode::blur;
    const std::vector<VideoDynamicOverlay> overlays{clock, counter};
    const QImage frame = greyFrame(640, 360);
    R::atlasCache().clear();
    R::rasterCache().clear();
    // The reference is drawn before any thread exists, so it cannot suffer from the races it is
    // meant to reveal.
    const QImage expected = R::image(frame, overlays, 20);
    std::atomic<int> differing = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            // Each thread clears the raster cache at n = 0, 50, 100 and 150 while the others are
            // drawing, so lookups, insertions and removals overlap.
            for (int n = 0; n < 200; ++n) {
                // Every thread starts on cold caches now and then.
                if (n % 50 == 0)
                    R::rasterCache().clear();
                if (R::image(frame, overlays, 20) != expected)
                    ++differing;
            }
        });
    // The threads use the frame, the list and the reference by reference, so they must be joined
    // before the count is read and before those objects go away.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(differing, 0);
}

} // namespace
} // namespace morvane
