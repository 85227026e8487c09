#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "export/editing/ExportEditing.h"
#include "foreground/editing/BackgroundRemovalEditing.h"
#include "foreground/render/VideoForegroundRenderer.h"
#include "media/render/VideoMediaRenderer.h"
#include "platform/av/ImageGenerator.h"
#include "support/EventLoop.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvane {
namespace {

constexpr double rate = 30;

// The main video: 3 s of testsrc2 at 640 × 360, 30 frames a second, a key frame every second.
QString mainVideo() {
    return test::MediaFixtures::make(
        QStringLiteral("background-removal-export-main.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=640x360:rate=30:duration=3"), QStringLiteral("-g"),
         QStringLiteral("30"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
         QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-crf"),
         QStringLiteral("10"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
         QStringLiteral("-an")});
}

// The inserted video: 3 s at 320 × 240 of a dark disc of radius 50 over flat green, its centre
// at (80 + 40 t, 120).
QString discVideo() {
    return test::MediaFixtures::make(
        QStringLiteral("background-removal-export-disc.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("color=c=0x20B030:size=320x240:rate=30:duration=3,format=rgb24"),
         QStringLiteral("-vf"),
         QStringLiteral("geq=r='if(lte(hypot(X-80-40*T,Y-120),50),40,32)':"
                        "g='if(lte(hypot(X-80-40*T,Y-120),50),30,176)':"
                        "b='if(lte(hypot(X-80-40*T,Y-120),50),70,48)'"),
         QStringLiteral("-g"), QStringLiteral("30"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
         QStringLiteral("-crf"), QStringLiteral("10"), QStringLiteral("-pix_fmt"),
         QStringLiteral("yuv420p"), QStringLiteral("-an")});
}

QImage patch(const QImage& image, const QRect& area) {
    return image.copy(area).convertToFormat(QImage::Format_RGB32);
}

// The disc video inserted picture in picture over the main video has its background removed
// through the editor's own flow (set-up, analysis on the file, commit) and is exported: the
// disc shows, the former green lets the main video through, and the paused preview draws the
// same picture.
TEST(BackgroundRemovalExportTest, TheDiscShowsAndTheMainVideoShowsThroughTheGreen) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString source = folder.filePath(QStringLiteral("лекция.mp4"));
    ASSERT_TRUE(QFile::copy(mainVideo(), source));
    const QString inserted = folder.filePath(QStringLiteral("диск.mp4"));
    ASSERT_TRUE(QFile::copy(discVideo(), inserted));

    EditorViewModel model{test::editorOptions()};
    ASSERT_TRUE(test::openAndLoad(model, source));
    VideoMediaOverlay disc;
    disc.name = QStringLiteral("Диск");
    disc.kind = VideoMediaKind::video;
    disc.sourcePath = inserted;
    disc.sourceDuration = 3;
    disc.sourceWidth = 320;
    disc.sourceHeight = 240;
    disc.start = 0;
    disc.end = 3;
    disc.muted = true;
    // 320 × 240 pixels of the frame, over x 160…480, y 60…300.
    disc.centerX = 0.5;
    disc.centerY = 0.5;
    disc.width = 0.5;
    model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                              CowVector<VideoMediaOverlay>({disc}));

    BackgroundRemovalEditing& removals = model.componentRegistry().get<BackgroundRemovalEditing>();
    removals.prepareBackgroundRemoval(disc.id);
    ASSERT_TRUE(test::waitUntil([&] { return removals.backgroundRemovalSetup->has_value(); }))
        << removals.backgroundRemovalNotice->value_or(QString()).toStdString();
    const VideoMediaBackgroundRemovalSetup setup = *removals.backgroundRemovalSetup.get();
    EXPECT_EQ(setup.seedTime, 0);
    // The disc at 0 s with some green around it.
    const SubjectBox box{15.0 / 320, 55.0 / 240, 130.0 / 320, 130.0 / 240};
    removals.analyzeBackgroundRemoval(box, setup, setup.seedTime, std::nullopt);
    ASSERT_TRUE(test::waitUntil(
        [&] { return !removals.isAnalyzingBackgroundRemoval.get() && !model.isBusy(); }, 300000));
    const VideoMediaOverlay stored =
        model.selectionValue(FeatureTable::entry<VideoMediaOverlay>()).vector().at(0);
    ASSERT_TRUE(stored.backgroundRemoval)
        << removals.backgroundRemovalNotice->value_or(QString()).toStdString();
    EXPECT_FALSE(removals.backgroundRemovalReadinessIssue(stored));

    ASSERT_TRUE(model.exporting().canExport());
    const QString output = folder.filePath(QStringLiteral("без фона.mp4"));
    model.exporting().exportSelection(output);
    ASSERT_TRUE(test::waitUntil(
        [&] { return !model.isExporting.get() && !model.exporting().exportTask(); }, 180000));
    ASSERT_FALSE(model.alert->has_value()) << model.alert->value().message.toStdString();
    ASSERT_TRUE(QFile::exists(output));

    av::ImageGenerator exportedStills(output);
    av::ImageGenerator mainStills(source);
    av::ImageGenerator discStills(inserted);
    for (const double time : {15 / rate, 45 / rate, 75 / rate}) {
        SCOPED_TRACE(time);
        const double at = time + 0.25 / rate;
        const QImage exported = exportedStills.image(at).image;
        const QImage main = mainStills.image(at).image;
        ASSERT_EQ(exported.size(), QSize(640, 360));
        ASSERT_EQ(main.size(), exported.size());

        // The disc's middle is drawn: dark, where the main video is not.
        const QPoint centre(160 + int(80 + 40 * time), 60 + 120);
        const QRgb seen = exported.pixel(centre);
        EXPECT_LT(qGreen(seen), 80);
        EXPECT_LT(qRed(seen), 80);
        // Green far from the disc, in the overlay's top right, shows the main video.
        const QRect green(160 + 250, 60 + 10, 56, 50);
        EXPECT_GE(test::lumaPsnr(patch(exported, green), patch(main, green)), 35);
        EXPECT_GE(test::psnr(patch(exported, green), patch(main, green)), 30);
        // Had the green been drawn, the patch would be far from the main video.
        QImage flat(green.size(), QImage::Format_RGB32);
        flat.fill(QColor(32, 176, 48));
        EXPECT_LT(test::lumaPsnr(flat, patch(main, green)), 20);

        // The paused preview: the same frames drawn by the preview's renderer.
        VideoMediaRenderer::Pictures frames;
        frames[stored.id] = discStills.image(stored.sourceOffset + at - stored.start).image;
        const QImage preview = VideoMediaRenderer::image(
            main, model.selectionValue(FeatureTable::entry<VideoMediaOverlay>()).vector(), frames,
            {}, time, {}, {}, [](const VideoForegroundMask& foreground, double t, QSize canvas) {
                return VideoForegroundRenderer::mask(foreground, t, QSizeF(canvas));
            });
        ASSERT_EQ(preview.size(), exported.size());
        EXPECT_GE(test::lumaPsnr(preview, exported), 35);
    }
}

} // namespace
} // namespace morvane
