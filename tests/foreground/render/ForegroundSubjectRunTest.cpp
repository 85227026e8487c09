#include "foreground/render/VideoForegroundAnalysisService.h"

#include "foreground/render/VideoForegroundRenderer.h"
#include "platform/av/ImageGenerator.h"
#include "reframe/render/LayoutExportStage.h"
#include "render/FragmentExporter.h"
#include "support/AwaitTask.h"
#include "support/MediaFixtures.h"
#include "text/render/TextExportStage.h"
#include "text/render/VideoTextRenderer.h"
#include "tools/ToolLocator.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace morvane {
namespace {

constexpr int width = 640;
constexpr int height = 360;
constexpr double radius = 38;

// Six seconds of a still grey texture (the first frame of testsrc2 without its colours) at
// 640 × 360 and 30 frames a second, with a red disc of radius 38 whose centre moves from
// (100, 180) to the right at 40
// pixels a second: the filmed subject.
QString movingDisc() {
    return test::MediaFixtures::make(
        QStringLiteral("foreground-red-disc-still-40px-6s.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=640x360:rate=30:duration=6,hue=s=0"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("color=c=red:size=80x80:rate=30:duration=6,format=rgba,"
                        "geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':"
                        "a='if(lte(hypot(X-39.5,Y-39.5),38),255,0)'"),
         QStringLiteral("-filter_complex"),
         QStringLiteral("[0:v]trim=end_frame=1,loop=loop=179:size=1:start=0,setpts=N/30/TB[still];"
                        "[still][1:v]overlay=x='60+40*t':y=140:eval=frame,format=yuv420p"),
         QStringLiteral("-g"), QStringLiteral("30"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
         QStringLiteral("-crf"), QStringLiteral("12")});
}

QPointF discCentre(double time) {
    return {100 + 40 * time, 180};
}

TrackingCanvasState plainCanvas() {
    TrackingCanvasState canvas;
    canvas.sourceIdentity = QString(64, u'a');
    canvas.clockIdentity = QString(64, u'c');
    canvas.sourceWidth = width;
    canvas.sourceHeight = height;
    return canvas;
}

// The share of the union of the subject and the disc at `time` that both cover.
double discIoU(const QImage& subject, double time) {
    const QPointF centre = discCentre(time);
    long both = 0;
    long either = 0;
    for (int y = 0; y < subject.height(); ++y) {
        const uchar* row = subject.constScanLine(y);
        for (int x = 0; x < subject.width(); ++x) {
            const bool inDisc = std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y()) <= radius;
            const bool inSubject = row[x] > 127;
            both += inDisc && inSubject;
            either += inDisc || inSubject;
        }
    }
    return either ? double(both) / double(either) : 0;
}

// Picks the disc by its box on the first frame and analyses [0, end) with the real tracker and
// mask analysis; the masks must cover the disc at `maskTimes`, and an export of a dark text plate
// across the frame, behind the disc, must show the disc in front of the plate at `exportTimes`.
void expectDiscInFrontOfText(double end, const std::vector<double>& maskTimes,
                             const std::vector<double>& exportTimes) {
    const QString video = movingDisc();
    VideoForegroundMask picked;
    picked.region.start = 0;
    picked.region.end = end;
    picked.region.mode = VideoBlurMode::object;
    const QPointF start = discCentre(0);
    picked.region.box = {(start.x() - radius - 2) / width, (start.y() - radius - 2) / height,
                         (2 * radius + 4) / width, (2 * radius + 4) / height};
    ASSERT_TRUE(picked.isValid());

    std::mutex reported;
    std::vector<double> progress;
    const VideoForegroundMask result = VideoForegroundAnalysisService().analyze(
        video, picked, 0, plainCanvas(), [&](double fraction) {
            const std::lock_guard lock(reported);
            progress.push_back(fraction);
        });
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    EXPECT_TRUE(result.isValid());
    EXPECT_FALSE(result.needsAnalysis());
    EXPECT_FALSE(result.needsReview()) << "a clear subject needs no review";

    for (const double time : maskTimes) {
        const QImage subject = VideoForegroundRenderer::mask(result, time, QSizeF(width, height));
        ASSERT_FALSE(subject.isNull()) << time;
        EXPECT_GE(discIoU(subject, time), 0.85) << time;
    }

    // A dark plate across the middle of the frame, behind the disc.
    VideoTextOverlay text;
    text.start = 0;
    text.end = end;
    text.text = QStringLiteral("Текст за движущимся кругом");
    text.width = 0.95;
    text.style.fontSize = 60;
    text.style.backgroundEnabled = true;
    text.style.backgroundMode = VideoTextBackgroundMode::color;
    text.style.backgroundColor = {0.1, 0.1, 0.1, 1};
    text.foreground = result;
    ASSERT_TRUE(text.isValid());

    const auto tools = ToolLocator::locateMediaTools();
    ASSERT_TRUE(tools.isComplete());
    QTemporaryDir folder;
    FragmentExportRequest request;
    request.stages = {std::make_shared<LayoutExportStage>(), std::make_shared<TextExportStage>()};
    request.executable = *tools.ffmpeg;
    request.input = video;
    request.output = folder.filePath(QStringLiteral("за-кругом.mp4"));
    request.duration = end;
    request.mode = ExportMode::precise;
    request.sourceWidth = width;
    request.sourceHeight = height;
    request.videoTexts = CowVector<VideoTextOverlay>{text};
    test::waitForTask(FragmentExporter::exportFragment(request, CancellationToken::create()));

    av::ImageGenerator exported(request.output);
    for (const double time : exportTimes) {
        SCOPED_TRACE(time);
        const QImage frame = exported.image(time + 0.25 / 30).image;
        ASSERT_EQ(frame.size(), QSize(width, height));
        const QPoint centre = discCentre(time).toPoint();
        const QRgb disc = frame.pixel(centre);
        EXPECT_GT(qRed(disc), 180) << "the disc is drawn in front of the plate";
        EXPECT_LT(qGreen(disc), 90);
        const QRect plate = VideoTextRenderer::frame(text, width, height, time);
        ASSERT_TRUE(plate.contains(centre)) << "the disc passes behind the text";
        const QRgb corner = frame.pixel(plate.topLeft() + QPoint(6, 6));
        EXPECT_LT(qGray(corner), 60) << "elsewhere the plate covers the picture";
    }
}

TEST(ForegroundSubjectRunTest, TheDiscPickedOnTheFirstFrameIsCoveredAndExportedInFrontOfTheText) {
    expectDiscInFrontOfText(1, {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}, {0.5});
}

// Over six seconds the disc passes over other parts of the still texture than those around it at
// the start: the track keeps up with it and stays sure.
TEST(ForegroundSubjectRunTest, TheDiscIsCoveredOverSixSeconds) {
    expectDiscInFrontOfText(6, {0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5}, {1.5, 3, 4.5});
}

} // namespace
} // namespace morvane
