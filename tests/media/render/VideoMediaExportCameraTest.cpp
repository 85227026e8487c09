/*
 * Checks the ffmpeg filter text and the window poses worked out for a webcam piece as plain
 * strings and numbers, without starting ffmpeg. camera() makes a piece with one reveal over its
 * whole range, everyFrame() makes the frame stamps, and graphOf() turns both into a graph under
 * fixed labels, so names such as "[P_bounded]" and "[clock]" in the expected text come from there.
 * Frame numbers in a graph count within the stamps passed in. The tests mostly change one field of
 * the piece and look for the text that follows from it.
 */
#include "media/render/VideoMediaExport.h"

#include "media/VideoMediaGeometry.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

using namespace VideoMediaExport;

// The reveal covers the same range as the piece with half-second ramps, so in a piece from 0 to 2
// s the window holds still from 0.5 to 1.5 s. Tests reach into webcamReveals->front() and need
// that one entry.
VideoMediaOverlay camera(double start, double end) {
    VideoMediaOverlay piece;
    piece.name = QStringLiteral("Камера");
    piece.kind = VideoMediaKind::video;
    piece.sourcePath = QStringLiteral("/tmp/camera.mp4");
    piece.sourceDuration = 60;
    piece.sourceWidth = 320;
    piece.sourceHeight = 180;
    piece.start = start;
    piece.end = end;
    piece.centerX = 0.8;
    piece.centerY = 0.8;
    piece.width = 0.3;
    piece.webcamGroupID = QUuid::createUuid();
    piece.webcamReveals = std::vector{WebcamReveal{.id = QUuid::createUuid(),
                                                   .start = start,
                                                   .end = end,
                                                   .coverage = 0.8,
                                                   .rampIn = 0.5,
                                                   .rampOut = 0.5}};
    return piece;
}

// The fields are the time on the piece's scale, the time from `start`, and the midpoint between
// the previous frame and this one (0 for the first). With start = 1 and n = 3 that is 1.1, 0.1 and
// 0.0833. Adding 0.5 before the cast rounds the count, so a product just below a whole number
// loses no frame.
std::vector<TrackingFrameStamp> everyFrame(double start, double seconds) {
    std::vector<TrackingFrameStamp> list;
    for (int n = 0; n < int(seconds * 30 + 0.5); ++n)
        list.push_back({start + n / 30.0, n / 30.0, n == 0 ? 0 : (n - 0.5) / 30.0});
    return list;
}

// `start` and `end` are the exported range, which may be longer than the piece or begin inside it.
QString graphOf(const VideoMediaOverlay& piece, int width, int height, double start, double end,
                const std::vector<TrackingFrameStamp>& stamps) {
    return animatedCameraGraph(piece, QStringLiteral("cam"), QStringLiteral("clock"),
                               QStringLiteral("base"), QStringLiteral("out"), QStringLiteral("P"),
                               QStringLiteral("M"), width, height, start, end, stamps);
}

TEST(VideoMediaExportCameraTest, SampleExpressions) {
    const std::vector<double> steps{1, 1, 2, 2};
    const std::vector<double> times{0, 0.04, 0.08, 0.12};
    // Equal neighbours share one branch, so four values need a single test. Its pivot, 0.06, lies
    // halfway between the frames at 0.04 and 0.08, which lets a slightly rounded t still pick the
    // right frame.
    EXPECT_EQ(sampleExpression(steps, QStringLiteral("t"), times),
              QStringLiteral("if(lt((t),0.060000000),1.000000000,2.000000000)"));
    // A difference of 1e-10 vanishes at nine decimals, so the list counts as constant and gives a
    // bare number.
    const std::vector<double> still{3, 3 + 1e-10, 3};
    EXPECT_EQ(sampleExpression(still, QStringLiteral("t"), std::span<const double>(times).first(3)),
              QStringLiteral("3.000000000"));
    // No values still give a valid expression.
    EXPECT_EQ(sampleExpression({}, QStringLiteral("t")), QStringLiteral("0"));
    // Without times the pivot is the frame index.
    const std::vector<double> three{1, 2, 3};
    EXPECT_EQ(sampleExpression(three, QStringLiteral("on-1")),
              QStringLiteral("if(lt((on-1),1),1.000000000,if(lt((on-1),2),2.000000000,"
                             "3.000000000))"));
}

TEST(VideoMediaExportCameraTest, TreesStayBalancedOverLongPieces) {
    // Ten minutes at 30 frames a second, every value different: the depth is log2 of the count.
    std::vector<double> values(18000);
    std::vector<double> times(values.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
        values[k] = double(k);
        times[k] = double(k) / 30;
    }
    // 2^14 = 16384 is too few for 18000 values and 2^15 is enough, so the tree needs 15 levels and
    // the bound below allows 16. A plain chain of ifs would nest thousands deep.
    const QString text = sampleExpression(values, QStringLiteral("t"), times);
    int depth = 0;
    int deepest = 0;
    for (const QChar c : text) {
        depth += c == u'(' ? 1 : c == u')' ? -1 : 0;
        deepest = std::max(deepest, depth);
    }
    // Three brackets a level: "if(", "lt(" and "(t)".
    EXPECT_LE(deepest, 3 * 16);
    // A binary tree with 18000 different leaves has 17999 branches, so this also shows that no
    // value was merged or lost.
    EXPECT_EQ(text.count(QStringLiteral("if(")), 17999);
}

TEST(VideoMediaExportCameraTest, TheSourceCropStandsInFrontOfTheScale) {
    // The text ends in a comma because it is joined directly to the filter that follows.
    EXPECT_EQ(sourceCropText(SubjectBox{0.1, 0.2, 0.5, 0.6}),
              QStringLiteral("crop=w='iw*0.500000000':h='ih*0.600000000':x='iw*0.100000000':"
                             "y='ih*0.200000000':exact=1,"));
    VideoMediaOverlay piece = camera(0, 1);
    EXPECT_TRUE(
        graphOf(piece, 640, 360, 0, 1, everyFrame(0, 1))
            .contains(QStringLiteral("[cam]scale=640:360:flags=bilinear,setsar=1[P_source]")));
    // With a crop set, the crop reads [cam] in place of the scale, so its fractions refer to the
    // uncropped source.
    piece.sourceCrop = SubjectBox{0.1, 0.2, 0.5, 0.6};
    EXPECT_TRUE(graphOf(piece, 640, 360, 0, 1, everyFrame(0, 1))
                    .contains(QStringLiteral("[cam]crop=w='iw*0.500000000'")));
}

TEST(VideoMediaExportCameraTest, PosesFollowThePreviewWindow) {
    VideoMediaOverlay piece = camera(0, 2);
    // Half of 320 by all of 180 leaves a picture of 160 × 180, the ratio used in the checks below.
    piece.sourceCrop = SubjectBox{0, 0, 0.5, 1};
    piece.localZoom = VideoMediaZoom{.start = 0, .end = 2, .scale = 2};
    // The start of the ramp, its middle and the still part of the reveal.
    for (const double t : {0.0, 0.25, 1.0}) {
        const CameraPose pose = cameraPose(piece, 640, 360, t);
        EXPECT_EQ(pose.frame, VideoMediaGeometry::frame(piece, 640, 360, t));
        EXPECT_EQ(pose.frame, VideoMediaGeometry::webcamPlacement(piece, 640, 360, t)->rect);
        // The cropped picture (aspect 160 : 180) fills the window's width, magnified about the
        // window's top-left corner and moved as the local zoom says.
        const VideoMediaZoom::Transform zoom = piece.localZoom->transform(t);
        const QRectF f = pose.frame;
        // The larger width covers the window in both directions. A window of 160 × 360 gives
        // max(160, 320) = 320, so the picture is 320 × 360 and spills over at the sides.
        const double zw = std::max(f.width(), f.height() * 160 / 180);
        EXPECT_NEAR(pose.source.width(), zoom.scale * zw, 1e-9);
        EXPECT_NEAR(pose.source.height(), zoom.scale * zw * 180 / 160, 1e-9);
        // (f.width() - zw) / 2 is zero or negative and centres the spill; zoom.x is a fraction of
        // the window's width.
        EXPECT_NEAR(pose.source.x(), f.x() + zoom.scale * (f.width() - zw) / 2 + zoom.x * f.width(),
                    1e-9);
        EXPECT_EQ(pose.corners[0], f.topLeft());
        EXPECT_EQ(pose.corners[2], f.bottomRight());
    }
}

// Scaling handles an upright window up to 16384 pixels wide. A rotation or a wider window needs
// the two perspective passes instead, and each case must show one method without the other. An
// identity transform counts as no transform.
TEST(VideoMediaExportCameraTest, TheMethodFollowsTransformAndSize) {
    struct Case {
        const char* name;
        std::optional<VideoOverlayTransform> transform;
        int width;
        int height;
        bool fullFrame;
        bool warp;
    };
    const Case cases[]{
        {"no transform", std::nullopt, 640, 360, false, false},
        {"identity", VideoOverlayTransform{}, 640, 360, false, false},
        {"rotation 5°", VideoOverlayTransform{.rotationDegrees = 5}, 640, 360, false, true},
        {"16,384 wide", std::nullopt, 16384, 100, true, false},
        {"16,385 wide", std::nullopt, 16385, 100, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoMediaOverlay piece = camera(0, 1);
        piece.transform = c.transform;
        // The size cases need a window as wide as the canvas, since camera() itself asks for 0.3
        // of the width.
        if (c.fullFrame) {
            // Short ramps: at the stamps the window is the whole canvas.
            WebcamReveal& reveal = piece.webcamReveals->front();
            reveal.presentation = WebcamPresentation::fullFrame;
            reveal.rampIn = 0.01;
            reveal.rampOut = 0.01;
        }
        // Six stamps from 0.5 s on, well away from both ramps.
        const QString text = graphOf(piece, c.width, c.height, 0, 1, everyFrame(0.5, 0.2));
        EXPECT_EQ(text.contains(QStringLiteral("perspective=sense=source:eval=frame:x0='")),
                  c.warp);
        EXPECT_EQ(text.contains(QStringLiteral("perspective=sense=destination")), c.warp);
        EXPECT_EQ(text.contains(QStringLiteral("]scale=w='max(1,ceil(")), !c.warp);
        EXPECT_EQ(text.contains(QStringLiteral(",split=2[P_clear][P_destination];")), !c.warp);
    }
}

TEST(VideoMediaExportCameraTest, TheClockTrimSelectsTheCoveredStamps) {
    VideoMediaOverlay piece = camera(1, 2);
    // Frames every 30th of a second over 0…3 s: the piece covers frames 30 … 59.
    const std::vector<TrackingFrameStamp> stamps = everyFrame(0, 3);
    const QString text = graphOf(piece, 640, 360, 0, 3, stamps);
    // The clock's pictures are made fully transparent and scaled to the canvas; what they
    // contribute is their timing.
    EXPECT_TRUE(text.startsWith(QStringLiteral(
        "[clock]trim=start_frame=30:end_frame=60,format=rgba,colorchannelmixer=rr=0:gg=0:bb=0:"
        "aa=0,scale=640:360:flags=neighbor,split=2[P_clear][P_destination];")));
    // The bound counts frames after the trim: 60 - 30 = 30.
    EXPECT_TRUE(text.contains(QStringLiteral("]trim=end_frame=30[P_bounded];")));
    EXPECT_TRUE(text.endsWith(
        QStringLiteral("[base][P_bounded]overlay=0:0:format=auto:eof_action=repeat:repeatlast=1:"
                       "enable='gte(t,1.000000000)*lt(t,2.000000000)'[out]")));
    // A range that starts inside the piece counts from its own first frame.
    const QString later = graphOf(piece, 640, 360, 1.5, 3, everyFrame(1.5, 1.5));
    // Of the piece, 1.5 to 2 s remains: 15 frames, numbered from 0.
    EXPECT_TRUE(later.startsWith(QStringLiteral("[clock]trim=start_frame=0:end_frame=15,")));
    EXPECT_TRUE(later.contains(QStringLiteral("]trim=end_frame=15[P_bounded];")));
}

// The mask stream carries the face in its red plane and the shadow in its green one. Without a
// shadow the stream is read once and needs no split, and the face goes straight to the final trim.
TEST(VideoMediaExportCameraTest, TheShadowNeedsTheGreenPlane) {
    VideoMediaOverlay piece = camera(0, 1);
    const QString flat = graphOf(piece, 640, 360, 0, 1, everyFrame(0, 1));
    EXPECT_FALSE(flat.contains(QStringLiteral("_shadowMask")));
    EXPECT_FALSE(flat.contains(QStringLiteral("_styled")));
    EXPECT_TRUE(flat.contains(QStringLiteral("[M]extractplanes=r[P_faceMask];")));
    EXPECT_TRUE(flat.contains(QStringLiteral("[P_face]trim=end_frame=30[P_bounded]")));
    piece.shadow = 0.4;
    const QString shadowed = graphOf(piece, 640, 360, 0, 1, everyFrame(0, 1));
    EXPECT_TRUE(shadowed.contains(
        QStringLiteral("[M]split=2[P_faceMaskRGB][P_shadowMaskRGB];[P_faceMaskRGB]extractplanes="
                       "r[P_faceMask];[P_shadowMaskRGB]extractplanes=g[P_shadowMask];")));
    EXPECT_TRUE(shadowed.contains(QStringLiteral("[P_styled]trim=end_frame=30[P_bounded]")));
}

TEST(VideoMediaExportCameraTest, AStillWindowIsOneNumberEach) {
    VideoMediaOverlay piece = camera(0, 2);
    piece.webcamReveals->front().presentation = WebcamPresentation::fullFrame;
    // After the ramp in and before the ramp out the window holds still.
    const QString text = graphOf(piece, 640, 360, 0, 2, everyFrame(0.6, 0.5));
    EXPECT_TRUE(text.contains(QStringLiteral(
        "]scale=w='max(1,ceil(640.000000000))':h='max(1,ceil(360.000000000))':eval=frame")));
    EXPECT_TRUE(
        text.contains(QStringLiteral("overlay=x='0.000000000':y='0.000000000':eval=frame")));
}

} // namespace
} // namespace morvane
