// An inserted video or picture drawn smaller than its file, paused in the preview and exported:
// the preview frame comes from the player (the media composition, its compositor and the
// preview's media stage), the exported frame from a real ffmpeg export, and the two are held
// against each other inside the overlay.

#include "blur/render/VideoBlurPreview.h"
#include "media/VideoMediaGeometry.h"
#include "media/render/MediaExportStage.h"
#include "media/render/MediaLayer.h"
#include "media/render/MediaRenderState.h"
#include "media/render/VideoMediaCompositionBuild.h"
#include "media/render/WholeFileComposition.h"
#include "platform/av/ImageGenerator.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaTime.h"
#include "platform/av/NullAudioOutput.h"
#include "platform/av/Player.h"
#include "reframe/render/LayoutExportStage.h"
#include "render/FragmentExporter.h"
#include "support/AwaitTask.h"
#include "support/EventLoop.h"
#include "support/FfmpegReference.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"
#include "support/PrivateTemporaryFolder.h"
#include "tools/ToolLocator.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using namespace morvane::test;

constexpr double rate = 30;
constexpr QSize canvas(1280, 720);
// Each width is shown for this long, one after the other.
constexpr double shownFor = 0.6;
constexpr std::array widths{0.05, 0.15, 0.30, 0.60, 1.00};
// The least PSNR (dB) of the preview against the export inside the overlay, by width. At 5 %
// (64 pixels across) a detailed picture is held to about 30 dB by the export's own encoding (the
// H.264 at CRF 18 and its 4:2:0 colour): the picture's preview is ffmpeg's own scale pixel for
// pixel there (below), and the export differs from that scale by as much.
constexpr std::array lowest{29.0, 35.0, 35.0, 35.0, 35.0};

QStringList encoded(const QString& graph, double seconds) {
    return {QStringLiteral("-f"),
            QStringLiteral("lavfi"),
            QStringLiteral("-i"),
            graph + QStringLiteral(":rate=30:duration=") + QString::number(seconds),
            QStringLiteral("-g"),
            QStringLiteral("30"),
            QStringLiteral("-c:v"),
            QStringLiteral("libx264"),
            QStringLiteral("-preset"),
            QStringLiteral("ultrafast"),
            QStringLiteral("-crf"),
            QStringLiteral("10"),
            QStringLiteral("-pix_fmt"),
            QStringLiteral("yuv420p"),
            QStringLiteral("-an")};
}

// The main video: 1280 × 720 SMPTE bars, as long as the five widths take.
QString mainVideo() {
    return MediaFixtures::make(
        QStringLiteral("scaled-parity-main.mp4"),
        encoded(QStringLiteral("smptehdbars=size=1280x720"), shownFor * double(widths.size())));
}

// The detailed overlay: 1280 × 720 testsrc2 (fine text, sharp edges, moving), 4 s.
QString detailedVideo() {
    return MediaFixtures::make(QStringLiteral("scaled-parity-testsrc2.mp4"),
                               encoded(QStringLiteral("testsrc2=size=1280x720"), 4));
}

// A frame of testsrc2 at 1920 × 1080 as a PNG.
QString detailedPicture() {
    return MediaFixtures::make(QStringLiteral("scaled-parity-picture.png"),
                               {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                QStringLiteral("testsrc2=size=1920x1080:duration=1"),
                                QStringLiteral("-frames:v"), QStringLiteral("1")});
}

// That frame, 1280 × 720, held for 4 s as a video: the detail of testsrc2 without the motion, so
// that no instant lies between two of its frames.
QString stillVideo() {
    return MediaFixtures::make(
        QStringLiteral("scaled-parity-still.mp4"),
        {QStringLiteral("-loop"), QStringLiteral("1"), QStringLiteral("-framerate"),
         QStringLiteral("30"), QStringLiteral("-i"), detailedPicture(), QStringLiteral("-t"),
         QStringLiteral("4"), QStringLiteral("-vf"), QStringLiteral("scale=1280:720"),
         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
         QStringLiteral("ultrafast"), QStringLiteral("-crf"), QStringLiteral("10"),
         QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
}

// A street camera's recording: MPEG-4 in AVI, 720 × 528, faces and text.
QString recording() {
    return QStringLiteral("/usr/share/doc/opencv-doc/examples/data/Megamind.avi");
}

VideoMediaOverlay shown(std::size_t index) {
    VideoMediaOverlay overlay;
    overlay.name = QStringLiteral("Вставка %1").arg(index);
    overlay.start = shownFor * double(index);
    overlay.end = overlay.start + shownFor;
    overlay.width = widths[index];
    overlay.centerX = 0.5;
    overlay.centerY = 0.5;
    overlay.muted = true;
    return overlay;
}

// The five overlays of one source (a video of `duration` seconds, or a picture), each at its
// width in its own stretch of time.
std::vector<VideoMediaOverlay> overlaysOf(VideoMediaKind kind, const QString& path, QSize size,
                                          double duration = 0) {
    std::vector<VideoMediaOverlay> overlays;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        VideoMediaOverlay overlay = shown(i);
        overlay.kind = kind;
        overlay.sourcePath = path;
        overlay.sourceWidth = size.width();
        overlay.sourceHeight = size.height();
        if (kind == VideoMediaKind::video) {
            overlay.sourceDuration = duration;
            overlay.sourceOffset = 0.5 + 0.1 * double(i);
        }
        overlays.push_back(overlay);
    }
    return overlays;
}

// The player view's drawing of a media composition: the preview's media stage over the base.
MediaRenderState::Renderer previewDrawing(const std::vector<VideoMediaOverlay>& overlays) {
    EffectLayers layers{MediaLayer::make(CowVector<VideoMediaOverlay>(overlays))};
    return [layers](const QImage& base, const std::map<QUuid, QImage>& frames,
                    const std::map<QUuid, QImage>& images, double time) {
        EffectFrame context;
        context.time = time;
        context.sourceSize = canvas;
        context.mediaFrames = frames;
        context.mediaImages = images;
        return VideoBlurPreview::image(base, layers, context);
    };
}

// The middle of the frame shown at `time`: a still overlay's frame away from the instants its
// source's frames change.
double middleOfFrame(double time) {
    return (std::floor(time * rate) + 0.5) / rate;
}

// The start of the frame shown at `time`: the export draws a frame's animations at its start,
// the paused preview at the paused time.
double startOfFrame(double time) {
    return std::floor(time * rate) / rate;
}

// The whole pixels inside the overlay's frame at `time`.
QRect wholePixels(const VideoMediaOverlay& overlay, double time) {
    const QRectF frame = VideoMediaGeometry::frame(overlay, canvas.width(), canvas.height(), time);
    return QRect(QPoint(int(std::ceil(frame.left())), int(std::ceil(frame.top()))),
                 QPoint(int(std::floor(frame.right())) - 1, int(std::floor(frame.bottom())) - 1));
}

// Those less one pixel a side, on the canvas: the export's 4:2:0 colour mixes a frame's edge
// pixels with their neighbours outside.
QRect inside(const VideoMediaOverlay& overlay, double time) {
    return wholePixels(overlay, time).adjusted(1, 1, -1, -1) & QRect(QPoint(0, 0), canvas);
}

class ScaledOverlayParityTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        const auto tools = ToolLocator::locateMediaTools();
        ASSERT_TRUE(tools.isComplete());
        ffmpeg = *tools.ffmpeg;
    }

    // A paused frame to compare: the time paused at, the overlay held inside its frame, the
    // least PSNR (dB).
    struct Sample {
        QString what;
        double time = 0;
        std::size_t overlay = 0;
        double lowest = 35;
    };

    // Exports the overlays over the main video, pauses the preview at each sample and holds its
    // frame against the exported one inside the sample's overlay. `exact`, when given, is what
    // the overlay's frame of the preview must hold pixel for pixel (given its size).
    void expectPreviewMatchesExport(const std::vector<VideoMediaOverlay>& overlays,
                                    const std::vector<Sample>& samples, double duration,
                                    const std::function<QImage(QSize)>& exact = {}) {
        FragmentExportRequest r;
        r.stages = {std::make_shared<LayoutExportStage>(), std::make_shared<MediaExportStage>()};
        r.executable = ffmpeg;
        r.input = mainVideo();
        r.output = folder.filePath(QStringLiteral("parity.mp4"));
        r.duration = duration;
        r.mode = ExportMode::precise;
        r.sourceWidth = canvas.width();
        r.sourceHeight = canvas.height();
        r.videoMedia = CowVector<VideoMediaOverlay>(overlays);
        waitForTask(FragmentExporter::exportFragment(r, CancellationToken::create()));
        av::ImageGenerator exported(r.output);

        const VideoMediaComposition::Prepared prepared =
            VideoMediaComposition::prepare(wholeFile(r.input), overlays);
        av::Player player(std::make_unique<av::NullAudioOutput>());
        auto state = std::make_shared<MediaRenderState>(previewDrawing(overlays));
        player.replaceCurrentItem(av::PlayerItem::forComposition(
            prepared.asset, prepared.videoComposition(QSizeF(canvas), state),
            prepared.audioMix(std::nullopt, overlays)));
        ASSERT_TRUE(waitUntil([&] { return !player.currentImage().isNull(); }));

        for (const Sample& sample : samples) {
            SCOPED_TRACE(sample.what.toStdString());
            const double time = sample.time;
            player.seek(time, 0, 0);
            ASSERT_TRUE(waitUntil([&] {
                return !player.isSeeking() &&
                       std::abs(player.currentImageTime() - time) < 0.5 / rate;
            }));
            const QImage preview = player.currentImage();
            const QImage written = exported.image(time).image;
            ASSERT_EQ(preview.size(), canvas);
            ASSERT_EQ(written.size(), canvas);
            const QRect part = inside(overlays.at(sample.overlay), time);
            const double luma = lumaPsnr(preview.copy(part), written.copy(part));
            const double colour = psnr(preview.copy(part), written.copy(part));
            std::printf("%s (%d × %d): luma %.1f dB, colour %.1f dB\n", qPrintable(sample.what),
                        part.width(), part.height(), luma, colour);
            EXPECT_GE(luma, sample.lowest);
            if (exact) {
                const QRect whole = wholePixels(overlays.at(sample.overlay), time);
                EXPECT_TRUE(
                    samePixels(preview.copy(part).convertToFormat(QImage::Format_RGBA8888),
                               exact(whole.size()).copy(part.translated(-whole.topLeft()))));
            }
            keep(preview, written, sample.what);
        }
    }

    // The five widths of one source, each in the middle of its stretch.
    void expectEveryWidthMatches(const std::vector<VideoMediaOverlay>& overlays,
                                 const QString& source,
                                 const std::function<QImage(QSize)>& exact = {}) {
        std::vector<Sample> samples;
        for (std::size_t i = 0; i < widths.size(); ++i)
            samples.push_back({source + QStringLiteral(" at %1 %").arg(widths[i] * 100),
                               middleOfFrame(overlays[i].start + shownFor / 2), i, lowest[i]});
        expectPreviewMatchesExport(overlays, samples, shownFor * double(widths.size()), exact);
    }

    // With MORVANE_KEEP_FRAMES set to a folder, both frames are kept there for review.
    static void keep(const QImage& preview, const QImage& written, const QString& what) {
        const QString kept = qEnvironmentVariable("MORVANE_KEEP_FRAMES");
        if (kept.isEmpty())
            return;
        const QString base = QDir(kept).filePath(QStringLiteral("scaled-") + what);
        preview.save(base + QStringLiteral("-preview.png"));
        written.save(base + QStringLiteral("-export.png"));
    }

    PrivateTemporaryFolder temporary;
    QTemporaryDir folder;
    QString ffmpeg;
};

TEST_F(ScaledOverlayParityTest, ADetailedVideoAtEveryWidth) {
    expectEveryWidthMatches(overlaysOf(VideoMediaKind::video, detailedVideo(), {1280, 720}, 4),
                            QStringLiteral("testsrc2"));
}

TEST_F(ScaledOverlayParityTest, ARealRecordingAtEveryWidth) {
    ASSERT_TRUE(QFileInfo::exists(recording()));
    expectEveryWidthMatches(overlaysOf(VideoMediaKind::video, recording(), {720, 528}, 11.2),
                            QStringLiteral("Megamind"));
}

TEST_F(ScaledOverlayParityTest, ADetailedPictureAtEveryWidth) {
    const QString picture = detailedPicture();
    // The export's own filters on the picture, losslessly and on each channel apart: what the
    // preview must draw.
    const auto scaled = [&picture](QSize size) {
        return FfmpegReference::filteredPicture(
            picture,
            QStringLiteral("format=rgba,") +
                FfmpegReference::eachChannel(
                    QStringLiteral("scale=%1:%2:force_original_aspect_ratio=increase:"
                                   "flags=bilinear")
                        .arg(size.width())
                        .arg(size.height()),
                    QStringLiteral("s"), true) +
                QStringLiteral(",crop=%1:%2").arg(size.width()).arg(size.height()),
            size);
    };
    expectEveryWidthMatches(overlaysOf(VideoMediaKind::image, picture, {1920, 1080}),
                            QStringLiteral("picture"), scaled);
}

// Small layers of a detailed still picture on the move: half way through a smooth entrance,
// half way through a smooth exit (scaled and faded), a local zoom on its ramp and fully in; and a
// webcam piece of a still recording inset and half way through its reveal. Still, so that each
// is compared at the start of a frame (where the export draws the frame's animations) with no
// change of source frame there.
TEST_F(ScaledOverlayParityTest, EnteringExitingZoomedAndRevealedLayers) {
    const auto layer = [&](double x, double y, double width) {
        VideoMediaOverlay overlay =
            overlaysOf(VideoMediaKind::image, detailedPicture(), {1920, 1080})[0];
        overlay.start = 0;
        overlay.end = 2;
        overlay.centerX = x;
        overlay.centerY = y;
        overlay.width = width;
        return overlay;
    };
    VideoMediaOverlay entering = layer(0.15, 0.3, 0.2);
    entering.entrance = VideoMediaEntrance::smooth;
    entering.entranceDuration = 1;
    VideoMediaOverlay exiting = layer(0.85, 0.3, 0.2);
    exiting.exitAnimation = VideoMediaEntrance::smooth;
    exiting.exitDuration = 1;
    VideoMediaOverlay zoomed = layer(0.5, 0.14, 0.22);
    zoomed.localZoom = VideoMediaZoom{
        .start = 0, .end = 2, .centerX = 0.4, .centerY = 0.6, .scale = 2, .rampIn = 0.6};
    VideoMediaOverlay piece = overlaysOf(VideoMediaKind::video, stillVideo(), {1280, 720}, 4)[0];
    piece.start = 0;
    piece.end = 2;
    piece.centerY = 0.8;
    piece.width = 0.12;
    piece.webcamGroupID = QUuid::createUuid();
    piece.webcamReveals = std::vector{WebcamReveal{.id = QUuid::createUuid(),
                                                   .start = 1,
                                                   .end = 2,
                                                   .coverage = 0.4,
                                                   .rampIn = 0.5,
                                                   .rampOut = 0.5}};
    const std::vector overlays{entering, exiting, zoomed, piece};
    for (const VideoMediaOverlay& overlay : overlays)
        ASSERT_TRUE(overlay.isValid());
    expectPreviewMatchesExport(overlays,
                               {{QStringLiteral("entering"), startOfFrame(0.5), 0},
                                {QStringLiteral("exiting"), startOfFrame(1.5), 1},
                                {QStringLiteral("zooming in"), startOfFrame(0.35), 2},
                                {QStringLiteral("zoomed in"), startOfFrame(1.0), 2},
                                {QStringLiteral("webcam inset"), startOfFrame(0.5), 3},
                                {QStringLiteral("webcam revealing"), startOfFrame(1.25), 3}},
                               2);
}

} // namespace
} // namespace morvane
