/*
 * Runs revealMaskOverlay against a temporary folder and reads back what it left there: an ffconcat
 * list of pictures with durations, and the PNG masks that the list names. A test builds a camera
 * piece with its reveals, gives the frame stamps, then checks list entries, files and single
 * pixels. Red in a mask holds the window and green its shadow; a stretch without a window gets the
 * black blank picture. The expected durations follow from one rule: a frame's interval ends
 * half-way to the next frame, and neighbouring intervals with the same picture become one entry.
 * The last test calls plane directly and needs no folder.
 */
#include "media/render/VideoMediaExport.h"

#include "media/VideoMediaError.h"
#include "media/VideoMediaGeometry.h"
#include "platform/CancelledError.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using namespace VideoMediaExport;

// The canvas has the 16:9 shape of the 160 by 90 source below. A window covering 80 % of it leaves
// margins of 32 and 18 pixels, and the pixel checks are placed around those edges.
constexpr int width = 320;
constexpr int height = 180;

// The ramps are short by default, so that a sampled frame normally falls where the reveal has its
// full weight and the mask does not change from frame to frame.
WebcamReveal reveal(double start, double end, WebcamPresentation presentation,
                    double ramps = 0.01) {
    return {.id = QUuid::createUuid(),
            .start = start,
            .end = end,
            .presentation = presentation,
            .coverage = 0.8,
            .rampIn = ramps,
            .rampOut = ramps};
}

VideoMediaOverlay camera(double start, double end, std::vector<WebcamReveal> reveals) {
    VideoMediaOverlay piece;
    piece.name = QStringLiteral("Камера");
    piece.kind = VideoMediaKind::video;
    // No test creates this file: a mask is worked out from the piece's numbers, not from its
    // pixels.
    piece.sourcePath = QStringLiteral("/tmp/camera.mp4");
    piece.sourceDuration = 60;
    piece.sourceWidth = 160;
    piece.sourceHeight = 90;
    piece.start = start;
    piece.end = end;
    piece.centerX = 0.8;
    piece.centerY = 0.8;
    piece.width = 0.25;
    piece.cornerRadius = 0.1;
    piece.webcamGroupID = QUuid::createUuid();
    piece.webcamReveals = std::move(reveals);
    return piece;
}

// Stamps at the given relative times, `offset` later on the display axis.
FrameTimes stamps(std::initializer_list<double> relative, double offset = 0) {
    // The calls here leave the offset at zero, so both times of a stamp are equal.
    std::vector<TrackingFrameStamp> list;
    for (const double time : relative)
        list.push_back({time + offset, time, 0});
    return list;
}

class VideoMediaExportRevealTest : public ::testing::Test {
protected:
    // The token is a fresh one that nobody cancels, and no window lists are asked for. Tests that
    // need either call revealMaskOverlay themselves.
    QString write(const std::vector<VideoMediaOverlay>& overlays, double start, double end,
                  const FrameTimes& frames, int w = width, int h = height) {
        return revealMaskOverlay(overlays, start, end, w, h, frames, folder.path(),
                                 *CancellationToken::create());
    }

    QString list(const QString& name = QStringLiteral("camera-reveal.ffconcat")) const {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromUtf8(file.readAll());
    }

    // The entries of the list: (file, duration; −1 for the closing one).
    std::vector<std::pair<QString, double>>
    entries(const QString& name = QStringLiteral("camera-reveal.ffconcat")) const {
        // Six characters go before the file name and one closing quote after it; "duration " takes
        // nine. A duration belongs to the file line above it, so a list that began with a duration
        // would call back() on an empty vector. Option lines are skipped.
        std::vector<std::pair<QString, double>> result;
        for (const QString& line : list(name).split(u'\n')) {
            if (line.startsWith(QStringLiteral("file '")))
                result.emplace_back(line.mid(6).chopped(1), -1);
            else if (line.startsWith(QStringLiteral("duration ")))
                result.back().second = line.mid(9).toDouble();
        }
        return result;
    }

    // The pattern matches the blank picture too, so the counts in the tests include it. Sorting by
    // name puts the numbered pictures before it.
    QStringList pictures() const {
        return QDir(folder.path())
            .entryList({QStringLiteral("camera-reveal-*.png")}, QDir::Files, QDir::Name);
    }

    QImage picture(const QString& name) const { return QImage(folder.filePath(name)); }

    QTemporaryDir folder;
};

// The reveal begins at 3 s, after the range has ended at 2 s, so the four frames merge into one
// blank entry. The list names its last file once more without a duration, which is why even a
// still sequence has two entries.
TEST_F(VideoMediaExportRevealTest, WithoutARevealTheBlankCoversTheRange) {
    const VideoMediaOverlay piece = camera(0, 4, {reveal(3, 4, WebcamPresentation::expanded)});
    write({piece}, 0, 2, stamps({0, 0.5, 1, 1.5}));
    EXPECT_EQ(list(), QStringLiteral("ffconcat version 1.0\n"
                                     "file 'camera-reveal-blank.png'\n"
                                     "option framerate 1000000\n"
                                     "duration 2\n"
                                     "file 'camera-reveal-blank.png'\n"
                                     "option framerate 1000000\n"));
    EXPECT_EQ(pictures(), QStringList{QStringLiteral("camera-reveal-blank.png")});
    const QImage blank = picture(QStringLiteral("camera-reveal-blank.png"));
    EXPECT_EQ(blank.size(), QSize(width, height));
    // The mask is carried by the colour channels, so black has to be opaque black and not
    // transparency.
    EXPECT_FALSE(blank.hasAlphaChannel());
    EXPECT_EQ(blank.pixel(width / 2, height / 2), qRgb(0, 0, 0));
}

// With no stamps the range is a single interval sampled at its start. The reveal holds 1 s, so its
// picture stays for the whole 2 s although the reveal itself ends at 1.5 s.
TEST_F(VideoMediaExportRevealTest, WithoutStampsTheStartIsSampled) {
    const VideoMediaOverlay piece = camera(0, 4, {reveal(0.5, 1.5, WebcamPresentation::fullFrame)});
    write({piece}, 1, 3, std::nullopt);
    const auto shown = entries();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].first, QStringLiteral("camera-reveal-0.png"));
    EXPECT_DOUBLE_EQ(shown[0].second, 2);
    // Full frame at full weight: the whole canvas is the window, no shadow.
    const QImage mask = picture(QStringLiteral("camera-reveal-0.png"));
    EXPECT_EQ(mask.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(mask.pixel(width - 1, height - 1), qRgb(255, 0, 0));
}

// Frame 1 at 0.033 s lies before the reveal and frame 2 at 0.067 s lies in it, past the ramp that
// ends at 0.055 s. The switch therefore comes at the border of their intervals, 0.05 s, and not at
// 0.045 s. Frames 0 and 1 are both blank and share the first entry.
TEST_F(VideoMediaExportRevealTest, ARevealBeginsAtTheIntervalWhoseSampleItHolds) {
    // Frames every 30th of a second; the reveal starts at 0.045 s, between frames 1 and 2.
    const VideoMediaOverlay piece = camera(0, 1, {reveal(0.045, 1, WebcamPresentation::expanded)});
    write({piece}, 0, 0.1, stamps({0, 1 / 30.0, 2 / 30.0}));
    const auto shown = entries();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].first, QStringLiteral("camera-reveal-blank.png"));
    // Half-way between frames 1 and 2.
    EXPECT_NEAR(shown[0].second, 0.05, 1e-12);
    EXPECT_EQ(shown[1].first, QStringLiteral("camera-reveal-0.png"));
    EXPECT_NEAR(shown[1].second, 0.05, 1e-12);
    EXPECT_EQ(shown[2], std::pair(QStringLiteral("camera-reveal-blank.png"), -1.0));
}

// The sequence is blank up to 0.05 s and revealed up to 0.1 s, and each window list is a cut from
// it with durations counted from the window's own start.
TEST_F(VideoMediaExportRevealTest, AWindowListHoldsThePartOfTheSequenceOverIt) {
    const VideoMediaOverlay piece = camera(0, 1, {reveal(0.045, 1, WebcamPresentation::expanded)});
    const std::vector<RevealWindow> windows{
        {0.025, 0.1, folder.filePath(QStringLiteral("early.ffconcat"))},
        {0.05, 0.1, folder.filePath(QStringLiteral("exact.ffconcat"))},
        {0.06, 0.07, folder.filePath(QStringLiteral("inside.ffconcat"))}};
    revealMaskOverlay(std::vector{piece}, 0, 0.1, width, height, stamps({0, 1 / 30.0, 2 / 30.0}),
                      folder.path(), *CancellationToken::create(), windows);
    const auto early = entries(QStringLiteral("early.ffconcat"));
    ASSERT_EQ(early.size(), 3u);
    EXPECT_EQ(early[0].first, QStringLiteral("camera-reveal-blank.png"));
    EXPECT_NEAR(early[0].second, 0.025, 1e-12);
    EXPECT_EQ(early[1].first, QStringLiteral("camera-reveal-0.png"));
    EXPECT_NEAR(early[1].second, 0.05, 1e-12);
    EXPECT_EQ(early[2], std::pair(QStringLiteral("camera-reveal-blank.png"), -1.0));
    // This window starts right on the change of pictures. The blank before it must not leave an
    // entry of no length, so the list has the picture and the closing entry alone.
    const auto exact = entries(QStringLiteral("exact.ffconcat"));
    ASSERT_EQ(exact.size(), 2u);
    EXPECT_EQ(exact[0].first, QStringLiteral("camera-reveal-0.png"));
    EXPECT_NEAR(exact[0].second, 0.05, 1e-12);
    const auto inside = entries(QStringLiteral("inside.ffconcat"));
    ASSERT_EQ(inside.size(), 2u);
    EXPECT_EQ(inside[0].first, QStringLiteral("camera-reveal-0.png"));
    // Both ends of the window lie inside one entry, so the duration is the window's own length,
    // 0.07 − 0.06.
    EXPECT_NEAR(inside[0].second, 0.01, 1e-12);
}

TEST_F(VideoMediaExportRevealTest, APieceWindowShowsThePieceInsetAndRevealed) {
    // Frames at 0, 0.1 … 0.9; the piece from 0.15 to 0.85 with a reveal over 0.35…0.65. The
    // piece's window list shows the inset window outside the reveal (one picture for both
    // stretches), the revealed one inside, nothing where the piece is not shown.
    const VideoMediaOverlay piece =
        camera(0.15, 0.85, {reveal(0.35, 0.65, WebcamPresentation::expanded, 0.01)});
    const QString own = folder.filePath(QStringLiteral("piece.ffconcat"));
    revealMaskOverlay(std::vector{piece}, 0, 1, width, height,
                      stamps({0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}), folder.path(),
                      *CancellationToken::create(),
                      std::vector{RevealWindow{0.05, 0.95, own, piece.id}});
    const auto shown = entries(QStringLiteral("piece.ffconcat"));
    // Intervals change at 0.05, 0.15, 0.25 and so on. Within the window, blank runs from 0.05 to
    // 0.15, the inset from 0.15 to 0.35 (frames 0.2 and 0.3), the reveal to 0.65 (0.4 to 0.6), the
    // inset again to 0.85 (0.7 and 0.8) and blank to 0.95. The closing entry makes six.
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(shown[0].first, QStringLiteral("camera-reveal-blank.png"));
    EXPECT_NEAR(shown[0].second, 0.1, 1e-12);
    const QString inset = shown[1].first;
    EXPECT_NE(inset, QStringLiteral("camera-reveal-blank.png"));
    EXPECT_NEAR(shown[1].second, 0.2, 1e-12);
    EXPECT_NE(shown[2].first, inset);
    EXPECT_NEAR(shown[2].second, 0.3, 1e-12);
    EXPECT_EQ(shown[3].first, inset);
    EXPECT_NEAR(shown[3].second, 0.2, 1e-12);
    EXPECT_EQ(shown[4].first, QStringLiteral("camera-reveal-blank.png"));
    EXPECT_NEAR(shown[4].second, 0.1, 1e-12);
    EXPECT_EQ(shown[5], std::pair(QStringLiteral("camera-reveal-blank.png"), -1.0));

    // The inset picture is the window where the preview places it.
    const QRectF frame = VideoMediaGeometry::frame(piece, width, height, 0.2);
    const QImage mask = picture(inset);
    const QPoint middle = frame.center().toPoint();
    // The edge is tested at half height, away from the rounded corners, and a pixel or two to
    // either side, so that a softened edge pixel does not decide the result.
    EXPECT_EQ(qRed(mask.pixel(frame.left() + 1, middle.y())), 255);
    EXPECT_EQ(qRed(mask.pixel(frame.left() - 2, middle.y())), 0);
    EXPECT_EQ(qRed(mask.pixel(middle)), 255);
    EXPECT_EQ(qRed(mask.pixel(5, 5)), 0);
    // The shared sequence still shows only the revealed stretch.
    EXPECT_EQ(entries().front().first, QStringLiteral("camera-reveal-blank.png"));

    // A window naming a piece that is not in the list is refused.
    try {
        // The id is newly made and matches no piece. The call has to end in an error rather than
        // write a list for a piece it cannot find.
        revealMaskOverlay(std::vector{piece}, 0, 1, width, height, stamps({0, 0.5}), folder.path(),
                          *CancellationToken::create(),
                          std::vector{RevealWindow{0, 1, own, QUuid::createUuid()}});
        ADD_FAILURE() << "no error";
    } catch (const VideoMediaError& error) {
        EXPECT_EQ(error.errorCase(), VideoMediaError::Case::invalidGeometry);
    }
}

// Frames at 0.3, 0.47 and 0.6 s put the interval borders at 0.385 and 0.535 s. The frame at 0.47 s
// falls between the two reveals, so the blank parts them.
TEST_F(VideoMediaExportRevealTest, RevealsWithOnePlacementShareAPicture) {
    const VideoMediaOverlay piece = camera(0, 1,
                                           {reveal(0.1, 0.45, WebcamPresentation::expanded),
                                            reveal(0.5, 0.9, WebcamPresentation::expanded)});
    write({piece}, 0, 1, stamps({0.2, 0.3, 0.47, 0.6, 0.7}));
    const auto shown = entries();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].first, QStringLiteral("camera-reveal-0.png"));
    // The first interval reaches back to the start of the range, although its frame is at 0.2 s;
    // the last one likewise runs on to 1 s.
    EXPECT_NEAR(shown[0].second, 0.385, 1e-12);
    EXPECT_EQ(shown[1].first, QStringLiteral("camera-reveal-blank.png"));
    EXPECT_EQ(shown[2].first, QStringLiteral("camera-reveal-0.png"));
    EXPECT_NEAR(shown[2].second, 1 - 0.535, 1e-12);
    EXPECT_EQ(pictures(), (QStringList{QStringLiteral("camera-reveal-0.png"),
                                       QStringLiteral("camera-reveal-blank.png")}));
    // The expanded window: 80 % of the canvas in the middle, its corners rounded.
    const QImage mask = picture(QStringLiteral("camera-reveal-0.png"));
    EXPECT_EQ(mask.pixel(width / 2, height / 2), qRgb(255, 0, 0));
    // The window's left edge is at 32 and its top at 18. The point (29, 90) is just outside, while
    // (33, 19) is inside the rectangle but cut away by the rounded corner.
    EXPECT_EQ(mask.pixel(width / 10 - 3, height / 2), qRgb(0, 0, 0));
    EXPECT_EQ(mask.pixel(width / 10 + 1, height / 10 + 1), qRgb(0, 0, 0));
}

// The window stands still in both runs. With a cut-out the three frames get a picture each, which
// makes four files with the blank; without one they share a picture, which makes two.
TEST_F(VideoMediaExportRevealTest, ACutOutWithAShadowIsDrawnAtEveryFrame) {
    VideoMediaOverlay piece = camera(0, 1, {reveal(0, 1, WebcamPresentation::expanded)});
    piece.shadow = 0.5;
    // A cut-out switched off: the shadow keeps the window's shape, but the key holds the time.
    piece.backgroundRemoval = VideoMediaBackgroundRemoval{};
    piece.backgroundRemoval.mutate().foreground.region.enabled = false;
    write({piece}, 0, 1, stamps({0.3, 0.4, 0.5}));
    EXPECT_EQ(pictures().size(), 4u);
    // The same piece without its cut-out holds still.
    piece.backgroundRemoval.reset();
    // The pictures of the first run would otherwise be counted again. The folder is made anew at
    // the same path because the fixture keeps using it.
    QDir(folder.path()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder.path()));
    write({piece}, 0, 1, stamps({0.3, 0.4, 0.5}));
    EXPECT_EQ(pictures().size(), 2u);
    const QImage mask = picture(QStringLiteral("camera-reveal-0.png"));
    // Red inside the window, green in its shadow just under it.
    EXPECT_EQ(qRed(mask.pixel(width / 2, height / 2)), 255);
    // The shadow is drawn under the window as well, so green is present where red is full.
    EXPECT_GT(qGreen(mask.pixel(width / 2, height / 2)), 0);
    // The window ends at row 162, so row 164 lies outside it but still within its shadow.
    EXPECT_EQ(qRed(mask.pixel(width / 2, height * 9 / 10 + 2)), 0);
    EXPECT_GT(qGreen(mask.pixel(width / 2, height * 9 / 10 + 2)), 0);
    EXPECT_EQ(qBlue(mask.pixel(width / 2, height / 2)), 0);
}

// The piece ends at 1 s and its exit takes 0.5 s, so the frame at 0.4 s is still whole and the one
// at 0.8 s is part-way out. Window and shadow must fade together.
TEST_F(VideoMediaExportRevealTest, AFadingExitDimsTheMask) {
    VideoMediaOverlay piece = camera(0, 1, {reveal(0, 1, WebcamPresentation::expanded)});
    piece.shadow = 0.8;
    piece.exitAnimation = VideoMediaEntrance::smooth;
    piece.exitDuration = 0.5;
    write({piece}, 0, 1, stamps({0.4, 0.8}));
    const auto shown = entries();
    ASSERT_EQ(shown.size(), 3u);
    const QImage whole = picture(shown[0].first);
    const QImage fading = picture(shown[1].first);
    const QPoint middle(width / 2, height / 2);
    const QPoint below(width / 2, height * 9 / 10 + 2);
    EXPECT_EQ(qRed(whole.pixel(middle)), 255);
    EXPECT_LT(qRed(fading.pixel(middle)), 255);
    EXPECT_GT(qRed(fading.pixel(middle)), 0);
    EXPECT_LT(qGreen(fading.pixel(below)), qGreen(whole.pixel(below)));
    // A channel has 256 levels, so the opacity read back may differ from the computed one by up to
    // a level.
    EXPECT_NEAR(qRed(fading.pixel(middle)) / 255.0, piece.exitOpacity(0.8), 1 / 255.0);
}

// The size has to be checked before the first file is written, the blank included. A canvas of
// 32769 by 1 is refused although it has few pixels, and so is one without width.
TEST_F(VideoMediaExportRevealTest, AnOversizedCanvasWritesNothing) {
    const VideoMediaOverlay piece = camera(0, 1, {reveal(0, 1, WebcamPresentation::expanded)});
    for (const QSize size : {QSize(8193, 8193), QSize(32769, 1), QSize(0, 10)}) {
        SCOPED_TRACE(size.width());
        try {
            write({piece}, 0, 1, std::nullopt, size.width(), size.height());
            ADD_FAILURE() << "written";
        } catch (const VideoMediaError& error) {
            EXPECT_EQ(error.errorCase(), VideoMediaError::Case::invalidGeometry);
        }
        EXPECT_TRUE(QDir(folder.path()).isEmpty());
    }
}

// The token is cancelled before the call. The list must not appear, since a reader would take it
// for a finished sequence; pictures are not checked.
TEST_F(VideoMediaExportRevealTest, CancellingStopsAtTheNextInterval) {
    const VideoMediaOverlay piece = camera(0, 1, {reveal(0, 1, WebcamPresentation::expanded)});
    const CancellationTokenPtr token = CancellationToken::create();
    token->cancel();
    EXPECT_THROW(revealMaskOverlay(std::vector{piece}, 0, 1, width, height, stamps({0, 0.5}),
                                   folder.path(), *token),
                 CancelledError);
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("camera-reveal.ffconcat"))));
}

// The arguments after the layer are the factors for red and green and then the opacity. Alpha 128
// × 1 × 0.8 is 102.4, stored as 102. The layer's format is premultiplied, so its colour is held as
// about 64, and reading colour instead of alpha would give about half the expected value.
TEST(VideoMediaExportPlaneTest, AlphaTimesFactorTimesOpacity) {
    QImage layer(2, 1, QImage::Format_RGBA8888_Premultiplied);
    layer.setPixelColor(0, 0, QColor(128, 128, 128, 128));
    layer.setPixelColor(1, 0, QColor(0, 0, 0, 0));
    const QImage red = plane(layer, 1, 0, 0.8);
    EXPECT_EQ(red.format(), QImage::Format_RGB888);
    EXPECT_EQ(red.pixel(0, 0), qRgb(102, 0, 0));
    EXPECT_EQ(red.pixel(1, 0), qRgb(0, 0, 0));
    EXPECT_EQ(plane(layer, 0, 1, 1).pixel(0, 0), qRgb(0, 128, 0));
}

} // namespace
} // namespace morvane
