#include "ProjectJourney.h"

#include "audio/editing/VideoAudioEditing.h"
#include "audio/editing/VideoAudioPreviewPreparation.h"
#include "blur/render/VideoBlurPreview.h"
#include "document/EditorProject.h"
#include "document/FeatureTable.h"
#include "document/ProjectFile.h"
#include "playback/EffectStillImageView.h"
#include "playback/NativePlayerView.h"
#include "playback/editing/VideoAudioPreviewEditing.h"
#include "support/FfmpegReference.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"
#include "support/ToneAnalysis.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvane {
namespace {

// 6 s of testsrc2 at 640 × 360 with a quiet 440 Hz tone.
QString baseVideo() {
    return test::MediaFixtures::make(
        QStringLiteral("media-playback-base.mp4"),
        {"-f",      "lavfi",      "-i",       "testsrc2=size=640x360:rate=30:duration=6",
         "-f",      "lavfi",      "-i",       "sine=frequency=440:sample_rate=48000:duration=6",
         "-af",     "volume=0.1", "-c:v",     "libx264",
         "-preset", "ultrafast",  "-pix_fmt", "yuv420p",
         "-g",      "30",         "-c:a",     "aac"});
}

// 5 s of SMPTE bars at 320 × 240 with a 1 kHz tone.
QString overlayVideo() {
    return test::MediaFixtures::make(
        QStringLiteral("media-playback-bars.mp4"),
        {"-f", "lavfi", "-i", "smptebars=size=320x240:rate=30:duration=5", "-f", "lavfi", "-i",
         "sine=frequency=1000:sample_rate=48000:duration=5", "-c:v", "libx264", "-preset",
         "ultrafast", "-pix_fmt", "yuv420p", "-g", "30", "-c:a", "aac"});
}

const char* projectVariable = "MORVANE_MEDIA_JOURNEY_PROJECT";

// Opens a project with media overlays and waits until its media preview plays.
void openPrepared(EditorViewModel& model, const QString& path) {
    ASSERT_TRUE(test::openAndSettle(model, path));
    const VideoAudioEditing& audio = model.componentRegistry().get<VideoAudioEditing>();
    ASSERT_TRUE(test::waitUntil([&] {
        const auto& item = model.player().currentItem();
        return audio.preview().videoMediaPreview() && !model.isPreparingVideoAudio && item &&
               item == model.playback().videoAudioPreview().videoAudioPreviewItem() &&
               item->status() == av::PlayerItem::Status::readyToPlay;
    }));
    ASSERT_TRUE(test::settled(model));
}

// Whether a picture of the preview (any size, 16:9) shows the SMPTE bars where the inserted
// video lies and the orange picture where the picture lies.
void expectBothOverlays(const QImage& shown) {
    const QImage frame = shown.scaled(640, 360).convertToFormat(QImage::Format_RGB32);
    // The bars' white-grey left column and the picture's middle.
    const QColor bar = frame.pixelColor(80, 60);
    EXPECT_GT(bar.red(), 150);
    EXPECT_NEAR(bar.red(), bar.blue(), 20);
    const QColor orange = frame.pixelColor(480, 252);
    EXPECT_NEAR(orange.red(), 240, 12);
    EXPECT_NEAR(orange.green(), 180, 12);
    EXPECT_NEAR(orange.blue(), 20, 12);
}

class MediaPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        const QString picturePath = folder.filePath(QStringLiteral("картинка.png"));
        QImage picture(200, 150, QImage::Format_RGB32);
        picture.fill(QColor(240, 180, 20));
        ASSERT_TRUE(picture.save(picturePath));

        video.name = QStringLiteral("Полосы");
        video.kind = VideoMediaKind::video;
        video.sourcePath = overlayVideo();
        video.sourceWidth = 320;
        video.sourceHeight = 240;
        video.sourceDuration = 5;
        video.start = 1;
        video.end = 4;
        video.centerX = 0.25;
        video.centerY = 0.3;
        video.width = 0.3;

        still.name = QStringLiteral("Картинка");
        still.kind = VideoMediaKind::image;
        still.sourcePath = picturePath;
        still.sourceWidth = 200;
        still.sourceHeight = 150;
        still.start = 2;
        still.end = 5;
        still.centerX = 0.75;
        still.centerY = 0.7;
        still.width = 0.25;
    }

    // Writes a project of the base with both overlays to `path`.
    void write(const QString& path) const {
        EditorProject project;
        project.sourcePath = baseVideo();
        project.outPoint = 6;
        project.videoMedia = CowVector<VideoMediaOverlay>{video, still};
        ProjectFile::write(path, QByteArray::fromStdString(project.fileText()));
    }

    // Opens the project and waits until its media preview plays.
    void open(EditorViewModel& model) {
        const QString path = folder.filePath(QStringLiteral("вставки.morvane"));
        write(path);
        openPrepared(model, path);
    }

    QTemporaryDir folder;
    VideoMediaOverlay video;
    VideoMediaOverlay still;
};

// Paused inside both overlays, the picture is what the layers draw on ffmpeg's frames: the base
// at the playhead and the inserted video 1.5 s into its file.
TEST_F(MediaPlaybackTest, ThePausedFrameIsTheRendererOverFfmpegsFrames) {
    auto capture = std::make_shared<test::SnippetCapture>();
    EditorViewModel model(test::playbackOptions(capture));
    const auto window = test::previewWindow(model);
    open(model);
    const double time = 2.5;
    model.playback().scrub(time);
    ASSERT_TRUE(test::settled(model));
    test::runEventsFor(300);
    ASSERT_TRUE(test::settled(model));

    QImage shown = model.player().currentImage();
    ASSERT_FALSE(shown.isNull());
    shown = shown.scaled(640, 360).convertToFormat(QImage::Format_RGB32);
    EffectFrame context;
    context.time = time;
    context.sourceSize = QSize(640, 360);
    context.mediaFrames[video.id] =
        test::FfmpegReference::frameShownAt(video.sourcePath, 1.5).image;
    const QImage expected =
        VideoBlurPreview::image(test::FfmpegReference::frameShownAt(baseVideo(), time).image,
                                model.playback().effectRenderers().layers(model), context)
            .convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(expected.size(), shown.size());
    // The inserted video (pip 0.3 wide at 0.25, 0.3) and the picture (0.25 wide at 0.75, 0.7),
    // inside their edges. Brightness: the engine's 4:2:0 colour is upsampled otherwise than
    // ffmpeg's, which blurs the bars' colour edges a little differently.
    for (const QRect region : {QRect(70, 42, 180, 132), QRect(410, 200, 140, 100)}) {
        SCOPED_TRACE(region.x());
        EXPECT_GE(test::lumaPsnr(shown.copy(region), expected.copy(region)), 35);
    }
    shown.save(QCoreApplication::applicationDirPath() + QStringLiteral("/media-playback.png"));
}

// Moving an overlay keeps the prepared composition and redraws the paused frame with the new
// placement; moving it in time builds the composition again.
TEST_F(MediaPlaybackTest, PlacementEditsRedrawAndTimingEditsRebuild) {
    auto capture = std::make_shared<test::SnippetCapture>();
    EditorViewModel model(test::playbackOptions(capture));
    const auto window = test::previewWindow(model);
    open(model);
    model.playback().scrub(2.5);
    ASSERT_TRUE(test::settled(model));
    test::runEventsFor(300);
    const VideoAudioPreviewPreparation& preparation =
        model.componentRegistry().get<VideoAudioEditing>().preview();
    const auto prepared = preparation.videoMediaPreview();
    NativePlayerView* view = window->findChild<PreviewArea*>()->playerView();
    // What the preview shows: the still over the player's picture while there is one.
    const auto picturedAt = [&](int x, int y) {
        const QImage shown =
            view->isStillVisible() ? view->stillView().image() : model.player().currentImage();
        return shown.scaled(640, 360).pixelColor(x, y);
    };
    const auto orangeAt = [&](int x, int y) {
        const QColor colour = picturedAt(x, y);
        return std::abs(colour.red() - 240) < 12 && std::abs(colour.green() - 180) < 12 &&
               std::abs(colour.blue() - 20) < 12;
    };
    EXPECT_TRUE(orangeAt(480, 252)) << "the picture at 0.75, 0.7";
    const auto edit = [&](const std::function<void(VideoMediaOverlay&)>& change) {
        CowVector<VideoMediaOverlay> media =
            model.selectionValue(FeatureTable::entry<VideoMediaOverlay>());
        change(media.mutate()[1]);
        model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(), media);
        model.transport().prepareVideoAudioPreview();
    };

    edit([](VideoMediaOverlay& picture) { picture.centerX = 0.25; });
    EXPECT_FALSE(model.isPreparingVideoAudio);
    ASSERT_TRUE(test::waitUntil([&] { return orangeAt(160, 252); }, 10000));
    EXPECT_EQ(preparation.videoMediaPreview(), prepared);
    EXPECT_FALSE(orangeAt(480, 252)) << "gone from its old place";

    edit([](VideoMediaOverlay& picture) { picture.start = 3; });
    ASSERT_TRUE(test::waitUntil([&] {
        return preparation.videoMediaPreview() && preparation.videoMediaPreview() != prepared &&
               !model.isPreparingVideoAudio;
    }));
}

// The inserted video's 1 kHz tone is heard only while it shows (1–4 s), and not when muted.
TEST_F(MediaPlaybackTest, TheOverlaysSoundPlaysOnlyWhileItShows) {
    for (const bool muted : {false, true}) {
        SCOPED_TRACE(muted);
        video.muted = muted;
        auto capture = std::make_shared<test::SnippetCapture>();
        EditorViewModel::Options options = test::playbackOptions(capture);
        auto output = std::make_unique<av::CapturingAudioOutput>();
        av::CapturingAudioOutput* heard = output.get();
        options.audioOutput = std::move(output);
        EditorViewModel model(std::move(options));
        open(model);
        model.playback().seek(0);
        ASSERT_TRUE(test::settled(model));
        heard->clear();
        model.player().play();
        ASSERT_TRUE(test::waitUntil([&] { return model.player().currentTime() >= 5.5; }, 20000));
        model.player().pause();
        const std::vector<float> sound = heard->captured();
        const auto base = test::firstLoudFrame(sound, 0.005f);
        ASSERT_TRUE(base);
        const double offset = double(*base) / 48000;
        const auto level = [&](double from, double to) {
            return test::toneLevel(sound, 48000, 1000, offset + from, offset + to);
        };
        if (muted) {
            EXPECT_LT(level(1.2, 3.8), -60);
        } else {
            EXPECT_GT(level(1.2, 3.8), -30);
        }
        EXPECT_LT(level(0.1, 0.8), -60);
        EXPECT_LT(level(4.3, 5.3), -60);
    }
}

// Runs in a child process on the virtual screen: the editor's preview and transport bar open the
// project, play 3 s and pause; while playing and paused the picture shows both overlays.
TEST(MediaProjectScene, OpensPlaysAndPauses) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by MediaPlaybackTest.AProjectWithMediaPlaysAndPauses";
    auto capture = std::make_shared<test::SnippetCapture>();
    EditorViewModel model(test::playbackOptions(capture));
    const auto window = test::previewWindow(model);
    openPrepared(model, path);
    const QString folder = QCoreApplication::applicationDirPath();

    model.playback().togglePlaybackFromCursor();
    ASSERT_TRUE(test::waitUntil([&] { return model.currentTime > 2.5; }));
    ASSERT_GT(model.player().rate(), 0);
    expectBothOverlays(model.player().currentImage());
    window->grab().save(folder + QStringLiteral("/media-journey-playing.png"));
    ASSERT_TRUE(test::waitUntil([&] { return model.currentTime > 3; }));
    model.playback().togglePlaybackFromCursor();
    ASSERT_TRUE(test::settled(model));
    test::runEventsFor(500);
    ASSERT_TRUE(test::settled(model));
    EXPECT_LT(model.currentTime, 4);
    expectBothOverlays(model.player().currentImage());
    window->grab().save(folder + QStringLiteral("/media-journey-paused.png"));
}

TEST_F(MediaPlaybackTest, AProjectWithMediaPlaysAndPauses) {
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    if (QStandardPaths::findExecutable("Xvfb").isEmpty())
        GTEST_SKIP() << "Xvfb is installed by scripts/setup";
    // Kept beside the screenshots, so that the program can open it too.
    const QString path =
        QCoreApplication::applicationDirPath() + QStringLiteral("/media-journey.morvane");
    write(path);
    const auto [exitCode, output] = test::runOnVirtualScreen(
        projectVariable, path, QStringLiteral("MediaProjectScene.OpensPlaysAndPauses"));
    EXPECT_EQ(exitCode, 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

} // namespace
} // namespace morvane
