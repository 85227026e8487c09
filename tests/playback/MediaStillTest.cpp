#include "PlaybackTestModel.h"

#include "blur/render/VideoBlurPreview.h"
#include "media/render/MediaLayer.h"
#include "media/render/VideoMediaRenderer.h"
#include "platform/av/ImageGenerator.h"
#include "playback/EffectStillImageView.h"
#include "playback/NativePlayerView.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace morvane {
namespace {

// A paused still of a 1920 × 1080 video with a rounded, shadowed, rotated picture on top is
// what the media renderer draws on that frame, pixel for pixel.
TEST(MediaStill, ThePausedStillShowsThePictureWhereTheRendererPutsIt) {
    const QString video = test::MediaFixtures::make(
        QStringLiteral("media-still-1080p.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=2", "-c:v", "libx264",
         "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "15"});
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString picturePath = folder.filePath(QStringLiteral("картинка.png"));
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(QColor(240, 180, 20));
    for (int y = 0; y < 300; y += 20)
        for (int x = 0; x < 400; ++x)
            picture.setPixel(x, y, qRgb(20, 40, 200));
    ASSERT_TRUE(picture.save(picturePath));

    VideoMediaOverlay overlay;
    overlay.kind = VideoMediaKind::image;
    overlay.sourcePath = picturePath;
    overlay.sourceWidth = 400;
    overlay.sourceHeight = 300;
    overlay.start = 0;
    overlay.end = 2;
    overlay.centerX = 0.3;
    overlay.centerY = 0.4;
    overlay.width = 0.35;
    overlay.cornerRadius = 0.15;
    overlay.shadow = 0.8;
    overlay.transform = VideoOverlayTransform{};
    overlay.transform->rotationDegrees = 12;
    // The picture is decoded in the background: the first layer goes without it.
    std::shared_ptr<const MediaLayer> layer =
        MediaLayer::make(CowVector<VideoMediaOverlay>({overlay}));
    ASSERT_TRUE(layer);
    EXPECT_TRUE(layer->pictures().empty());
    ASSERT_TRUE(test::waitUntil([&] {
        layer = MediaLayer::make(CowVector<VideoMediaOverlay>({overlay}));
        return layer->pictures().size() == 1;
    }));

    auto capture = std::make_shared<test::SnippetCapture>();
    EditorViewModel model{test::playbackOptions(capture)};
    ASSERT_TRUE(test::openAndSettle(model, video));
    NativePlayerView view{model.player()};
    view.resize(960, 540);
    const double time = 1.0;
    model.playback().scrub(time);
    ASSERT_TRUE(test::settled(model));
    const auto update = [&] {
        NativePlayerView::Inputs inputs;
        inputs.layers = {layer};
        inputs.sourceSize = QSize(1920, 1080);
        inputs.previewTime = model.currentTime;
        view.update(inputs);
    };
    ASSERT_TRUE(test::waitUntil([&] {
        update();
        return view.isStillVisible() && view.stillTime() == time;
    }));

    // The same raw frame, scaled to the source size as every stage sees it, drawn by the
    // renderer, then made as small as the still is shown.
    av::ImageGenerator generator(video);
    generator.setMaximumSize(
        QSize(NativePlayerView::maximumStillDimension, NativePlayerView::maximumStillDimension));
    generator.setAppliesPreferredTransform(true);
    EffectFrame context;
    context.sourceSize = QSize(1920, 1080);
    const QImage frame = VideoBlurPreview::image(generator.image(time).image, {}, context);
    ASSERT_EQ(frame.size(), QSize(1920, 1080));
    const QImage drawn =
        VideoMediaRenderer::image(frame, std::vector{overlay}, {}, layer->pictures(), time, {});
    const QImage expected =
        drawn.scaled(QSize(1280, 720), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QImage still = view.stillView().image();
    ASSERT_EQ(still.size(), expected.size());
    // Scaled apart (the view scales its whole still, the test the rendered picture), so equal
    // within the rounding of two scalings.
    EXPECT_GE(test::psnr(still.convertToFormat(QImage::Format_RGBA8888),
                         expected.convertToFormat(QImage::Format_RGBA8888)),
              40);
    // And the picture is there: its centre (0.3, 0.4) shows the picture's yellow or blue.
    const QColor shown = still.pixelColor(int(0.3 * 1280), int(0.4 * 720) + 5);
    EXPECT_TRUE(shown == QColor(240, 180, 20) || shown.blue() > 150) << shown.name().toStdString();
}

} // namespace
} // namespace morvane
