// The cost of drawing a webcam piece's reveals in export.
// - Fixture: 60 s of testsrc2 at 1920 × 1080 and 30 fps (the main video) and 60 s of SMPTE bars
//   at 1280 × 720 and 30 fps (the webcam recording), H.264 ultrafast, no sound, made once.
// - "revealed": the whole fragment export through the program's stages with one webcam piece
//   over the whole minute and four reveals (expanded 80 % and full frame, half-second ramps):
//   the reveal mask sequence written, the camera graph per frame, libx264 ultrafast in yuv420p.
// - "inset": the same export, same inputs and encoder, the piece shown inset only (no reveal).
//   Target: revealed ≤ 2× its wall time.
// - "graph": ffmpeg parsing and configuring the media stage of one ten-minute piece whose
//   window moves on every frame (60 reveals of 10 s, 5 s ramps), read from a script file, on a
//   192 × 108 canvas with a small synthetic main input and, as the planner opens them, a camera
//   stream and a mask stream of its own for each of the sixty slices (synthetic sources in the
//   script), until its first frame is written to the null muxer: the text holds as many
//   per-frame values as on a 1080p canvas. Target: ≤ 2 s. The stage text's size is printed
//   beside it. Measured and printed first.
// CPU is this process's and its children's. MORVANE_BENCH_RUNS runs of each side (2 unless
// told), alternating, medians. Run it on two cores as well: `taskset -c 0,1
// build/WebcamRevealExportBench`.

#include "BenchFfmpeg.h"
#include "editor/assembly/StandardExportStages.h"
#include "media/render/VideoMediaExport.h"
#include "platform/CancellationToken.h"
#include "platform/TemporaryFolder.h"
#include "render/FragmentExporter.h"
#include "tools/ToolLocator.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <vector>

using namespace morvane;

namespace {

constexpr double seconds = 60;

VideoMediaOverlay piece(const QString& camera, double end) {
    VideoMediaOverlay overlay;
    overlay.name = QStringLiteral("Камера");
    overlay.kind = VideoMediaKind::video;
    overlay.sourcePath = camera;
    overlay.sourceDuration = end;
    overlay.sourceWidth = 1280;
    overlay.sourceHeight = 720;
    overlay.start = 0;
    overlay.end = end;
    overlay.muted = true;
    overlay.centerX = 0.8;
    overlay.centerY = 0.78;
    overlay.width = 0.28;
    overlay.cornerRadius = 0.08;
    overlay.shadow = 0.5;
    overlay.webcamGroupID = QUuid::createUuid();
    return overlay;
}

WebcamReveal reveal(double start, double end, WebcamPresentation presentation, double ramps) {
    return {.id = QUuid::createUuid(),
            .start = start,
            .end = end,
            .presentation = presentation,
            .coverage = 0.8,
            .rampIn = ramps,
            .rampOut = ramps};
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    try {
        const MediaTools tools = ToolLocator::locateMediaTools();
        if (!tools.isComplete())
            throw std::runtime_error("ffmpeg and ffprobe are needed");
        const int runs = qEnvironmentVariableIsSet("MORVANE_BENCH_RUNS")
                             ? qEnvironmentVariableIntValue("MORVANE_BENCH_RUNS")
                             : 2;
        const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
        const QString source = folder.filePath(QStringLiteral("source.mp4"));
        const QString camera = folder.filePath(QStringLiteral("camera.mp4"));
        const QStringList encoder{QStringLiteral("-c:v"),     QStringLiteral("libx264"),
                                  QStringLiteral("-preset"),  QStringLiteral("ultrafast"),
                                  QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
        const auto make = [&](const QString& lavfi, const QString& output) {
            return bench::runFfmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"),
                                                QStringLiteral("-i"), lavfi} +
                                    encoder + QStringList{output});
        };
        if (!make(QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=60"), source) ||
            !make(QStringLiteral("smptebars=size=1280x720:rate=30:duration=60"), camera))
            throw std::runtime_error("the fixture could not be made");
        bench::warm(source);
        bench::warm(camera);

        const VideoMediaOverlay inset = piece(camera, seconds);
        VideoMediaOverlay revealed = inset;
        revealed.webcamReveals = std::vector{reveal(5, 12, WebcamPresentation::expanded, 0.5),
                                             reveal(20, 27, WebcamPresentation::fullFrame, 0.5),
                                             reveal(35, 42, WebcamPresentation::expanded, 0.5),
                                             reveal(50, 57, WebcamPresentation::fullFrame, 0.5)};
        const QString output = folder.filePath(QStringLiteral("export.mp4"));
        const auto exported = [&](const VideoMediaOverlay& overlay) {
            FragmentExportRequest request;
            request.stages = standardExportStages();
            request.mediaAudio = standardMediaAudio();
            request.executable = *tools.ffmpeg;
            request.input = source;
            request.output = output;
            request.duration = seconds;
            request.mode = ExportMode::precise;
            request.sourceWidth = 1920;
            request.sourceHeight = 1080;
            request.videoEncoding = encoder;
            request.videoMedia = std::vector{overlay};
            QCoro::waitFor(FragmentExporter::exportFragment(request, CancellationToken::create()));
        };

        // The stage of a ten-minute piece that moves on every frame, from a script file.
        constexpr double longPiece = 600;
        VideoMediaOverlay moving = piece(camera, longPiece);
        std::vector<WebcamReveal> reveals;
        for (int k = 0; k < 60; ++k)
            reveals.push_back(
                reveal(10.0 * k, 10.0 * k + 10,
                       k % 2 ? WebcamPresentation::fullFrame : WebcamPresentation::expanded, 5));
        moving.webcamReveals = reveals;
        std::vector<TrackingFrameStamp> stamps;
        for (int n = 0; n < int(longPiece * 30); ++n)
            stamps.push_back({n / 30.0, n / 30.0, n == 0 ? 0 : (n - 0.5) / 30.0});
        // Each reveal one slice with its own camera stream and mask part, as the planner opens
        // them.
        VideoMediaExport::SliceSources sources;
        QString sliceInputs;
        for (int k = 0; k < 60; ++k) {
            const QString slice = QStringLiteral("cam_reveal%1").arg(k);
            sources[slice] = {slice + QStringLiteral("_mask")};
            sliceInputs += QStringLiteral("smptebars=s=64x36:r=30:d=10,format=rgba,setpts=PTS+%1/"
                                          "TB[%2];color=c=red:s=192x108:r=0.05:d=10,format=rgb24,"
                                          "settb=expr=1/1000000000,setpts=PTS+%3/TB[%2_mask];")
                               .arg(300 * k)
                               .arg(slice)
                               .arg(10.0 * k, 0, 'f', 1);
        }
        const QString stage = VideoMediaExport::filterGraph(
            QStringLiteral("in"), QStringLiteral("out"), std::vector{moving},
            {{moving.id, QStringLiteral("cam")}}, 192, 108, 0, longPiece, {}, stamps, std::nullopt,
            sources);
        const QString script = folder.filePath(QStringLiteral("graph.txt"));
        {
            QFile file(script);
            if (!file.open(QIODevice::WriteOnly))
                throw std::runtime_error("the graph could not be written");
            file.write((QStringLiteral("[0:v]format=gbrp[in];") + sliceInputs + stage).toUtf8());
        }
        const QStringList graphArguments{QStringLiteral("-f"),
                                         QStringLiteral("lavfi"),
                                         QStringLiteral("-i"),
                                         QStringLiteral("color=c=gray:s=192x108:r=30:d=600"),
                                         QStringLiteral("-filter_complex_script"),
                                         script,
                                         QStringLiteral("-map"),
                                         QStringLiteral("[out]"),
                                         QStringLiteral("-frames:v"),
                                         QStringLiteral("1"),
                                         QStringLiteral("-f"),
                                         QStringLiteral("null"),
                                         QStringLiteral("-")};

        std::vector<double> graphWall;
        for (int run = 0; run < runs; ++run)
            graphWall.push_back(
                bench::measureCpu([&] {
                    QProcess ffmpeg;
                    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
                    ffmpeg.start(*tools.ffmpeg,
                                 QStringList{QStringLiteral("-hide_banner"),
                                             QStringLiteral("-loglevel"), QStringLiteral("error"),
                                             QStringLiteral("-nostdin")} +
                                     graphArguments);
                    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) {
                        std::fprintf(stderr, "%s\n", ffmpeg.readAll().right(2000).constData());
                        throw std::runtime_error("ffmpeg refused the graph");
                    }
                }).wall);
        std::printf("10 min piece moving on every frame: stage text %.1f MB, ffmpeg parse, "
                    "configure and first frame %.2f s (target <= 2)\n",
                    double(stage.toUtf8().size()) / 1e6, bench::median(graphWall));
        std::fflush(stdout);

        std::vector<double> revealedWall, revealedCpu, insetWall, insetCpu;
        for (int run = 0; run < runs; ++run) {
            const bench::CpuSample a = bench::measureCpu([&] { exported(revealed); });
            const bench::CpuSample b = bench::measureCpu([&] { exported(inset); });
            revealedWall.push_back(a.wall);
            revealedCpu.push_back(a.cpu);
            insetWall.push_back(b.wall);
            insetCpu.push_back(b.cpu);
        }
        const double rw = bench::median(revealedWall);
        const double iw = bench::median(insetWall);
        std::printf("60 s 1080p30, one webcam piece, %d cores: revealed (4 reveals) %.2f s wall / "
                    "%.2f s CPU, inset only %.2f s wall / %.2f s CPU; ratio %.2f (target <= 2)\n",
                    QThread::idealThreadCount(), rw, bench::median(revealedCpu), iw,
                    bench::median(insetCpu), rw / iw);
        std::fflush(stdout);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "WebcamRevealExportBench: %s\n", error.what());
        return 1;
    }
    return 0;
}
