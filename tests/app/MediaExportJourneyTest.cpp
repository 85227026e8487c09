/*
 * Exports a project with an inserted picture and an inserted video, then checks the resulting file
 * by its pixels and its sound. The work is split between two processes: `MediaExportJourney`
 * prepares the files and passes their paths through environment variables, and `MediaExportScene`
 * runs in the child, opens the project and exports it. When the child is done, the journey
 * compares one frame of the export with the same moment of the source and measures the inserted
 * video's tone.
 */
#include "WindowJourney.h"

#include "export/editing/ExportEditing.h"
#include "platform/av/ImageGenerator.h"
#include "support/ExportTestSupport.h"
#include "support/ToneAnalysis.h"

#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;

// Whether this variable is set decides which test does the work: the scene skips without it and
// the journey skips with it, so the child cannot start a journey of its own.
const char* projectVariable = "MORVANE_MEDIA_EXPORT_PROJECT";
const char* outputVariable = "MORVANE_MEDIA_EXPORT_OUTPUT";

// Five seconds of moving bars at 320 × 180 with a 1 kHz tone: the inserted video.
QString insertedClip() {
    return test::MediaFixtures::make(
        "media-export-journey-inserted-1k.mp4",
        {"-f", "lavfi", "-i", "testsrc=size=320x180:rate=30:duration=5", "-f", "lavfi", "-i",
         "aevalsrc=0.5*sin(2*PI*1000*t)|0.5*sin(2*PI*1000*t):s=48000:d=5", "-c:v", "libx264",
         "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k"});
}

// A picture over the left half of the frame and a video over the right half, over 1–5 s.
std::vector<VideoMediaOverlay> overlays(const QString& picture) {
    // Centres and widths are fractions of the frame. At 640 × 360 the picture is centred on (160,
    // 180) and 0.3 × 640 = 192 wide, so it spans x from 64 to 256; the video, centred on x = 480,
    // spans 384 to 576. At 16:9 both are 108 high, y from 126 to 234.
    VideoMediaOverlay still;
    still.name = QStringLiteral("Синяя картинка");
    still.kind = VideoMediaKind::image;
    still.sourcePath = picture;
    still.sourceWidth = 160;
    still.sourceHeight = 90;
    still.start = 1;
    still.end = 5;
    still.centerX = 0.25;
    still.centerY = 0.5;
    still.width = 0.3;
    still.cornerRadius = 0.1;
    VideoMediaOverlay clip;
    clip.name = QStringLiteral("Ролик");
    clip.kind = VideoMediaKind::video;
    clip.sourcePath = insertedClip();
    clip.sourceDuration = 5;
    clip.sourceWidth = 320;
    clip.sourceHeight = 180;
    clip.start = 1;
    clip.end = 5;
    clip.centerX = 0.75;
    clip.centerY = 0.5;
    clip.width = 0.3;
    return {still, clip};
}

// Runs in a child process on the virtual screen: the window opens the project and exports its
// fragment as the export page does.
TEST(MediaExportScene, ExportTheFragment) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by MediaExportJourney on a virtual screen";
    test::JourneyWindow program;
    ASSERT_NO_FATAL_FAILURE(program.show(QSize(1200, 760)));
    ASSERT_NO_FATAL_FAILURE(program.openFirstFragment(path));
    EditorViewModel* model = program.model.get();
    test::runEventsFor(1000);
    test::screenshot(QStringLiteral("media-export-1-opened"));
    ASSERT_TRUE(model->exporting().canExport());
    model->exporting().exportSelection(qEnvironmentVariable(outputVariable));
    // Waits for the flag and the task to clear, since either one still set means the export is not
    // over.
    ASSERT_TRUE(
        waitUntil([&] { return !model->isExporting && !model->exporting().exportTask(); }, 180000));
    test::runEventsFor(500);
    test::screenshot(QStringLiteral("media-export-2-exported"));
    // The wait also ends when an export stops early, so the absence of an alert is checked
    // separately.
    EXPECT_FALSE(model->alert->has_value());
}

TEST(MediaExportJourney, AFragmentWithAPictureAndAVideoExportsBothAndTheVideosSound) {
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString source = folder.filePath(QStringLiteral("лекция.mp4"));
    ASSERT_TRUE(QFile::copy(test::journeyVideo("media-export-journey.mp4"), source));
    const QString picture = folder.filePath(QStringLiteral("синяя.png"));
    QImage blue(160, 90, QImage::Format_RGB32);
    blue.fill(QColor(20, 40, 230));
    ASSERT_TRUE(blue.save(picture));
    const QString output = folder.filePath(QStringLiteral("вставки.mp4"));
    // Set before the child starts, so that it inherits the value, and removed afterwards so that
    // later tests in this process do not see it.
    qputenv(outputVariable, output.toUtf8());
    test::runJourney(projectVariable,
                     test::mediaProject(source, QStringLiteral("Вставки"), overlays(picture)),
                     QStringLiteral("MediaExportScene.ExportTheFragment"));
    qunsetenv(outputVariable);
    ASSERT_TRUE(QFileInfo::exists(output));

    // At 2 s the picture's blue fills the left rectangle, the inserted bars the right one, and
    // the main video shows between them.
    av::ImageGenerator exported(output);
    av::ImageGenerator original(source);
    const QImage frame = exported.image(2.0).image;
    const QImage before = original.image(2.0).image;
    // The two frames are compared at equal coordinates, and the sample points below are chosen for
    // this size.
    ASSERT_EQ(frame.size(), QSize(640, 360));
    const QRgb blueSeen = frame.pixel(160, 180);
    // The picture was filled with (20, 40, 230); the bounds leave room for the colour shift of
    // lossy encoding.
    EXPECT_LT(qRed(blueSeen), 60);
    EXPECT_GT(qBlue(blueSeen), 180);
    // Adds up the differences of the three channels, so small encoding noise does not count: 20 in
    // each makes 60, which is still "the same".
    const auto differs = [&](QPoint at) {
        const QRgb a = frame.pixel(at);
        const QRgb b = before.pixel(at);
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                   std::abs(qBlue(a) - qBlue(b)) >
               60;
    };
    // Samples 10 rows of 15 points inside the video's rectangle and asks for more than half of the
    // 150, as bars and source may happen to agree in places.
    int changed = 0;
    for (int y = 140; y < 220; y += 8)
        for (int x = 420; x < 540; x += 8)
            changed += differs({x, y}) ? 1 : 0;
    EXPECT_GT(changed, 75) << "the inserted video covers the right rectangle";
    // Samples 10 by 10 points with x from 270 to 360, inside the gap between 256 and 384, and asks
    // for more than 70 unchanged.
    int kept = 0;
    for (int y = 150; y < 210; y += 6)
        for (int x = 270; x < 370; x += 10)
            kept += differs({x, y}) ? 0 : 1;
    EXPECT_GT(kept, 70) << "the main video shows between them";

    // The inserted video is heard while it is on the timeline, over 1–5 s.
    const std::vector<float> sound = test::decodedSound(output, 2, 48000);
    // The window stays 0.2 s clear of both ends of the overlay, so an edge slightly off in time
    // does not disturb the measurement.
    const double inside = test::toneEnergy(sound, 48000, 1000, 1.2, 4.8);
    EXPECT_GT(inside, -20);
    // Measured against the level inside, so the tone has to be at least 40 lower before the video
    // starts, however loud the export is.
    EXPECT_LT(test::toneEnergy(sound, 48000, 1000, 0, 0.9), inside - 40) << "before the video";
}

} // namespace
} // namespace morvane
