/*
 * Checks how a subtitle gets onto the video preview, from the canvas that draws one render frame
 * to the overlay that picks the line at the current time and places the canvas on the picture. The
 * geometry functions are tested alone with worked sizes, the overlay with an editor model and a
 * fixture clip. The model tests store a time first and then call refresh(), because the canvas is
 * read right after. An unchanged frame is not drawn again, which the draw count makes visible.
 */
#include "reframe/VerticalReframe.h"
#include "subtitles/views/SubtitleCanvasView.h"
#include "subtitles/views/SubtitlePreviewOverlay.h"

#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "subtitles/SubtitleCueFixture.h"
#include "subtitles/SubtitleTypography.h"
#include "subtitles/editing/SubtitleEditing.h"
#include "subtitles/render/SubtitleTypographyRenderer.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "text/views/VideoTextCanvasInputView.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace morvane;
using test::subtitleCue;

namespace {

// Leaves the style at its defaults and the typography unset, so a test changes just the field it
// is about.
SubtitleRenderFrame frameOf(const QString& text, int width, int height) {
    SubtitleRenderFrame frame;
    frame.content.text = text;
    frame.width = width;
    frame.height = height;
    return frame;
}

} // namespace

TEST(SubtitleCanvasViewTest, DrawsOnlyForADifferentFrameAndAtMost1536Pixels) {
    SubtitleCanvasView canvas;
    const SubtitleRenderFrame big = frameOf(QStringLiteral("Привет"), 3840, 2160);
    canvas.update(big);
    canvas.update(big);
    EXPECT_EQ(canvas.drawCount(), 1);
    // The longer side is brought down to 1536, a factor of 1536 / 3840 = 0.4, and 2160 × 0.4 gives
    // 864.
    EXPECT_EQ(canvas.image().size(), QSize(1536, 864));
    EXPECT_TRUE(canvas.testAttribute(Qt::WA_TransparentForMouseEvents));

    // Only the highlighted range differs from the last frame, and that alone must cause a new
    // drawing.
    SubtitleRenderFrame highlighted = big;
    highlighted.content.highlightedRange = SubtitleTextRange{0, 3};
    canvas.update(highlighted);
    EXPECT_EQ(canvas.drawCount(), 2);

    // Nothing to show: empty text, a bad style or size, styled word blocks. No message.
    SubtitleRenderFrame badStyle = big;
    // A style position of 95 is refused by the drawing, as is a width of 9000 in the next frame.
    badStyle.style.position = 95;
    SubtitleRenderFrame tooLarge = frameOf(QStringLiteral("Привет"), 9000, 2160);
    SubtitleRenderFrame styled = big;
    styled.typography = SubtitleTypographyFrame{};
    for (const SubtitleRenderFrame& frame : {frameOf({}, 1920, 1080), badStyle, tooLarge, styled}) {
        // Draws a good frame before each bad one, so a null image can only come from the frame
        // under test and not from the one before.
        canvas.update(big);
        ASSERT_FALSE(canvas.image().isNull());
        canvas.update(frame);
        EXPECT_TRUE(canvas.image().isNull());
    }
}

TEST(SubtitlePreviewOverlayTest, ThePictureRectangleFollowsTheSourceAndTheVerticalPlan) {
    // 1920 × 1080 fits the width of 960 at half size, giving a height of 540, and (800 − 540) / 2
    // = 130 centres it.
    EXPECT_EQ(SubtitlePreviewOverlay::pictureRect(QSizeF(960, 800), 1920, 1080, {}, 0),
              QRectF(0, 130, 960, 540));
    // A height of 0 counts as 1.
    EXPECT_EQ(SubtitlePreviewOverlay::pictureRect(QSizeF(100, 100), 50, 0, {}, 0),
              QRectF(0, 49.0, 100, 2));
    // Odd sizes are rounded up to the next even number, for the width and the height separately.
    EXPECT_EQ(SubtitlePreviewOverlay::renderSize(1919, 1081, {}), QSize(1920, 1082));

    const VerticalReframe halves = VerticalReframe::stacked(0, 10, 1920, 1080, 1080);
    EXPECT_EQ(SubtitlePreviewOverlay::renderSize(1920, 1080, halves), QSize(1080, 1920));
    // The 1080 × 1920 picture now fits by height: 800 / 1920 × 1080 = 450 wide, with (960 − 450) /
    // 2 = 255 at each side.
    EXPECT_EQ(SubtitlePreviewOverlay::pictureRect(QSizeF(960, 800), 1920, 1080, halves, 1),
              QRectF(255, 0, 450, 800));

    // A plain crop plan: the crop window of the time on the displayed source picture.
    VerticalReframe crop;
    crop.start = 0;
    crop.end = 10;
    crop.sourceWidth = 1920;
    crop.sourceHeight = 1080;
    const QRectF window = crop.cropRect(1);
    // The whole source is shown at half size from y = 130, so the window's numbers are halved and
    // only y gets the offset.
    const QRectF shown = SubtitlePreviewOverlay::pictureRect(QSizeF(960, 800), 1920, 1080, crop, 1);
    EXPECT_DOUBLE_EQ(shown.width(), window.width() / 2);
    EXPECT_DOUBLE_EQ(shown.height(), window.height() / 2);
    EXPECT_DOUBLE_EQ(shown.x(), window.x() / 2);
    EXPECT_DOUBLE_EQ(shown.y(), 130 + window.y() / 2);
}

TEST(SubtitlePreviewOverlayTest, ShowsTheLineUnderThePlayheadOnThePicture) {
    EditorViewModel model(test::editorOptions());
    ASSERT_TRUE(test::openAndLoad(model, test::MediaFixtures::standard()));
    ASSERT_TRUE(model.mediaInfo->has_value());

    SubtitleTrack track;
    track.start = 0;
    track.end = model.mediaInfo.get()->duration;
    track.cues = CowVector<SubtitleCue>({subtitleCue(1, 2, QStringLiteral("Строка"))});
    model.componentRegistry().get<SubtitleEditing>().setSelectionSubtitles(track);

    SubtitlePreviewOverlay overlay(model, model.componentRegistry().get<SubtitleEditing>());
    overlay.resize(800, 800);
    // The line runs from 1 to 2 s, so 1.5 falls inside it. The overlay sees the new time at the
    // refresh() that follows.
    model.storeCurrentTime(1.5);
    overlay.refresh();
    EXPECT_TRUE(overlay.canvas().isVisibleTo(&overlay));
    const QSize source(model.mediaInfo.get()->width, model.mediaInfo.get()->height);
    // The canvas covers the picture rectangle rounded to whole pixels, not the whole overlay.
    EXPECT_EQ(overlay.canvas().geometry(),
              SubtitlePreviewOverlay::pictureRect(QSizeF(800, 800), source.width(), source.height(),
                                                  {}, 1.5)
                  .toRect());
    EXPECT_FALSE(overlay.canvas().image().isNull());

    // Playing on within the line draws nothing new; leaving it hides the canvas.
    const int draws = overlay.canvas().drawCount();
    model.storeCurrentTime(1.6);
    overlay.refresh();
    EXPECT_EQ(overlay.canvas().drawCount(), draws);
    model.storeCurrentTime(2.5);
    overlay.refresh();
    EXPECT_FALSE(overlay.canvas().isVisibleTo(&overlay));
    // Goes back to 1.5 s, where the line was visible before, so only the audio-only selection can
    // hide the canvas.
    model.storeSelectionAudioOnly(true);
    model.storeCurrentTime(1.5);
    overlay.refresh();
    EXPECT_FALSE(overlay.canvas().isVisibleTo(&overlay));
}

TEST(SubtitlePreviewOverlayTest, ALineWithStyledBlocksShowsItsBlocks) {
    EditorViewModel model(test::editorOptions());
    ASSERT_TRUE(test::openAndLoad(model, test::MediaFixtures::standard()));
    ASSERT_TRUE(model.mediaInfo->has_value());

    // The same words twice, the second line with styled blocks over its two words.
    SubtitleCue plain = subtitleCue(1, 2, QStringLiteral("Оформленная строка"));
    // Both lines have the same text, so a difference between the pictures comes from the blocks.
    SubtitleCue styled = subtitleCue(3, 4, plain.text);
    styled.typography = SubtitleTypography::assembly(2);
    ASSERT_EQ(styled.typography->blocks.size(), 2u);
    SubtitleTrack track;
    track.start = 0;
    track.end = model.mediaInfo.get()->duration;
    track.cues = CowVector<SubtitleCue>({plain, styled});
    model.componentRegistry().get<SubtitleEditing>().setSelectionSubtitles(track);

    SubtitlePreviewOverlay overlay(model, model.componentRegistry().get<SubtitleEditing>());
    overlay.resize(800, 800);
    // Returns the image by value, so the first picture survives the canvas drawing the second.
    const auto pictureAt = [&](double time) {
        model.storeCurrentTime(time);
        overlay.refresh();
        EXPECT_TRUE(overlay.canvas().isVisibleTo(&overlay)) << time;
        return overlay.canvas().image();
    };
    const QImage plainPicture = pictureAt(1.5);
    // Both blocks show once the second word has begun.
    const QImage styledPicture = pictureAt(3.8);
    ASSERT_FALSE(plainPicture.isNull());
    ASSERT_FALSE(styledPicture.isNull());
    EXPECT_NE(styledPicture, plainPicture);

    const QSize size = SubtitlePreviewOverlay::renderSize(
        int(model.mediaInfo.get()->width), int(model.mediaInfo.get()->height), std::nullopt);
    const SubtitleRenderFrame request = SubtitlePreviewOverlay::request(track, styled, 3.8, size);
    // For a line with blocks the plain content stays empty and the typography frame carries
    // everything to draw.
    EXPECT_EQ(request.content, SubtitleDisplayContent{});
    ASSERT_TRUE(request.typography);
    EXPECT_EQ(request.typography->overlays.size(), 2u);
    // The canvas shows the blocks' bitmap of that frame.
    const std::optional<QImage> expected = SubtitleTypographyRenderer::typographyBitmap(
        *request.typography, size.width(), size.height(), SubtitleCanvasView::maximumDimension);
    ASSERT_TRUE(expected);
    EXPECT_EQ(styledPicture, *expected);
    // Without the line open for typography no block frames are offered.
    EXPECT_FALSE(overlay.blockInput().isVisibleTo(&overlay));
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
}
