/*
 * Exports a project whose webcam picture grows for two seconds, then measures that growth in the
 * pixels of the written file. The journey test builds the project and starts the scene test in a
 * child process; the scene opens the project in a window and exports its fragment. Environment
 * variables tell the child where to read and write. Back in the parent, three frames of the output
 * are decoded, the camera is found by its colour, and its box is compared with the placement the
 * editor computes.
 */
#include "WindowJourney.h"

#include "export/editing/ExportEditing.h"
#include "media/VideoMediaGeometry.h"
#include "platform/av/ImageGenerator.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;

// Also decides which of the two tests runs: the scene skips itself while this is empty, the
// journey while it is set.
const char* projectVariable = "MORVANE_REVEAL_EXPORT_PROJECT";
const char* outputVariable = "MORVANE_REVEAL_EXPORT_OUTPUT";

// Six seconds of a plain pink camera picture (a colour the main video never shows) at 320 × 180
// without sound: the recording.
QString cameraClip() {
    // The colour's bytes FF, 96 and C8 are 255, 150 and 200, the values pinkBox looks for, so a
    // change here needs one there too.
    return test::MediaFixtures::make(
        "reveal-export-journey-camera.mp4",
        {"-f", "lavfi", "-i", "color=c=0xFF96C8:size=320x180:rate=30:duration=6", "-c:v", "libx264",
         "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-an"});
}

// One webcam piece over 0–6 s in the bottom-right corner, enlarged to 80 % of the frame over
// 2–4 s with half-second ramps.
VideoMediaOverlay revealedPiece() {
    VideoMediaOverlay piece;
    piece.name = QStringLiteral("Камера");
    piece.kind = VideoMediaKind::video;
    piece.sourcePath = cameraClip();
    piece.sourceDuration = 6;
    piece.sourceWidth = 320;
    piece.sourceHeight = 180;
    piece.start = 0;
    piece.end = 6;
    piece.centerX = 0.82;
    piece.centerY = 0.8;
    piece.width = 0.25;
    piece.cornerRadius = 0.08;
    piece.shadow = 0.4;
    piece.muted = true;
    piece.webcamGroupID = QUuid::createUuid();
    piece.webcamReveals = std::vector{WebcamReveal{.id = QUuid::createUuid(),
                                                   .start = 2,
                                                   .end = 4,
                                                   .coverage = 0.8,
                                                   .rampIn = 0.5,
                                                   .rampOut = 0.5}};
    return piece;
}

EditorProject revealProject(const QString& source) {
    EditorProject project;
    project.sourcePath = source;
    project.outPoint = 6;
    ClipSegment fragment;
    fragment.name = QStringLiteral("Вебкамера");
    fragment.end = 6;
    fragment.videoMedia = CowVector<VideoMediaOverlay>(std::vector{revealedPiece()});
    project.segments = {fragment};
    project.videoMedia = fragment.videoMedia;
    return project;
}

// Counts the pink pixels of a frame (the camera window) and their bounding box.
QRect pinkBox(const QImage& frame, int* count) {
    // Starts null, and uniting a null rectangle with a pixel gives that pixel, so the first match
    // needs no special case; without a match the box stays null and the count is 0.
    QRect box;
    *count = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const QRgb c = frame.pixel(x, y);
            // Lossy coding shifts colours, so a channel may be off by up to 44: red from 211,
            // green 106 to 194, blue 156 to 244.
            if (std::abs(qRed(c) - 255) < 45 && std::abs(qGreen(c) - 150) < 45 &&
                std::abs(qBlue(c) - 200) < 45) {
                box |= QRect(x, y, 1, 1);
                ++*count;
            }
        }
    return box;
}

// Runs in a child process on the virtual screen: the window opens the project and exports its
// fragment as the export page does.
TEST(RevealExportScene, ExportTheFragment) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by RevealExportJourney on a virtual screen";
    test::JourneyWindow program;
    ASSERT_NO_FATAL_FAILURE(program.show(QSize(1200, 760)));
    ASSERT_NO_FATAL_FAILURE(program.openFirstFragment(path));
    EditorViewModel* model = program.model.get();
    test::runEventsFor(1000);
    test::screenshot(QStringLiteral("reveal-export-1-opened"));
    ASSERT_TRUE(model->exporting().canExport());
    model->exporting().exportSelection(qEnvironmentVariable(outputVariable));
    ASSERT_TRUE(
        waitUntil([&] { return !model->isExporting && !model->exporting().exportTask(); }, 180000));
    test::runEventsFor(500);
    test::screenshot(QStringLiteral("reveal-export-2-exported"));
    EXPECT_FALSE(model->alert->has_value());
}

TEST(RevealExportJourney, ARevealedWebcamPieceGrowsInTheExportedFile) {
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString source = folder.filePath(QStringLiteral("лекция.mp4"));
    ASSERT_TRUE(QFile::copy(test::journeyVideo("reveal-export-journey.mp4"), source));
    const QString output = folder.filePath(QStringLiteral("вебкамера.mp4"));
    // Set before the child starts, because the scene reads the path from its environment, and
    // removed after the run so that later tests do not see it.
    qputenv(outputVariable, output.toUtf8());
    test::runJourney(projectVariable, revealProject(source),
                     QStringLiteral("RevealExportScene.ExportTheFragment"));
    qunsetenv(outputVariable);
    ASSERT_TRUE(QFileInfo::exists(output));

    // Inset at 1 s, enlarged at 3 s, inset again at 5 s: the pink window's box follows the
    // preview's placement.
    av::ImageGenerator exported(output);
    const VideoMediaOverlay piece = revealedPiece();
    int insetCount = 0;
    int grownCount = 0;
    int backCount = 0;
    const QImage inset = exported.image(1.0).image;
    const QImage grown = exported.image(3.0).image;
    ASSERT_EQ(grown.size(), QSize(640, 360));
    const QRect insetBox = pinkBox(inset, &insetCount);
    const QRect grownBox = pinkBox(grown, &grownCount);
    pinkBox(exported.image(5.0).image, &backCount);
    const QString kept = qEnvironmentVariable("MORVANE_KEEP_FRAMES");
    if (!kept.isEmpty())
        grown.save(QDir(kept).filePath(QStringLiteral("reveal-export-3s.png")));
    // If the inset covers 160 × 90, or 14,400 pixels, the enlarged picture must cover more than
    // 86,400, over a third of the frame's 230,400.
    EXPECT_GT(grownCount, 6 * insetCount);
    EXPECT_NEAR(double(backCount), double(insetCount), 0.1 * insetCount);
    const QRectF expected = VideoMediaGeometry::webcamPlacement(piece, 640, 360, 3)->rect;
    EXPECT_NEAR(grownBox.left(), expected.left(), 3);
    // QRect::right() is the last column inside the box, QRectF::right() the edge after it: pixels
    // 100 to 199 give 199 against 200, hence the one added here and for the bottom.
    EXPECT_NEAR(grownBox.right() + 1, expected.right(), 3);
    EXPECT_NEAR(grownBox.top(), expected.top(), 3);
    EXPECT_NEAR(grownBox.bottom() + 1, expected.bottom(), 3);
    // Also fails for a frame without any pink, whose null box has its left edge at 0.
    EXPECT_GT(insetBox.left(), 640 / 2);
}

} // namespace
} // namespace morvane
