/*
 * Exports a short main video with pictures and clips laid over it, then compares decoded frames of
 * the result with the same moments drawn in process by VideoMediaRenderer. Free functions build
 * the source clips and the overlays with subject masks; the fixture adds a painted picture,
 * simpler overlays and a ready request. Most tests adjust an overlay, wrap it in a request and
 * hand it to expectExportMatchesPreview, which has to export before it can open the output. The
 * last two tests run the exporter themselves, one to compare frame times and one to expect an
 * error.
 */
#include "media/render/MediaExportStage.h"

#include "core/FragmentExportError.h"
#include "foreground/render/VideoForegroundRenderer.h"
#include "media/VideoMediaGeometry.h"
#include "media/VideoMediaPictureLoader.h"
#include "media/render/VideoMediaExport.h"
#include "media/render/VideoMediaRenderer.h"
#include "platform/av/ImageGenerator.h"
#include "reframe/render/LayoutExportStage.h"
#include "render/FragmentExporter.h"
#include "support/AwaitTask.h"
#include "support/FfmpegReference.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"
#include "support/PrivateTemporaryFolder.h"
#include "tools/SourceIdentity.h"
#include "tools/ToolLocator.h"
#include "tracking/BlurTestSupport.h"
#include "tracking/CanvasTestSupport.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <memory>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using namespace morvane::test;

// A double, so that frame numbers turn into seconds without integer division: 9 / rate is 0.3. It
// has to agree with the rate=30 written into the generated clips.
constexpr double rate = 30;

// The suffix starts with a colon, so `source` must already carry an option:
// "testsrc2=size=640x360" with 3 becomes "testsrc2=size=640x360:rate=30:duration=3". A low CRF
// keeps coding loss small next to the PSNR limits, and -g 30 allows at most a second between key
// frames.
QString silentClip(const QString& name, const QString& source, int seconds) {
    return MediaFixtures::make(
        name, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
               source + QStringLiteral(":rate=30:duration=%1").arg(seconds), QStringLiteral("-g"),
               QStringLiteral("30"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
               QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-crf"),
               QStringLiteral("10"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
               QStringLiteral("-an")});
}

// The main video: three seconds of testsrc2, wide or upright.
QString wideMain() {
    return silentClip(QStringLiteral("media-export-wide.mp4"),
                      QStringLiteral("testsrc2=size=640x360"), 3);
}
QString uprightMain() {
    return silentClip(QStringLiteral("media-export-upright.mp4"),
                      QStringLiteral("testsrc2=size=360x640"), 3);
}
// Three seconds of SMPTE bars at 640 × 360 with a white disc of radius 60 that moves from
// x = 160 to the right at 80 pixels a second, centred on y = 180: the filmed subject.
QString disc() {
    // geq evaluates each plane in its own coordinates. The chroma planes of 4:2:0 have half the
    // size, so their expressions double X and Y: chroma sample (140, 90) stands for luma (280,
    // 180), the disc's centre at 1.5 s. Luma 235 with both chroma values at 128 is white in
    // limited range.
    return MediaFixtures::make(
        QStringLiteral("media-export-disc.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("smptebars=size=640x360:rate=30:duration=3"), QStringLiteral("-vf"),
         QStringLiteral("geq=lum='if(lte(hypot(X-160-80*T,Y-180),60),235,lum(X,Y))':"
                        "cb='if(lte(hypot(X*2-160-80*T,Y*2-180),60),128,cb(X,Y))':"
                        "cr='if(lte(hypot(X*2-160-80*T,Y*2-180),60),128,cr(X,Y))'"),
         QStringLiteral("-g"), QStringLiteral("30"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
         QStringLiteral("-crf"), QStringLiteral("10"), QStringLiteral("-pix_fmt"),
         QStringLiteral("yuv420p"), QStringLiteral("-an")});
}

// The disc's subject masks, one per 30th of a second over [0, 3): white inside the disc, drawn
// by hand over the box x 80…480, y 100…260 of the 640 × 360 frame, at one pixel a pixel.
VideoForegroundMask discSubject() {
    // Must stay in step with the expressions in disc(): a change of the disc's speed, radius or
    // start there has to be repeated in the ellipse drawn here.
    VideoForegroundMask foreground;
    VideoBlurRegion& region = foreground.region;
    region.start = 0;
    region.end = 3;
    // Fractions of the frame in the order x, y, width, height: 80 / 640 = 0.125 and 400 / 640 =
    // 0.625, which puts the right edge at 0.75, or 480 pixels.
    region.box = {80.0 / 640, 100.0 / 360, 400.0 / 640, 160.0 / 360};
    region.mode = VideoBlurMode::object;
    region.maskBox = region.box;
    std::vector<VideoBlurMaskSample> masks;
    for (int n = 0; n < 90; ++n) {
        QImage mask(400, 160, QImage::Format_Grayscale8);
        mask.fill(0);
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        // The centre is the disc's place in the frame less the box's corner: 160 - 80 = 80 across
        // and 180 - 100 = 80 down. At n = 45 it is x = 200 here and 280 in the frame. At n = 89
        // the disc reaches about x = 377, so the 400-pixel picture never cuts it off.
        painter.drawEllipse(QPointF(80 + 80 * n / rate, 80), 60, 60);
        // The painter has to let go of the picture before it is encoded.
        painter.end();
        masks.push_back({n / rate, encodedImage(mask)});
    }
    // The last drawn mask is at 89 / 30, about 2.967 s; this entry carries no picture and takes
    // the samples to the region's end.
    masks.push_back({3, std::nullopt});
    region.maskSamples = CowVector<VideoBlurMaskSample>(masks);
    // Both sides are the same canvas, the one the masks were measured on. discCutOut replaces this
    // projection with one for the inserted clip.
    region.trackingProjection = TrackingProjection::make(canvas(), canvas());
    return foreground;
}

// The disc clip inserted with its background removed: the disc's masks measured on the clip's
// own frames.
VideoMediaOverlay discCutOut(double start, double end) {
    VideoMediaOverlay overlay;
    overlay.name = QStringLiteral("Круг");
    overlay.kind = VideoMediaKind::video;
    overlay.sourcePath = disc();
    overlay.sourceDuration = 3;
    overlay.sourceWidth = 640;
    overlay.sourceHeight = 360;
    overlay.start = start;
    overlay.end = end;
    overlay.muted = true;
    overlay.width = 0.6;
    VideoMediaBackgroundRemoval removal;
    removal.foreground = discSubject();
    // Starts as a copy of the shared test canvas, so whatever is not set below keeps its value
    // from there.
    TrackingCanvasState own = canvas();
    // Computed from overlay.sourcePath, which therefore has to be set first. The test asserts
    // matchesSource() on the finished overlay before it exports.
    own.sourceIdentity = TrackingReprojection::sourceIdentity(overlay.sourcePath);
    own.sourceWidth = 640;
    own.sourceHeight = 360;
    removal.foreground.region.trackingProjection = TrackingProjection::make(own, own);
    overlay.backgroundRemoval = removal;
    return overlay;
}

// Four seconds of the main video.
QString longMain() {
    return silentClip(QStringLiteral("media-export-long.mp4"),
                      QStringLiteral("testsrc2=size=640x360"), 4);
}

// The webcam recording: four seconds of SMPTE bars at 320 × 180 with a white box that moves
// right at 40 pixels a second.
QString cameraClip() {
    return MediaFixtures::make(
        QStringLiteral("media-export-camera.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("smptebars=size=320x180:rate=30:duration=4"), QStringLiteral("-vf"),
         QStringLiteral("drawbox=x='20+40*t':y=60:w=40:h=40:color=white:t=fill"),
         QStringLiteral("-g"), QStringLiteral("30"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
         QStringLiteral("-crf"), QStringLiteral("10"), QStringLiteral("-pix_fmt"),
         QStringLiteral("yuv420p"), QStringLiteral("-an")});
}

// The inserted video: five seconds of moving bars.
QString insertedClip() {
    // Longer than the main video so that a source offset still leaves enough to show: an offset of
    // 0.5 s over three seconds reads up to 3.5 s.
    return silentClip(QStringLiteral("media-export-inserted.mp4"),
                      QStringLiteral("testsrc=size=320x180"), 5);
}

// GoogleTest builds a new fixture object for each test, so the folder, the picture and the
// exported file are not shared between tests.
class MediaExportStageTest : public ::testing::Test {
protected:
    // A fatal assertion here makes GoogleTest skip the test's body, so the tests can rely on the
    // folder, ffmpeg and the picture being there.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        const auto tools = ToolLocator::locateMediaTools();
        ASSERT_TRUE(tools.isComplete());
        ffmpeg = *tools.ffmpeg;
        // A 200 × 120 picture of colour bands with a white cross.
        QImage image(200, 120, QImage::Format_RGB32);
        QPainter painter(&image);
        const QColor bands[]{Qt::red, Qt::green, Qt::blue, Qt::yellow};
        // A new QImage holds undefined pixels. Four bands of 50 pixels cover all 200 columns, so
        // nothing is left unpainted; the cross has to come after them.
        for (int k = 0; k < 4; ++k)
            painter.fillRect(k * 50, 0, 50, 120, bands[k]);
        painter.fillRect(95, 0, 10, 120, Qt::white);
        painter.fillRect(0, 55, 200, 10, Qt::white);
        painter.end();
        // The Cyrillic name makes the tests that use this picture pass a non-ASCII path through
        // the export as well.
        picturePath = folder.filePath(QStringLiteral("Картинка.png"));
        ASSERT_TRUE(image.save(picturePath));
    }

    VideoMediaOverlay picture(double start, double end) const {
        VideoMediaOverlay overlay;
        overlay.name = QStringLiteral("Картинка");
        overlay.kind = VideoMediaKind::image;
        overlay.sourcePath = picturePath;
        overlay.sourceWidth = 200;
        overlay.sourceHeight = 120;
        overlay.start = start;
        overlay.end = end;
        overlay.width = 0.4;
        return overlay;
    }

    // `start` and `end` are on the main video's clock, `offset` on the clip's own: video(0.5, 2.5,
    // 1) shows the clip's second 2 at 1.5 s. A test that puts in another sourcePath must also
    // replace the duration and size set here.
    static VideoMediaOverlay video(double start, double end, double offset) {
        VideoMediaOverlay overlay;
        overlay.name = QStringLiteral("Ролик");
        overlay.kind = VideoMediaKind::video;
        overlay.sourcePath = insertedClip();
        overlay.sourceDuration = 5;
        overlay.sourceWidth = 320;
        overlay.sourceHeight = 180;
        overlay.sourceOffset = offset;
        overlay.start = start;
        overlay.end = end;
        overlay.muted = true;
        overlay.width = 0.35;
        return overlay;
    }

    FragmentExportRequest request(const QString& input, QSize size,
                                  std::vector<VideoMediaOverlay> overlays) {
        FragmentExportRequest r;
        r.stages = {std::make_shared<LayoutExportStage>(), std::make_shared<MediaExportStage>()};
        r.executable = ffmpeg;
        r.input = input;
        // The name is fixed, so a second export in the same test would aim at the same file.
        r.output = folder.filePath(QStringLiteral("media.mp4"));
        // Tests on a four-second main video raise this to 4 themselves; the expected number of
        // frames is worked out from it.
        r.duration = 3;
        r.mode = ExportMode::precise;
        r.sourceWidth = size.width();
        r.sourceHeight = size.height();
        r.videoMedia = CowVector<VideoMediaOverlay>(std::move(overlays));
        return r;
    }

    // Exports, then holds the frames at `times` against the paused preview drawn over the same
    // source frame with the overlays' own frames.
    // `lowest` is the least PSNR accepted (dB): 35 unless a case says why it is lower; with
    // `lowestColour`, the PSNR of the red, green and blue values is held against it as well.
    void expectExportMatchesPreview(const FragmentExportRequest& r,
                                    std::initializer_list<double> times, double lowest = 35,
                                    std::optional<double> lowestColour = std::nullopt) {
        // Must finish before exportedStills is created below, since that reads the file written
        // here.
        waitForTask(FragmentExporter::exportFragment(r, CancellationToken::create()));
        av::ImageGenerator sourceStills(r.input);
        av::ImageGenerator exportedStills(r.output);
        // Keyed by path, so two pieces cut from one recording share a generator. The pictures
        // handed to the renderer are keyed by overlay id instead.
        std::map<QString, std::unique_ptr<av::ImageGenerator>> insertedStills;
        for (const VideoMediaOverlay& overlay : r.videoMedia)
            if (overlay.kind == VideoMediaKind::video &&
                !insertedStills.contains(overlay.sourcePath))
                insertedStills[overlay.sourcePath] =
                    std::make_unique<av::ImageGenerator>(overlay.sourcePath);
        VideoMediaRenderer::Pictures images;
        for (const VideoMediaOverlay& overlay : r.videoMedia)
            if (overlay.kind == VideoMediaKind::image)
                images[overlay.id] = VideoMediaPictureLoader::loadImage(overlay.sourcePath).image;
        for (const double time : times) {
            SCOPED_TRACE(time);
            VideoMediaRenderer::Pictures frames;
            // A video that is not active at this moment gets no frame. For the others the time is
            // mapped to the clip's clock, then moved on by a quarter of a frame (1/120 s) so that
            // rounded timestamps cannot select the frame before: for frame 60, 2.0083 s lies well
            // inside 2.0…2.033 s.
            for (const VideoMediaOverlay& overlay : r.videoMedia)
                if (overlay.kind == VideoMediaKind::video && overlay.isActive(time))
                    frames[overlay.id] =
                        insertedStills.at(overlay.sourcePath)
                            ->image(overlay.sourceOffset + time - overlay.start + 0.25 / rate)
                            .image;
            const QImage still = sourceStills.image(time + 0.25 / rate).image;
            // The layers are drawn for `time` itself; the quarter frame serves decoding alone, and
            // would otherwise shift animations against the export.
            const QImage preview = VideoMediaRenderer::image(
                still, r.videoMedia.vector(), frames, images, time, {}, {},
                [](const VideoForegroundMask& foreground, double at, QSize canvas) {
                    // The renderer chooses the mask's time and canvas size; this only passes them
                    // on to the foreground renderer.
                    return VideoForegroundRenderer::mask(foreground, at, QSizeF(canvas));
                });
            const QImage exported = exportedStills.image(time + 0.25 / rate).image;
            // Fatal, because pictures of different sizes cannot be compared pixel by pixel. It
            // leaves this helper, not the calling test, and skips the remaining times and the
            // checks after the loop.
            ASSERT_EQ(exported.size(), preview.size());
            // For a peak of 255, 35 dB is a root mean square error of about 4.5 levels.
            EXPECT_GE(lumaPsnr(preview, exported), lowest);
            if (lowestColour) {
                EXPECT_GE(psnr(preview, exported), *lowestColour);
            }
            // Reached even when a PSNR check above has failed, since those are not fatal, so the
            // pictures of a failing moment can be looked at.
            saveFrameImage(exported, preview, time);
        }
        // As long as asked, every frame there.
        const std::vector<double> shown = FfmpegReference::shownTimes(r.output);
        // 90 frames for three seconds and 120 for four. This holds for main videos at 30 frames a
        // second, so one with another rate or uneven times cannot use this helper.
        EXPECT_EQ(shown.size(), std::size_t(std::lround(r.duration * rate)));
        // The export must have removed its temporary entries with this prefix by the time it
        // returns.
        EXPECT_EQ(temporary.entries(QStringLiteral("Morvane-media-")), QStringList());
    }

    // With MORVANE_KEEP_FRAMES set to a folder, both pictures are kept there for review.
    static void saveFrameImage(const QImage& exported, const QImage& preview, double time) {
        const QString kept = qEnvironmentVariable("MORVANE_KEEP_FRAMES");
        if (kept.isEmpty())
            return;
        const char* name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The test's name and the time keep the files apart: 9 / rate gives a name ending in
        // "-0.3". QImage does not create folders, so the one named by the variable has to exist.
        const QString base =
            QDir(kept).filePath(QString::fromUtf8(name) + u'-' + QString::number(time));
        exported.save(base + QStringLiteral("-export.png"));
        preview.save(base + QStringLiteral("-preview.png"));
    }

    // Members are built in the order declared and destroyed in reverse, so this one is in place
    // before `folder` and outlives it.
    PrivateTemporaryFolder temporary;
    QTemporaryDir folder;
    QString ffmpeg;
    QString picturePath;
};

TEST_F(MediaExportStageTest, PictureInPictureWithStylesLooksAsInThePreview) {
    VideoMediaOverlay styled = picture(0.2, 2.8);
    styled.centerX = 0.3;
    styled.centerY = 0.4;
    styled.cornerRadius = 0.1;
    styled.shadow = 0.5;
    styled.transform = VideoOverlayTransform{.rotationDegrees = 10};
    styled.entrance = VideoMediaEntrance::smooth;
    styled.entranceDuration = 0.5;
    // The three moments catch different states: at 0.3 s this clip has not started, at 1.5 s both
    // layers are at rest, and at 2.4 s the clip is 0.3 s into its 0.4 s exit.
    VideoMediaOverlay clip = video(0.5, 2.5, 1);
    clip.centerX = 0.75;
    clip.centerY = 0.65;
    clip.exitAnimation = VideoMediaEntrance::smooth;
    clip.exitDuration = 0.4;
    // At 0.3 s the entrance is half way: the preview scales the styled layer to whole pixels
    // (floor(iw·s)) as the export does.
    expectExportMatchesPreview(request(wideMain(), {640, 360}, {styled, clip}),
                               {9 / rate, 45 / rate, 72 / rate});
}

TEST_F(MediaExportStageTest, FullFrameVideoInAViewportAndALocalZoom) {
    VideoMediaOverlay full = video(0, 3, 0.5);
    full.mode = VideoMediaMode::fullFrame;
    // The right half of the frame, x 320…640. The picture is centred in the left half, so the two
    // layers can be judged side by side.
    full.canvasViewport = SubjectBox{0.5, 0, 0.5, 1};
    VideoMediaOverlay zoomed = picture(0, 3);
    zoomed.centerX = 0.25;
    // Of the compared moments, 0.2 s falls before the zoom begins, while 1 s and 2 s fall inside
    // it.
    zoomed.localZoom = VideoMediaZoom{.start = 0.5, .end = 2.5, .centerX = 0.3, .centerY = 0.6};
    expectExportMatchesPreview(request(wideMain(), {640, 360}, {full, zoomed}),
                               {6 / rate, 30 / rate, 60 / rate});
}

TEST_F(MediaExportStageTest, TwoBlocksMoveTheMainVideoAbove) {
    VideoMediaOverlay left = video(0, 3, 0);
    left.mode = VideoMediaMode::block;
    // The lower 40 % of the upright frame, rows 384…640, which leaves 384 rows for the main video
    // above.
    left.viewport = SubjectBox{0, 0.6, 1, 0.4};
    VideoMediaOverlay right = picture(1, 3);
    right.mode = VideoMediaMode::block;
    // Both blocks use the same viewport. At 0.5 s the first is there alone; at 1.5 s and about
    // 2.67 s the two are active together.
    right.viewport = left.viewport;
    expectExportMatchesPreview(request(uprightMain(), {360, 640}, {left, right}),
                               {15 / rate, 45 / rate, 80 / rate});
}

TEST_F(MediaExportStageTest, TheSubjectPassesInFrontOfAnOccludedOverlay) {
    VideoMediaOverlay behind = picture(0, 3);
    behind.width = 0.5;
    behind.foreground = discSubject();
    ASSERT_TRUE(behind.foreground->isValid());
    ASSERT_TRUE(behind.isValid());
    // The main video has to be disc(), because the masks follow the disc filmed in it: centred on
    // x = 240 at 1 s and x = 320 at 2 s, the two moments compared.
    const FragmentExportRequest r = request(disc(), {640, 360}, {behind});
    expectExportMatchesPreview(r, {30 / rate, 60 / rate});
    // The disc's centre (280, 180) at 1.5 s is white through the picture.
    av::ImageGenerator exported(r.output);
    EXPECT_GT(qGray(exported.image(1.5 + 0.25 / rate).image.pixel(280, 180)), 220);
}

TEST_F(MediaExportStageTest, AVideoWithItsBackgroundRemovedShowsOnlyItsSubject) {
    const VideoMediaOverlay cutOut = discCutOut(0, 3);
    ASSERT_TRUE(cutOut.isValid());
    // The removal is checked against the overlay's range and source before the export, so a
    // mistake in the hand-made masks shows up here and not as a poor PSNR.
    ASSERT_TRUE(cutOut.backgroundRemoval->covers(cutOut, 0, 3));
    ASSERT_TRUE(cutOut.backgroundRemoval->matchesSource(cutOut));
    const FragmentExportRequest r = request(wideMain(), {640, 360}, {cutOut});
    expectExportMatchesPreview(r, {20 / rate, 65 / rate});
}

// Two webcam pieces of one recording over four seconds of the main video, cut at 3.2 s: the
// first enlarged to 80 % of the frame from 1 s to 3 s (half-second ramps), the second inset.
std::vector<VideoMediaOverlay> revealedCamera(double cornerRadius, double shadow,
                                              std::optional<VideoOverlayTransform> transform) {
    const QUuid group = QUuid::createUuid();
    VideoMediaOverlay first;
    first.name = QStringLiteral("Камера");
    first.kind = VideoMediaKind::video;
    first.sourcePath = cameraClip();
    first.sourceDuration = 4;
    first.sourceWidth = 320;
    first.sourceHeight = 180;
    first.start = 0;
    first.end = 3.2;
    first.muted = true;
    first.centerX = 0.78;
    first.centerY = 0.75;
    first.width = 0.3;
    first.cornerRadius = cornerRadius;
    first.shadow = shadow;
    first.transform = transform;
    first.webcamGroupID = group;
    first.webcamReveals = std::vector{WebcamReveal{.id = QUuid::createUuid(),
                                                   .start = 1,
                                                   .end = 3,
                                                   .coverage = 0.8,
                                                   .rampIn = 0.5,
                                                   .rampOut = 0.5}};
    VideoMediaOverlay second = first;
    // The copy would otherwise keep the first piece's id, and the pictures given to the renderer
    // are looked up by id. The webcam group id is meant to stay shared.
    second.id = QUuid::createUuid();
    second.start = 3.2;
    second.end = 4;
    // Equal to the cut, so the recording runs on without a jump: at 3.5 s this piece shows 3.2 +
    // 3.5 - 3.2 = 3.5 s of the camera clip.
    second.sourceOffset = 3.2;
    second.webcamReveals.reset();
    return {first, second};
}

TEST_F(MediaExportStageTest, ARevealedWebcamPieceGrowsAsInThePreview) {
    const std::vector<VideoMediaOverlay> pieces = revealedCamera(0.08, 0, std::nullopt);
    FragmentExportRequest r = request(longMain(), {640, 360}, pieces);
    r.duration = 4;
    // Frames shown at 0.5, 1.25, 2.0 and 2.9 s (the ramp in, the full window, the ramp out) and
    // at 3.5 s, the second piece inset.
    expectExportMatchesPreview(r, {15 / rate, 37 / rate, 60 / rate, 87 / rate, 105 / rate});
    // At 2 s the window (the columns and rows mostly unlike the main video) is where the
    // preview puts it.
    const QImage exported = av::ImageGenerator(r.output).image(2 + 0.25 / rate).image;
    // The main video at the same moment serves as the background: where the export differs from
    // it, the webcam window must lie.
    const QImage main = av::ImageGenerator(r.input).image(2 + 0.25 / rate).image;
    std::vector<int> columns(exported.width());
    std::vector<int> rows(exported.height());
    for (int y = 0; y < exported.height(); ++y)
        for (int x = 0; x < exported.width(); ++x) {
            const QRgb a = exported.pixel(x, y);
            const QRgb b = main.pixel(x, y);
            // The sum over three channels must pass 90, an average of 30 levels each, so slight
            // coding differences are not counted.
            if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                    std::abs(qBlue(a) - qBlue(b)) >
                90) {
                ++columns[x];
                ++rows[y];
            }
        }
    // Gives a half-open range: the first index above `least` and one past the last. With 640
    // columns and the last one at index 575, `last` is rbegin() + 64 and rend() - last is 576. If
    // none passes, the result is (size, 0), which fails the comparisons below.
    const auto span = [](const std::vector<int>& counts, int least) {
        const auto first =
            std::find_if(counts.begin(), counts.end(), [&](int count) { return count > least; });
        const auto last =
            std::find_if(counts.rbegin(), counts.rend(), [&](int count) { return count > least; });
        return std::pair(int(first - counts.begin()), int(counts.rend() - last));
    };
    // The limits are 120 pixels for a column and 213 for a row. A window at 80 % of the frame is
    // 512 × 288, so its lines pass even where camera and main video look alike, while scattered
    // differences outside stay below.
    const auto [left, right] = span(columns, exported.height() / 3);
    const auto [top, bottom] = span(rows, exported.width() / 3);
    // QRect built from two corners includes both, hence the - 1 here. Its right() and bottom() are
    // the last pixel, whereas QRectF gives the edge itself, hence the + 1 in the comparisons.
    const QRect window(QPoint(left, top), QPoint(right - 1, bottom - 1));
    const QRectF expected = VideoMediaGeometry::webcamPlacement(pieces[0], 640, 360, 2)->rect;
    EXPECT_NEAR(window.left(), expected.left(), 2);
    EXPECT_NEAR(window.top(), expected.top(), 2);
    EXPECT_NEAR(window.right() + 1, expected.right(), 2);
    EXPECT_NEAR(window.bottom() + 1, expected.bottom(), 2);
}

TEST_F(MediaExportStageTest, ARotatedRevealedPieceIsWarpedAsInThePreview) {
    // All four moments lie before the cut at 3.2 s, so it is the enlarged first piece that is
    // compared: inset, growing, at full size and shrinking.
    FragmentExportRequest r =
        request(longMain(), {640, 360},
                revealedCamera(0.1, 0.5, VideoOverlayTransform{.rotationDegrees = 8}));
    r.duration = 4;
    expectExportMatchesPreview(r, {15 / rate, 37 / rate, 60 / rate, 87 / rate});
}

TEST_F(MediaExportStageTest, AnUntaggedHighDefinitionVideoKeepsThePreviewsColours) {
    // 1280 × 720 colour bars without colour tags: the preview reads them as BT.709, as players
    // do from 720 lines up; ffmpeg's filters would read them as BT.601.
    VideoMediaOverlay bars = video(0, 3, 0);
    // The path, duration and size are replaced together, since video() filled them in for another
    // clip. The 33 dB colour limit used at the end lies between the two figures given there, so a
    // wrong colour matrix fails while the right one passes.
    bars.sourcePath = silentClip(QStringLiteral("media-export-hd-bars.mp4"),
                                 QStringLiteral("smptehdbars=size=1280x720"), 3);
    bars.sourceDuration = 3;
    bars.sourceWidth = 1280;
    bars.sourceHeight = 720;
    bars.width = 0.6;
    // Read as BT.601, the bars' colours come to 31.5 dB against the preview; the bars' sharp
    // edges in 4:2:0 hold the colour PSNR of the same frames to 34.6 dB.
    expectExportMatchesPreview(request(wideMain(), {640, 360}, {bars}), {15 / rate, 45 / rate}, 35,
                               33);
}

TEST_F(MediaExportStageTest, ARealRecordingInsertedOverTheVideoLooksAsInThePreview) {
    // A street camera's MPEG-4 recording in AVI, 768 × 576 at 10 frames a second, untagged.
    const QString street = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/vtest.avi");
    // A missing recording fails the test; it is not skipped.
    ASSERT_TRUE(QFileInfo::exists(street));
    // Reads seconds 20 to 23 of the recording. One of its frames lasts three of the main video's:
    // at 50 / rate the export must still show the frame of 21.6 s.
    VideoMediaOverlay recording = video(0, 3, 20);
    recording.sourcePath = street;
    recording.sourceDuration = 79.5;
    recording.sourceWidth = 768;
    recording.sourceHeight = 576;
    recording.width = 0.5;
    expectExportMatchesPreview(request(wideMain(), {640, 360}, {recording}),
                               {12 / rate, 50 / rate, 80 / rate}, 35, 33);
}

TEST_F(MediaExportStageTest, AnIrregularMainVideoKeepsItsFrameTimes) {
    const QString tree = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/tree.avi");
    ASSERT_TRUE(QFileInfo::exists(tree));
    // Exported and checked by hand, because expectExportMatchesPreview expects 30 evenly counted
    // frames a second.
    FragmentExportRequest r = request(tree, {320, 240}, revealedCamera(0.08, 0.3, std::nullopt));
    r.duration = 4;
    // The cut of the pieces at 3.2 s leaves this range's frames to the first one.
    r.videoMedia = CowVector<VideoMediaOverlay>(std::vector{r.videoMedia.vector()[0]});
    waitForTask(FragmentExporter::exportFragment(r, CancellationToken::create()));
    std::vector<double> source;
    // A frame starting at 4 s lies past the exported range; the small margin keeps rounding from
    // letting it in.
    for (const double time : FfmpegReference::shownTimes(tree))
        if (time < 4 - 1e-6)
            source.push_back(time);
    const std::vector<double> shown = FfmpegReference::shownTimes(r.output);
    // Fatal, so the loop below cannot index past the end of `source`.
    ASSERT_EQ(shown.size(), source.size());
    for (std::size_t k = 0; k < shown.size(); ++k)
        EXPECT_NEAR(shown[k], source[k], 0.001) << k;
    EXPECT_EQ(temporary.entries(QStringLiteral("Morvane-media-")), QStringList());
}

TEST_F(MediaExportStageTest, AMissingFileStopsTheExportWithItsName) {
    VideoMediaOverlay gone = video(0, 3, 0);
    // The folder is new for this test and nothing writes this name into it, so the path is certain
    // not to exist.
    gone.sourcePath = folder.filePath(QStringLiteral("нет.mp4"));
    const FragmentExportRequest r = request(wideMain(), {640, 360}, {gone});
    try {
        // The error has to travel out of the awaited task to reach the handler below; an export
        // that returns normally is recorded as a failure.
        waitForTask(FragmentExporter::exportFragment(r, CancellationToken::create()));
        ADD_FAILURE() << "exported";
    } catch (const DescribedError& error) {
        // The whole message is compared, and it names the file without its folder.
        EXPECT_EQ(error.errorDescription(),
                  QStringLiteral("Не найден медиафайл «нет.mp4». Укажите его заново или "
                                 "отключите слой."));
    }
    // A refused export must leave neither an output file nor temporary entries behind.
    EXPECT_FALSE(QFileInfo::exists(r.output));
    EXPECT_EQ(temporary.entries(QStringLiteral("Morvane-media-")), QStringList());
}

} // namespace
} // namespace morvane
