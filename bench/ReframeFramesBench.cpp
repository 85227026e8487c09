// Frames of the reframe analysis against the ffmpeg program, and person finding on a real
// picture. Run it on two cores: `taskset -c 0,1 build/ReframeFramesBench [canvas|people]` (no
// argument: both).
// (a) Canvas frames through a 4-panel smart layout (1080 × 1920 canvas delivered at 540 × 960):
//     ours = VideoTrackingCanvas::composition read by the media engine's composition reader,
//     every frame of the clip (decoding at the source size, the layout drawn with QPainter
//     directly at 540 × 960);
//     ffmpeg = the export's layout graph of the same layout on the same file, then scaled to
//     540 × 960, into `-f null -` (decoding, the graph, no writing). Cases: 60 s of 1080p30
//     with key frames every 2 s, and 10 s of 2160p30 with key frames every 10 s (a long group
//     of pictures). Target: ours ÷ ffmpeg ≤ 1.5.
// (b) People on one frame of the opencv-doc pedestrian recording at 20 s, enlarged to 1280 px
//     long: bodies, upper bodies and faces (OpenCvPersonDetector::detect: the grey picture, its
//     equalisation, the detectors' own scaling and the three searches), mean of 5 runs after
//     one warm-up. Target: ≤ 1 s on 2 cores.

#include "BenchFfmpeg.h"
#include "platform/TemporaryFolder.h"
#include "platform/av/CompositionReader.h"
#include "platform/av/ImageGenerator.h"
#include "platform/vision/OpenCvPersonDetector.h"
#include "reframe/VerticalReframe.h"
#include "reframe/render/VideoTrackingCanvas.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

using namespace morvane;

namespace {

double seconds(const QElapsedTimer& clock) {
    return double(clock.nsecsElapsed()) / 1e9;
}

StackedLayout fourPanels() {
    std::vector<SmartPanel> panels;
    const std::vector<SubjectBox> sources = {
        {0.05, 0.1, 0.3, 0.6}, {0.4, 0.1, 0.25, 0.5}, {0.65, 0.3, 0.3, 0.6}, {0.2, 0.5, 0.4, 0.5}};
    for (const SubjectBox& source : sources) {
        SmartPanel panel;
        panel.source = source;
        panels.push_back(std::move(panel));
    }
    StackedLayout layout;
    layout.smart = SmartLayout::arranged(std::move(panels), std::nullopt, std::nullopt);
    return layout;
}

void measureCanvas(const char* name, const QString& file, int width, int height, double length) {
    const VerticalReframe plan =
        VerticalReframe::stacked(0, length, width, height, 1080, fourPanels());
    TrackingCanvasState canvas;
    canvas.sourceWidth = width;
    canvas.sourceHeight = height;
    canvas.plan = plan;
    const auto reading = VideoTrackingCanvas::composition(file, canvas, 960, 30);

    QElapsedTimer clock;
    clock.start();
    av::CompositionReader reader(reading.composition, reading.video, {});
    int frames = 0;
    reader.readVideo(0, reading.composition.duration(), [&frames](std::int64_t, QImage&&) {
        ++frames;
        return true;
    });
    const double ours = seconds(clock);

    const std::string graph =
        plan.stackedLayout->smart->filterGraph(width, height, 1080, 0, 0, std::nullopt) +
        ";[stacked]scale=540:960[small]";
    clock.restart();
    const bool ran = bench::runFfmpeg({"-i", file, "-filter_complex", QString::fromStdString(graph),
                                       "-map", "[small]", "-f", "null", "-"});
    const double theirs = seconds(clock);
    std::printf("(a) %s: ours %d frames in %.2f s, ffmpeg %.2f s%s, ratio %.2f (target <= 1.5)\n",
                name, frames, ours, theirs, ran ? "" : " (FAILED)", ours / theirs);
}

void measurePeople() {
    const QString file = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/vtest.avi");
    if (!QFile::exists(file)) {
        std::printf("(b) skipped: %s is missing (scripts/setup installs opencv-doc)\n",
                    qPrintable(file));
        return;
    }
    av::ImageGenerator generator(file);
    const QImage frame =
        generator.image(20).image.scaled(1280, 960, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    vision::OpenCvPersonDetector detector;
    detector.detect(frame, {});
    constexpr int runs = 5;
    QElapsedTimer clock;
    clock.start();
    std::size_t found = 0;
    for (int i = 0; i < runs; ++i)
        found = detector.detect(frame, {}).bodies.size();
    std::printf("(b) people on a %dx%d frame: %.3f s per frame, %zu bodies (target <= 1 s)\n",
                frame.width(), frame.height(), seconds(clock) / runs, found);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (only == QStringLiteral("people")) {
        measurePeople();
        return 0;
    }
    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
    const QString hd = folder.filePath(QStringLiteral("1080p-60s.mp4"));
    const QString uhd = folder.filePath(QStringLiteral("2160p-10s.mp4"));
    if (!bench::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=60",
                           "-c:v", "libx264", "-preset", "veryfast", "-g", "60", "-keyint_min",
                           "60", "-sc_threshold", "0", "-pix_fmt", "yuv420p", hd}) ||
        !bench::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=3840x2160:rate=30:duration=10",
                           "-c:v", "libx264", "-preset", "veryfast", "-g", "300", "-keyint_min",
                           "300", "-sc_threshold", "0", "-pix_fmt", "yuv420p", uhd})) {
        std::fprintf(stderr, "ffmpeg could not make the test files\n");
        return 1;
    }
    measureCanvas("1080p30, key frames every 2 s, 60 s", hd, 1920, 1080, 60);
    measureCanvas("2160p30, key frames every 10 s, 10 s", uhd, 3840, 2160, 10);
    if (only != QStringLiteral("canvas"))
        measurePeople();
    return 0;
}
