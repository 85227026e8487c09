/*
 * Checks that a webcam window looks the same in the editor's preview as in the exported video. The
 * fixture builds two synthetic clips, opens one in an editor and lays the other over it as a
 * webcam piece; the tests then place that piece by commands and let the editor go idle after each.
 * One helper exports the result and gathers three stills of the same moment: from the export, from
 * the preview's renderer and from the bare screencast. The first two are compared by luma PSNR,
 * while the third tells whether the camera was drawn or left out.
 */
#include "webcam/editing/WebcamRecordingEditing.h"

#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "media/render/MediaExportStage.h"
#include "media/render/VideoMediaRenderer.h"
#include "platform/av/ImageGenerator.h"
#include "reframe/render/LayoutExportStage.h"
#include "render/FragmentExporter.h"
#include "support/AwaitTask.h"
#include "support/EventLoop.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"
#include "tools/ToolLocator.h"
#include "webcam/WebcamTrack.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace morvane {
namespace {

using test::MediaFixtures::make;

// Frames per second of both clips, used to step a fraction of a frame. The filter string and the
// key frame interval in `silentClip` spell out the same 30, so the three have to change together.
constexpr double rate = 30;

// Three seconds of lavfi `source` at 30 fps, H.264 with a key frame every second, no sound.
QString silentClip(const QString& name, const QString& source) {
    return make(name, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                       source + QStringLiteral(":rate=30:duration=3"), QStringLiteral("-g"),
                       QStringLiteral("30"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                       QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                       QStringLiteral("-crf"), QStringLiteral("10"), QStringLiteral("-pix_fmt"),
                       QStringLiteral("yuv420p"), QStringLiteral("-an")});
}

// A 1280 × 720 screencast (testsrc2) with a 640 × 480 camera (SMPTE bars) over 0.5–2.5 s, set up
// through the recording's commands on a real editor, then exported with the media stage and
// drawn by the preview's renderer over the same source frame.
class WebcamLookTest : public ::testing::Test {
protected:
    // A fatal failure in here makes GoogleTest skip the test body, so the tests can count on an
    // open screencast and a stored piece.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        const MediaTools tools = ToolLocator::locateMediaTools();
        ASSERT_TRUE(tools.isComplete());
        ffmpeg = *tools.ffmpeg;
        screencast = silentClip(QStringLiteral("webcam-look-screencast.mp4"),
                                QStringLiteral("testsrc2=size=1280x720"));
        camera = silentClip(QStringLiteral("webcam-look-camera.mp4"),
                            QStringLiteral("smptebars=size=640x480"));
        ASSERT_TRUE(test::openAndLoad(model, screencast));
        ASSERT_TRUE(test::waitUntil([&] { return !model.isBusy(); }));

        const WebcamTrack track{.id = QUuid::createUuid(),
                                .sourcePath = camera,
                                .sourceDuration = 3,
                                .sourceWidth = 640,
                                .sourceHeight = 480,
                                .sourceIdentity = QStringLiteral("camera")};
        model.storeWebcamTrack(track);
        // The piece runs from 0.5 to 2.5 s and starts 0.5 s into the camera file, so timeline and
        // camera time coincide: at 1.5 s the camera shows its own 1.5 s.
        model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                                  std::vector{track.overlay(0.5, 2.5, 0.5)});
        model.markDirty();
    }

    WebcamRecordingEditing& webcam() {
        return model.componentRegistry().get<WebcamRecordingEditing>();
    }
    // Called after each command, since a command may leave the editor busy. ASSERT_TRUE returns
    // from this helper alone: a timeout marks the test as failed, but its body goes on.
    void settle() {
        ASSERT_TRUE(test::waitUntil([&] { return !model.isBusy(); }));
    }

    // The live pieces exported over the screencast; the frames shown at `time` of the export,
    // of the preview and of the screencast alone.
    struct Frames {
        QImage exported;
        QImage preview;
        QImage screencast;
    };
    Frames frames(double time) {
        const std::vector<VideoMediaOverlay> pieces = webcam().webcamPieces();
        FragmentExportRequest request;
        request.stages = {std::make_shared<LayoutExportStage>(),
                          std::make_shared<MediaExportStage>()};
        request.executable = ffmpeg;
        request.input = screencast;
        request.output = folder.filePath(QStringLiteral("вебкамера.mp4"));
        request.duration = 3;
        request.mode = ExportMode::precise;
        request.sourceWidth = 1280;
        request.sourceHeight = 720;
        request.videoMedia = CowVector<VideoMediaOverlay>(pieces);
        // With the path cleared first, a picture read from it below can come only from this
        // export.
        QFile::remove(request.output);
        test::waitForTask(FragmentExporter::exportFragment(request, CancellationToken::create()));

        // A quarter frame in, so that each reader shows the frame of `time`.
        const double at = time + 0.25 / rate;
        Frames result;
        result.screencast = av::ImageGenerator(screencast).image(at).image;
        result.exported = av::ImageGenerator(request.output).image(at).image;
        VideoMediaRenderer::Pictures shown;
        // The renderer gets the camera pictures by piece id. The time in the camera file is the
        // piece's offset plus the time since its start: for 1.5 s that is 0.5 + 1.5083 - 0.5 =
        // 1.5083 s.
        for (const VideoMediaOverlay& piece : pieces)
            shown[piece.id] =
                av::ImageGenerator(camera).image(piece.sourceOffset + at - piece.start).image;
        // The preview is drawn on the very still that is returned as the bare screencast, so those
        // two differ by what the renderer adds and by nothing else.
        result.preview = VideoMediaRenderer::image(result.screencast, pieces, shown, {}, time, {});
        return result;
    }

    QTemporaryDir folder;
    QString ffmpeg;
    QString screencast;
    QString camera;
    // Declared after the folder and therefore destroyed before it, so the editor is gone by the
    // time the temporary directory is removed.
    EditorViewModel model{test::editorOptions()};
};

TEST_F(WebcamLookTest, ACroppedRectangleLooksTheSameInThePreviewAndTheExport) {
    webcam().setWebcamShape(WebcamShape::rectangle);
    settle();
    // The two values come off the top and the bottom: the box asserted below starts at 0.1 and has
    // the height 1 - 0.1 - 0.2 = 0.7, which keeps 336 of the camera's 480 rows.
    webcam().setWebcamCrop(0.1, 0.2);
    settle();
    webcam().setWebcamGeometry(0.2, 0.25, 0.3, std::nullopt);
    settle();
    const VideoMediaOverlay piece = webcam().webcamPieces().at(0);
    ASSERT_EQ(piece.sourceCrop, (SubjectBox{0, 0.1, 1, 0.7}));
    ASSERT_EQ(piece.centerX, 0.2);

    const Frames shown = frames(1.5);
    ASSERT_EQ(shown.exported.size(), QSize(1280, 720));
    // The export has been through video encoding and the preview has not, so the two are held to a
    // threshold rather than compared pixel for pixel.
    EXPECT_GE(test::lumaPsnr(shown.preview, shown.exported), 35);
    // The camera is there at all: the window differs from the screencast alone.
    EXPECT_LT(test::lumaPsnr(shown.screencast, shown.exported), 30);
}

TEST_F(WebcamLookTest, ACircleLeavesTheWindowsCornersToTheScreencast) {
    webcam().setWebcamGeometry(0.5, 0.5, 0.3, std::nullopt);
    settle();
    // No shape has been chosen, and SetUp leaves the field out, so the circle is the track's
    // default. This line stops the test if that default changes.
    ASSERT_EQ(model.webcamTrack.get()->shape, WebcamShape::circle);

    const Frames shown = frames(1.5);
    EXPECT_GE(test::lumaPsnr(shown.preview, shown.exported), 35);
    // The window is 384 pixels square around the centre; its corners lie outside the circle.
    const int half = 192 - 6;
    // 0.3 of the 1280 pixel width is 384, so half the window is 192. The points lie 6 pixels
    // inside its edges, 186 from the centre each way, the first at (454, 174). Their distance from
    // the centre is about 263 pixels, well past the radius of 192.
    for (const QPoint corner : {QPoint(640 - half, 360 - half), QPoint(640 + half, 360 - half),
                                QPoint(640 - half, 360 + half), QPoint(640 + half, 360 + half)}) {
        // Packs the point into one number for the failure trace: (454, 174) prints as 4540174.
        SCOPED_TRACE(corner.x() * 10000 + corner.y());
        const QColor exported = shown.exported.pixelColor(corner);
        const QColor screencast = shown.screencast.pixelColor(corner);
        EXPECT_NEAR(exported.red(), screencast.red(), 24);
        EXPECT_NEAR(exported.green(), screencast.green(), 24);
        EXPECT_NEAR(exported.blue(), screencast.blue(), 24);
    }
    // The centre shows the camera.
    const QColor middle = shown.exported.pixelColor(640, 360);
    const QColor under = shown.screencast.pixelColor(640, 360);
    // Adding up absolute differences keeps opposite changes in two channels from cancelling out,
    // so one differing channel is enough.
    EXPECT_GT(std::abs(middle.red() - under.red()) + std::abs(middle.green() - under.green()) +
                  std::abs(middle.blue() - under.blue()),
              0);
}

} // namespace
} // namespace morvane
