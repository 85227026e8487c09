/*
 * Checks the canvas on which tracking is shown, from its delivered size to the frames read out of
 * a video. image() draws one source picture for a canvas state and serves as the reference for the
 * other ways in: composition() for playback, frame() for a single time and physicalFrames() for a
 * run of decoded frames. Small generated videos with known frame times make it possible to say
 * which frame has to appear. Bounds are tested on both sides in several places, as times, limits
 * and sizes just outside them must raise an error and not be clamped.
 */
#include "reframe/render/VideoTrackingCanvas.h"

#include "platform/av/CompositionReader.h"
#include "platform/av/ImageGenerator.h"
#include "platform/av/MediaTime.h"
#include "reframe/AnalysisVideoFrame.h"
#include "reframe/VerticalReframe.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"
#include "support/MorvaneErrorExpectation.h"
#include "tracking/VideoAutoZoom.h"
#include "tracking/VideoAutoZoomRenderer.h"
#include "tracking/VideoForegroundBaseLayout.h"

#include <gtest/gtest.h>

using namespace morvane;
using morvane::test::expectMorvaneError;

namespace {

// These are ffmpeg's arguments up to the output name, which the fixture helper is left to supply.
// The rate sets the distance between frames, and the tests below count on it.
QStringList testPicture(const QString& size, int rate, double duration) {
    return {
        QStringLiteral("-f"),
        QStringLiteral("lavfi"),
        QStringLiteral("-i"),
        QStringLiteral("testsrc2=size=%1:rate=%2:duration=%3").arg(size).arg(rate).arg(duration),
        QStringLiteral("-c:v"),
        QStringLiteral("libx264"),
        QStringLiteral("-preset"),
        QStringLiteral("ultrafast"),
        QStringLiteral("-pix_fmt"),
        QStringLiteral("yuv420p")};
}

QString fullHd() {
    return test::MediaFixtures::make(QStringLiteral("canvas-1080p.mp4"),
                                     testPicture(QStringLiteral("1920x1080"), 25, 1));
}

// 25 fps: frames at 0, 0.04, 0.08 …
QString twentyFive() {
    return test::MediaFixtures::make(QStringLiteral("canvas-25fps.mp4"),
                                     testPicture(QStringLiteral("320x240"), 25, 2));
}

// Ten frames a second start at 0, 0.1 … 20.9, so a time such as 19.99 falls inside the frame that
// began at 19.9.
QString twentyOneSeconds() {
    return test::MediaFixtures::make(QStringLiteral("canvas-21s.mp4"),
                                     testPicture(QStringLiteral("320x240"), 10, 21));
}

// The standard picture whose video starts at 1 s behind an empty edit, beside its sound from 0
// (without it, the media would start with the picture).
QString lateStart() {
    // The offset applies to the input that follows it, so the first copy gives the delayed picture
    // and the second, unshifted copy gives the sound. Copying the streams keeps their frames as
    // they are.
    return test::MediaFixtures::make(
        QStringLiteral("canvas-late-start-with-sound.mp4"),
        {QStringLiteral("-itsoffset"), QStringLiteral("1"), QStringLiteral("-i"),
         test::MediaFixtures::standard(), QStringLiteral("-i"), test::MediaFixtures::standard(),
         QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"),
         QStringLiteral("1:a"), QStringLiteral("-c"), QStringLiteral("copy")});
}

// The identities are filler, but they must not be empty: a canvas without a source identity is
// refused when its frames are visited. Without a plan the canvas has the shape of the source.
TrackingCanvasState canvasOf(std::int64_t width, std::int64_t height,
                             std::optional<VerticalReframe> plan = std::nullopt) {
    TrackingCanvasState canvas;
    canvas.sourceIdentity = QString(64, u's');
    canvas.clockIdentity = QString(64, u'c');
    canvas.sourceWidth = width;
    canvas.sourceHeight = height;
    canvas.plan = std::move(plan);
    return canvas;
}

// The longer side is brought down to the maximum and the other follows: 1920 × 1080 at 960 is
// halved to 960 × 540. A maximum above the longer side changes nothing, and neither side goes
// below 2.
TEST(VideoTrackingCanvas, DeliveredSizesScaleDownOnly) {
    struct Case {
        std::int64_t width;
        std::int64_t height;
        int maximum;
        QSize expected;
    };
    for (const Case& c : std::vector<Case>{{1920, 1080, 960, {960, 540}},
                                           {1080, 1920, 960, {540, 960}},
                                           {1080, 1920, 4096, {1080, 1920}},
                                           {1920, 1080, 1280, {1280, 720}},
                                           {1, 1, 960, {2, 2}}})
        EXPECT_EQ(VideoTrackingCanvas::deliveredSize(c.width, c.height, c.maximum), c.expected)
            << c.width << "x" << c.height << " at " << c.maximum;
}

TEST(VideoTrackingCanvas, CompositionScalesPlainlyOrLaysOutThePlan) {
    const QString video = fullHd();
    const auto plain = VideoTrackingCanvas::composition(video, canvasOf(1920, 1080));
    // With neither plan nor zoom there is nothing to draw by hand, so no compositor is set and the
    // render size alone does the scaling. The defaults seen here are a longer side of 960 and 30
    // frames a second.
    EXPECT_FALSE(plain.video.compositor);
    EXPECT_EQ(plain.video.renderSize, QSize(960, 540));
    EXPECT_EQ(plain.video.frameDuration, av::MediaTime::ticksPerSecond / 30);
    av::CompositionReader plainReader(plain.composition, plain.video, {});
    const QImage scaled = plainReader.frameAt(0);
    EXPECT_EQ(scaled.size(), QSize(960, 540));

    const VerticalReframe plan = VerticalReframe::stacked(0, 1, 1920, 1080, 1080);
    // With a plan the size comes from the plan's output and not from the source: 1080 × 1920
    // brought down to a longer side of 960 is 540 × 960.
    const auto laid = VideoTrackingCanvas::composition(video, canvasOf(1920, 1080, plan), 960, 25);
    ASSERT_TRUE(laid.video.compositor);
    EXPECT_EQ(laid.video.renderSize, QSize(540, 960));
    EXPECT_EQ(laid.video.frameDuration, av::MediaTime::ticksPerSecond / 25);
    av::CompositionReader laidReader(laid.composition, laid.video, {});
    const QImage canvas = laidReader.frameAt(0);
    av::ImageGenerator generator(video);
    // The expected picture takes another route, decoding the first frame directly and drawing it
    // with image(), so the reader and the compositor are checked together.
    const QImage expected = VideoTrackingCanvas::image(generator.image(0).image,
                                                       canvasOf(1920, 1080, plan), 0, {540, 960});
    EXPECT_GE(test::psnr(canvas, expected), 40);
    EXPECT_EQ(
        VideoTrackingCanvas::composition(video, canvasOf(1920, 1080, plan), 4096).video.renderSize,
        QSize(1080, 1920));
    // Nothing to lay out on a 1 × 1 canvas but the floor of 2.
    EXPECT_EQ(VideoTrackingCanvas::composition(video, canvasOf(1, 1)).video.renderSize,
              QSize(2, 2));
}

TEST(VideoTrackingCanvas, CompositionRefusesWhatItCannotRender) {
    const QString video = fullHd();
    TrackingCanvasState based = canvasOf(1920, 1080);
    // A single base layout with default values is enough for the canvas to be refused.
    based.foregroundBaseLayouts =
        CowVector<VideoForegroundBaseLayout>(std::vector<VideoForegroundBaseLayout>(1));
    struct Case {
        const char* name;
        TrackingCanvasState canvas;
        int maximum;
        int rate;
    };
    // The rates and maximums stand one step outside what is accepted: 1 to 30 frames a second and
    // a longer side of 2 to 4096. Each case changes one value of a working call, so the error can
    // be traced to it.
    const std::vector<Case> cases = {
        {"rate 0", canvasOf(1920, 1080), 960, 0},
        {"rate 31", canvasOf(1920, 1080), 960, 31},
        {"maximum 1", canvasOf(1920, 1080), 1, 30},
        {"maximum 4097", canvasOf(1920, 1080), 4097, 30},
        {"width 32769", canvasOf(32769, 1080), 960, 30},
        {"height 0", canvasOf(1920, 0), 960, 30},
        {"a base layout", based, 960, 30},
    };
    for (const Case& c : cases)
        expectMorvaneError(
            [&] { VideoTrackingCanvas::composition(video, c.canvas, c.maximum, c.rate); },
            MorvaneError::Case::invalidRange, c.name);
    // The lowest maximum and both ends of the rate range are still allowed.
    for (const int rate : {1, 30})
        EXPECT_NO_THROW(VideoTrackingCanvas::composition(video, canvasOf(1920, 1080), 2, rate));
}

TEST(VideoTrackingCanvas, ZoomedCanvasesShowTheZoomedPicture) {
    const QString video = fullHd();
    VideoAutoZoom zoom;
    // The zoom outlasts the one-second video and ramps for 0.1 s at each end, so at 0.52 it is
    // past the ramp in and far from the ramp out. At 25 fps, 0.52 is also the exact start of a
    // frame (13 × 0.04).
    zoom.start = 0;
    zoom.end = 10;
    zoom.rampIn = 0.1;
    zoom.rampOut = 0.1;
    zoom.centerX = 0.3;
    zoom.centerY = 0.6;
    TrackingCanvasState zoomed = canvasOf(1920, 1080);
    zoomed.autoZooms = CowVector<VideoAutoZoom>({zoom});
    av::ImageGenerator generator(video);
    const QImage source = generator.image(0.52).image;
    ASSERT_EQ(source.size(), QSize(1920, 1080));
    const QImage canvas = VideoTrackingCanvas::image(source, zoomed, 0.52, {1920, 1080});
    const std::vector<VideoAutoZoom> zooms{zoom};
    // At the source's own size the canvas adds nothing to the zoom, so the two pictures must be
    // equal pixel for pixel.
    EXPECT_EQ(canvas, VideoAutoZoomRenderer::image(source, zooms, 0.52, std::nullopt, {}));
    // Equality alone would also hold if neither side zoomed; the low PSNR shows that the picture
    // really changed.
    EXPECT_LT(test::psnr(canvas, source), 30);

    // Played through its composition, the canvas is the zoomed picture too.
    const auto reading = VideoTrackingCanvas::composition(video, zoomed, 960, 30);
    ASSERT_TRUE(reading.video.compositor);
    av::CompositionReader reader(reading.composition, reading.video, {});
    const QImage played = reader.frameAt(av::MediaTime::ticks(0.52));
    // Playback delivers 960 × 540, so the reference is drawn at that size too. The looser limit
    // allows for the different ways the two pictures are read and scaled.
    EXPECT_GE(test::psnr(played, VideoTrackingCanvas::image(source, zoomed, 0.52, {960, 540})), 35);
}

TEST(VideoTrackingCanvas, FrameKeepsToTheFileAndThePlan) {
    const QString video = twentyOneSeconds();
    const TrackingCanvasState whole = canvasOf(320, 240);
    // The plan covers 10 to 20 s of the 21 s video, which leaves times that lie inside the media
    // but outside the plan.
    const TrackingCanvasState planned =
        canvasOf(320, 240, VerticalReframe::stacked(10, 20, 320, 240, 720));
    const auto invalid = MorvaneError::Case::invalidRange;
    // The third argument is a limit that must lie after the requested time and within the media,
    // or within the plan when there is one. Both ranges leave out their end: 21 is refused for the
    // whole video and 20 for the plan.
    expectMorvaneError([&] { VideoTrackingCanvas::frame(video, 21, std::nullopt, whole); }, invalid,
                       "at the duration");
    expectMorvaneError([&] { VideoTrackingCanvas::frame(video, 5, 5, whole); }, invalid,
                       "before at the time");
    expectMorvaneError([&] { VideoTrackingCanvas::frame(video, 5, 21.002, whole); }, invalid,
                       "before past the end");
    expectMorvaneError([&] { VideoTrackingCanvas::frame(video, 9.9, std::nullopt, planned); },
                       invalid, "before the plan");
    expectMorvaneError([&] { VideoTrackingCanvas::frame(video, 20, std::nullopt, planned); },
                       invalid, "at the plan's end");
    expectMorvaneError([&] { VideoTrackingCanvas::frame(video, 12, 20.5, planned); }, invalid,
                       "limit past the plan");

    // A limit may pass the duration by a hair, to absorb rounding: 21.001 is accepted, while
    // 21.002 was refused above.
    EXPECT_EQ(VideoTrackingCanvas::frame(video, 20.5, 21.001, whole).size(), QSize(320, 240));
    // The plan's 720 × 1280 output is brought down to a longer side of 960, which gives 540 × 960.
    EXPECT_EQ(VideoTrackingCanvas::frame(video, 19.99, std::nullopt, planned).size(),
              QSize(540, 960));
    // The frame shown at 19.99 started at 19.9: the canvas is drawn at that frame's time.
    av::ImageGenerator generator(video);
    const QImage expected =
        VideoTrackingCanvas::image(generator.image(19.9).image, planned, 19.9, QSize(540, 960));
    EXPECT_GE(test::psnr(VideoTrackingCanvas::frame(video, 19.99, std::nullopt, planned), expected),
              40);
}

TEST(VideoTrackingCanvas, AFrameWithoutPictureGivesBlack) {
    const QImage black = VideoTrackingCanvas::image(QImage(), canvasOf(1920, 1080), 0, {960, 540});
    // The size is asserted first because the pixel read next has to lie inside the picture.
    ASSERT_EQ(black.size(), QSize(960, 540));
    EXPECT_EQ(QColor(black.pixel(480, 270)), QColor(Qt::black));
}

TEST(VideoTrackingCanvas, ExactFrameSkipsAnEmptyEditOnlyBeforeTheLimit) {
    const QString video = lateStart();
    av::ImageGenerator generator(video);
    // The video has no picture before 1 s, so a request at 0.5 moves on to the first frame there,
    // and actualTime reports where it was found.
    const auto first = AnalysisVideoFrame::image(generator, 0.5, 3);
    EXPECT_NEAR(first.actualTime, 1.0, 1e-6);
    // Past the gap, the frame returned may have begun before the requested time, so the tolerance
    // is one frame at 30 fps.
    EXPECT_NEAR(AnalysisVideoFrame::image(generator, 1.5, 3).actualTime, 1.5, 1.0 / 30 + 1e-6);
    // The limit is exclusive: the first frame starts at 1.0, which is not before 1.0, so no frame
    // is left to return.
    expectMorvaneError([&] { AnalysisVideoFrame::image(generator, 0.5, 1.0); },
                       MorvaneError::Case::frameUnavailable);
}

// Every visit of a range: its time and the canvas.
std::vector<std::pair<double, QImage>> visits(const QString& video, double start, double end,
                                              const TrackingCanvasState& canvas,
                                              std::size_t stopAfter = 1000) {
    // The callback's result tells the walk whether to go on. With stopAfter at 1, the first visit
    // makes the size 1, the comparison fails and the walk ends there.
    std::vector<std::pair<double, QImage>> seen;
    VideoTrackingCanvas::physicalFrames(video, start, end, canvas, [&](double time, QImage image) {
        seen.emplace_back(time, std::move(image));
        return seen.size() < stopAfter;
    });
    return seen;
}

TEST(VideoTrackingCanvas, PhysicalFramesVisitEveryDecodedFrameOnce) {
    const QString video = twentyFive();
    const TrackingCanvasState canvas = canvasOf(320, 240);
    av::ImageGenerator generator(video);
    const auto picture = [&](double time) {
        return VideoTrackingCanvas::image(generator.image(time).image, canvas, time, {320, 240});
    };

    // 0.05 lies inside the frame that started at 0.04. That frame is visited first but under the
    // range's start, and the later ones come at their own times. The frame at 0.2 is left out, as
    // the range excludes its end.
    const auto fromBetween = visits(video, 0.05, 0.2, canvas);
    const std::vector<double> times = {0.05, 0.08, 0.12, 0.16};
    ASSERT_EQ(fromBetween.size(), times.size());
    for (std::size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR(fromBetween[i].first, times[i], 1e-9) << i;
    // The picture belongs to the frame from 0.04 even though the visit is timed 0.05.
    EXPECT_EQ(test::psnr(fromBetween[0].second, picture(0.04)), 100);
    EXPECT_EQ(test::psnr(fromBetween[1].second, picture(0.08)), 100);

    // When the range starts exactly on a frame, that frame is visited once and not a second time
    // as the one already on screen: 0.08, 0.12 and 0.16 make three.
    const auto onAFrame = visits(video, 0.08, 0.2, canvas);
    ASSERT_EQ(onAFrame.size(), 3u);
    EXPECT_NEAR(onAFrame[0].first, 0.08, 1e-9);

    // Nothing starts inside the range: the frame on screen once.
    const auto held = visits(video, 0.05, 0.07, canvas);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].first, 0.05);

    // The two seconds hold 50 frames, so a single visit shows that returning false ends the walk.
    EXPECT_EQ(visits(video, 0, 2, canvas, 1).size(), 1u);
    EXPECT_EQ(VideoTrackingCanvas::physicalFrame(video, 0.05, 0.2, canvas).size(), QSize(320, 240));
}

TEST(VideoTrackingCanvas, PhysicalFramesOfNothingAndOutOfBounds) {
    const QString late = lateStart();
    const TrackingCanvasState canvas = canvasOf(320, 240);
    // The range lies wholly in the empty edit. Visiting it is no error and yields nothing, but
    // physicalFrame has to return a picture and therefore throws.
    EXPECT_TRUE(visits(late, 0.2, 0.9, canvas).empty());
    expectMorvaneError([&] { VideoTrackingCanvas::physicalFrame(late, 0.2, 0.9, canvas); },
                       MorvaneError::Case::frameUnavailable);
    // The first visit after an empty edit is the first frame, at its own time.
    const auto first = visits(late, 0.5, 1.1, canvas);
    ASSERT_FALSE(first.empty());
    EXPECT_NEAR(first[0].first, 1.0, 1e-6);

    const QString video = twentyFive();
    // In turn: a negative start, a range of no length, an end too far past the 2 s duration, and a
    // start that is not a number, which plain comparisons could let through.
    for (const auto& [start, end] : std::vector<std::pair<double, double>>{
             {-0.1, 1}, {1, 1}, {0, 2.002}, {std::numeric_limits<double>::quiet_NaN(), 1}})
        expectMorvaneError([&] { visits(video, start, end, canvas); },
                           MorvaneError::Case::invalidRange, std::to_string(start));
    // The end has the same small tolerance as the limit of frame(): 2.001 passes where 2.002 does
    // not.
    EXPECT_NO_THROW(visits(video, 1.9, 2.001, canvas));
    TrackingCanvasState nameless = canvas;
    nameless.sourceIdentity.clear();
    expectMorvaneError([&] { visits(video, 0, 1, nameless); }, MorvaneError::Case::invalidRange);

    // Frames visited this way have a longer side of at most 1280, not the 960 of composition():
    // 1920 × 1080 becomes 1280 × 720, and the plan's 1080 × 1920 becomes 720 × 1280.
    const auto large = visits(fullHd(), 0, 0.1, canvasOf(1920, 1080), 1);
    ASSERT_EQ(large.size(), 1u);
    EXPECT_EQ(large[0].second.size(), QSize(1280, 720));
    const auto tall =
        visits(fullHd(), 0, 0.1,
               canvasOf(1920, 1080, VerticalReframe::stacked(0, 1, 1920, 1080, 1080)), 1);
    EXPECT_EQ(tall[0].second.size(), QSize(720, 1280));
}

} // namespace
