// The auto zoom's cost in export and preview, against the closest thing without our code:
// - "static": a 60 s 1920 × 1080 30 fps fragment (testsrc2 with a 1 kHz tone, H.264 with a key
//   frame every 10 s) under one whole-canvas 2× zoom over the whole minute. Ours is the whole
//   export (the zoom stage's sendcmd switching the scale between its weighted expressions of t
//   over the ramps and numbers on the plateau, the crop's weighted expressions evaluated per
//   frame, the libx264 "fast" CRF 18 / AAC encode, the written length measured); ffmpeg's is the
//   same encode typed by hand with the fully zoomed-in picture as fixed filters: `-vf
//   scale=3840:2160:flags=bicubic,crop=1920:1080:960:540`. Target: CPU at most 1.1×.
// - "tracked": the same fragment under a tracked 2× zoom whose object crosses the frame, so its
//   geometry changes at every frame (about 1,800 runs per column). Ours also reads the frame
//   times with ffprobe and builds the per-frame trees of the crop and of the scale's ramps (a
//   graph far over 32 KiB, passed as a script); ffmpeg's is the same fixed command. Target: CPU
//   at most 1.25×.
// - "preview": VideoAutoZoomRenderer::image of one 1080p frame under a 2× zoom with a 10° tilt
//   (bicubic window of the zoomed picture, then the perspective warp), against one cv::resize of
//   the frame to 3840 × 2160 (INTER_CUBIC), both on one OpenCV thread. Target: at most 1.3×.
// CPU is this process's and its children's (the ffmpeg runs). Three runs of each export side,
// alternating, medians; 40 preview frames each. Run it on two cores as well:
// `taskset -c 0,1 build/AutoZoomExportBench`; "export" or "preview" runs only those parts.

#include "BenchFfmpeg.h"
#include "BenchTask.h"
#include "editor/assembly/StandardExportStages.h"
#include "platform/CancellationToken.h"
#include "platform/TemporaryFolder.h"
#include "render/FragmentExporter.h"
#include "tools/ToolLocator.h"
#include "tracking/TrackingProjection.h"
#include "tracking/VideoAutoZoom.h"
#include "tracking/VideoAutoZoomRenderer.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QThread>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <vector>

using namespace morvane;

namespace {

VideoAutoZoom wholeMinute() {
    VideoAutoZoom zoom;
    zoom.start = 0;
    zoom.end = 60;
    return zoom;
}

// A path whose object crosses the frame once a minute: the crop moves at every frame.
VideoAutoZoom trackedMinute() {
    TrackingCanvasState canvas;
    canvas.sourceIdentity = QString(64, u'a');
    canvas.clockIdentity = QString(64, u'c');
    canvas.sourceWidth = 1920;
    canvas.sourceHeight = 1080;
    VideoAutoZoomTracking path;
    path.region.start = 0;
    path.region.end = 60;
    path.region.box = {0.2, 0.2, 0.1, 0.1};
    path.region.samples = CowVector<ReframeSample>{{0, 0.05, 0.1, true, std::nullopt},
                                                   {60, 0.95, 0.9, true, std::nullopt}};
    path.region.trackingProjection = TrackingProjection::make(canvas, canvas);
    VideoAutoZoom zoom = wholeMinute();
    zoom.tracking = path;
    return zoom;
}

void compareExport(const char* name, const VideoAutoZoom& zoom, const QString& source,
                   const QString& folder, const MediaTools& tools, double target) {
    const QString ours = folder + QStringLiteral("/ours.mp4");
    const QString theirs = folder + QStringLiteral("/ffmpeg.mp4");
    const QStringList arguments =
        QStringList{
            "-i",  source, "-t",   "60",  "-map",
            "0:0", "-map", "0:a?", "-vf", "scale=3840:2160:flags=bicubic,crop=1920:1080:960:540",
        } +
        bench::compatibleEncoding(theirs);
    std::vector<double> oursWall, oursCpu, theirsWall, theirsCpu;
    for (int run = 0; run < 3; ++run) {
        const bench::CpuSample a = bench::measureCpu([&] {
            FragmentExportRequest request;
            request.stages = standardExportStages();
            request.executable = *tools.ffmpeg;
            request.input = source;
            request.output = ours;
            request.duration = 60;
            request.mode = ExportMode::precise;
            request.audioStreamIndex = 1;
            request.sourceWidth = 1920;
            request.sourceHeight = 1080;
            request.autoZooms = std::vector{zoom};
            bench::complete([&request] {
                return FragmentExporter::exportFragment(request, CancellationToken::create());
            });
        });
        const bench::CpuSample b = bench::measureCpu([&] {
            if (!bench::runFfmpeg(arguments))
                throw std::runtime_error("the bare ffmpeg command failed");
        });
        oursWall.push_back(a.wall);
        oursCpu.push_back(a.cpu);
        theirsWall.push_back(b.wall);
        theirsCpu.push_back(b.cpu);
    }
    const double oc = bench::median(oursCpu), tc = bench::median(theirsCpu);
    std::printf("%s, 60 s 1080p30, %d cores: ours %.2f s wall / %.2f s CPU, ffmpeg %.2f s wall / "
                "%.2f s CPU; CPU ratio %.3f (target <= %.2f)\n",
                name, QThread::idealThreadCount(), bench::median(oursWall), oc,
                bench::median(theirsWall), tc, oc / tc, target);
    std::fflush(stdout);
}

QImage testFrame() {
    QImage frame(1920, 1080, QImage::Format_RGB32);
    QPainter painter(&frame);
    QLinearGradient gradient(0, 0, 1920, 1080);
    gradient.setColorAt(0, QColor(20, 80, 200));
    gradient.setColorAt(1, QColor(240, 200, 40));
    painter.fillRect(frame.rect(), gradient);
    for (int i = 0; i < 40; ++i)
        painter.fillRect(QRect(i * 47, (i * 97) % 1000, 40, 60), QColor(i * 6, 255 - i * 6, 90));
    return frame;
}

void comparePreview() {
    cv::setNumThreads(1);
    const QImage frame = testFrame();
    VideoAutoZoom zoom = wholeMinute();
    VideoAutoZoomTilt tilt;
    tilt.setAxes(10, 0);
    zoom.tilt = tilt;
    const std::vector<VideoAutoZoom> zooms{zoom};
    cv::Mat source(frame.height(), frame.width(), CV_8UC4, const_cast<uchar*>(frame.constBits()),
                   static_cast<std::size_t>(frame.bytesPerLine()));
    std::vector<double> ours, resize;
    for (int i = 0; i < 40; ++i) {
        QElapsedTimer clock;
        clock.start();
        const QImage zoomed = VideoAutoZoomRenderer::image(frame, zooms, 30, std::nullopt, {});
        ours.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (zoomed.size() != frame.size())
            throw std::runtime_error("the zoomed frame has another size");
        clock.restart();
        cv::Mat scaled;
        cv::resize(source, scaled, cv::Size(3840, 2160), 0, 0, cv::INTER_CUBIC);
        resize.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    const double o = bench::median(ours), r = bench::median(resize);
    std::printf("preview, 1080p frame, 2x zoom with a 10 degree tilt, one OpenCV thread: ours "
                "%.2f ms, cv::resize to 3840x2160 %.2f ms; ratio %.3f (target <= 1.3)\n",
                o, r, o / r);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    try {
        if (only != u"export")
            comparePreview();
        if (only == u"preview")
            return 0;
        const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
        const QString source = folder.filePath(QStringLiteral("1080p.mp4"));
        if (!bench::makeLongGopClip(QStringLiteral("1920x1080"), 60, source)) {
            std::fprintf(stderr, "ffmpeg could not make the test file\n");
            return 1;
        }
        bench::warm(source);
        const MediaTools tools = ToolLocator::locateMediaTools();
        if (!tools.isComplete()) {
            std::fprintf(stderr, "ffmpeg or ffprobe was not found\n");
            return 1;
        }
        compareExport("static", wholeMinute(), source, folder.path(), tools, 1.1);
        compareExport("tracked", trackedMinute(), source, folder.path(), tools, 1.25);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
