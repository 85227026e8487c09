// The blur mask analysis against its bare vision work on the same crops. Run it on two cores
// too: `taskset -c 0,1 build/BlurMaskBench`.
//
// object: VideoBlurMaskAnalysisService::analyze of a still 10 s object region (100 reference
//         times) of 1920 × 1080 at 30 fps with x264's long default key-frame interval (250): a
//         textured disc of 400 pixels on the moving colours of testsrc2, its box 480 × 480.
//         Included: opening the file, decoding each exact frame, GrabCut on the crop (512 pixels at
//         most, 4 iterations), the parts, the guided filter, the sampling and the PNG.
//   bare: the same 100 frames decoded into memory before the timing; timed are the crop, its
//         shrinking and colour conversion, the same seeds and cv::grabCut with 4 iterations.
//   target: object ≤ 1.25 × bare. The sides take turns twice; the figures are the means.
// text:   analyze of a 60 s text region (600 reference times) of a 1280 × 720 screencast at
//         10 fps: static lines of text, a cursor moving around them outside the box. Included:
//         decoding each frame, hashing the crop, Tesseract (rus+eng, LSTM, sparse text) on the
//         crops not seen before, the word boxes and the PNG.
//   bare: Tesseract (through the text finder: grey conversion, enlargement, recognition, word
//         boxes) on every one of the 600 crops, decoded into memory before the timing, with the
//         models loaded before it.
//   target: text ≤ 0.2 × bare.

#include "platform/av/ImageGenerator.h"
#include "platform/vision/OpenCvForegroundInstances.h"
#include "platform/vision/TesseractTextFinder.h"
#include "reframe/AnalysisVideoFrame.h"
#include "support/BenchFfmpeg.h"
#include "tracking/BlurMaskReferenceTimes.h"
#include "tracking/render/VideoBlurMaskAnalysisService.h"

#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

#include <opencv2/imgproc.hpp>

#include <cstdio>

using namespace morvane;

namespace {

const QRect discBox(720, 300, 480, 480);
const QRect textBox(160, 120, 720, 200);

bool makeDiscClip(const QString& output) {
    return bench::runFfmpeg(
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=s=1920x1080:r=30:d=10"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("color=c=black:s=400x400:r=30:d=10,format=rgba,"
                        "geq=r='200+50*sin(X/5)*cos(Y/7)':g='110+40*sin(Y/4)':b='40':"
                        "a='if(lt(hypot(X-200,Y-200),198),255,0)'"),
         QStringLiteral("-filter_complex"), QStringLiteral("[0][1]overlay=760:340,format=yuv420p"),
         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
         QStringLiteral("veryfast"), QStringLiteral("-threads"), QStringLiteral("4"), output});
}

bool makeScreencast(const QString& picture, const QString& output) {
    QImage screen(1280, 720, QImage::Format_RGB32);
    screen.fill(QColor(250, 250, 250));
    {
        QPainter painter(&screen);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(28);
        painter.setFont(font);
        painter.setPen(QColor(30, 30, 30));
        painter.drawText(200, 180, QStringLiteral("Пароль: qwerty 2024"));
        painter.drawText(200, 260, QStringLiteral("Сохранить изменения"));
    }
    if (!screen.save(picture))
        return false;
    return bench::runFfmpeg(
        {QStringLiteral("-loop"),
         QStringLiteral("1"),
         QStringLiteral("-i"),
         picture,
         QStringLiteral("-f"),
         QStringLiteral("lavfi"),
         QStringLiteral("-i"),
         QStringLiteral("color=c=black:s=16x24:r=10:d=60"),
         QStringLiteral("-filter_complex"),
         QStringLiteral("[0][1]overlay=x='1000+150*sin(t)':y='450+150*cos(t/2)',format=yuv420p"),
         QStringLiteral("-r"),
         QStringLiteral("10"),
         QStringLiteral("-t"),
         QStringLiteral("60"),
         QStringLiteral("-c:v"),
         QStringLiteral("libx264"),
         QStringLiteral("-preset"),
         QStringLiteral("veryfast"),
         QStringLiteral("-threads"),
         QStringLiteral("4"),
         output});
}

VideoBlurMaskAnalysisService::Request requestOf(const QString& url, QSize size, double end,
                                                const QRect& box, VideoBlurMode mode) {
    VideoBlurMaskAnalysisService::Request request;
    request.url = url;
    request.region.end = end;
    request.region.box = {double(box.x()) / size.width(), double(box.y()) / size.height(),
                          double(box.width()) / size.width(), double(box.height()) / size.height()};
    request.region.mode = mode;
    request.sourceWidth = size.width();
    request.sourceHeight = size.height();
    return request;
}

// The frames of the reference times, decoded as the analysis reads them.
std::vector<QImage> framesOf(const QString& url, double end) {
    av::ImageGenerator generator(url);
    generator.setMaximumSize(QSize(1920, 1920));
    std::vector<QImage> frames;
    for (const double time : BlurMaskReferenceTimes::make(0, end, {}).times)
        frames.push_back(AnalysisVideoFrame::image(generator, time, end).image);
    return frames;
}

// GrabCut as the foreground finder seeds it, on a box's crop.
void bareGrabCut(const QImage& frame, const QRect& box) {
    const int margin = 48; // a tenth of the box, at most 64
    const QRect area = box.adjusted(-margin, -margin, margin, margin).intersected(frame.rect());
    const double scale = std::min(512.0 / std::max(area.width(), area.height()), 1.0);
    const QImage crop = frame.copy(area)
                            .scaled(int(area.width() * scale), int(area.height() * scale),
                                    Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_RGBA8888);
    const cv::Mat rgba(crop.height(), crop.width(), CV_8UC4, const_cast<uchar*>(crop.constBits()),
                       std::size_t(crop.bytesPerLine()));
    cv::Mat colour;
    cv::cvtColor(rgba, colour, cv::COLOR_RGBA2BGR);
    cv::Mat seeds(crop.height(), crop.width(), CV_8UC1, cv::Scalar(cv::GC_BGD));
    const int inset = int(margin * scale);
    seeds(cv::Rect(inset, inset, crop.width() - 2 * inset, crop.height() - 2 * inset))
        .setTo(cv::GC_PR_FGD);
    cv::Mat background;
    cv::Mat foreground;
    cv::grabCut(colour, seeds, cv::Rect(), background, foreground, 4, cv::GC_INIT_WITH_MASK);
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    QTemporaryDir folder;
    const QString disc = folder.filePath(QStringLiteral("disc.mp4"));
    const QString screencast = folder.filePath(QStringLiteral("screencast.mp4"));
    if (!makeDiscClip(disc) ||
        !makeScreencast(folder.filePath(QStringLiteral("screen.png")), screencast)) {
        std::fprintf(stderr, "the clips could not be made\n");
        return 1;
    }
    std::printf("%d cores\n", QThread::idealThreadCount());
    const VideoBlurMaskAnalysisService service;

    {
        // The sides take turns twice over, so that a change of the machine's load falls on both
        // alike.
        const auto request = requestOf(disc, {1920, 1080}, 10, discBox, VideoBlurMode::object);
        const std::vector<QImage> frames = framesOf(disc, 10);
        double object = 0;
        double bare = 0;
        int masked = 0;
        QElapsedTimer timer;
        for (int turn = 0; turn < 2; ++turn) {
            timer.start();
            const VideoBlurRegion region = service.analyze(request, {}, {});
            object += timer.elapsed() / 1000.0;
            masked = 0;
            for (const VideoBlurMaskSample& sample : *region.maskSamples)
                masked += sample.png.has_value();
            timer.start();
            for (const QImage& frame : frames)
                bareGrabCut(frame, discBox);
            bare += timer.elapsed() / 1000.0;
        }
        std::printf("object: %.2f s for %zu reference times (%d masks), bare GrabCut %.2f s, "
                    "ratio %.2f (target <= 1.25)\n",
                    object / 2, frames.size(), masked, bare / 2, object / bare);
    }
    {
        const auto request = requestOf(screencast, {1280, 720}, 60, textBox, VideoBlurMode::text);
        QElapsedTimer timer;
        timer.start();
        const VideoBlurRegion region = service.analyze(request, {}, {});
        const double text = timer.elapsed() / 1000.0;
        int masked = 0;
        for (const VideoBlurMaskSample& sample : *region.maskSamples)
            masked += sample.png.has_value();
        const std::vector<QImage> frames = framesOf(screencast, 60);
        vision::TesseractTextFinder finder;
        finder.words(frames.front().copy(textBox), {}); // loads the models
        timer.restart();
        for (const QImage& frame : frames)
            finder.words(frame.copy(textBox), {});
        const double bare = timer.elapsed() / 1000.0;
        std::printf("text: %.2f s for %zu reference times (%d masks), bare Tesseract %.2f s, "
                    "ratio %.3f (target <= 0.2)\n",
                    text, frames.size(), masked, bare, text / bare);
    }
    return 0;
}
