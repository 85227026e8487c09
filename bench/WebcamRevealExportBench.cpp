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
//   192 × 108 canvas with a small synthetic main input and, as the planner opens them, the
//   piece's camera stream and mask stream (synthetic sources in the script), until its first
//   frame is written to the null muxer: the text holds as many
//   per-frame values as on a 1080p canvas. Target: ≤ 2 s. The stage text's size is printed
//   beside it. Measured and printed first.
// Memory: the peak of this process's resident memory plus its children's (the ffmpeg runs), looked
// at every 10 ms during each export; the inset export's peak is the mark for the revealed one
// (target: at most about 1.5 times it, and not growing with the number of reveals: the "revealed"
// side is also measured with one reveal and with twelve).
// CPU is this process's and its children's. MORVANE_BENCH_RUNS runs of each side (2 unless
// told), alternating, medians. Run it on two cores as well: `taskset -c 0,1
// build/WebcamRevealExportBench`.

#include "BenchExport.h"
#include "media/render/VideoMediaExport.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <unistd.h>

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

// The resident memory of a process in MiB (VmRSS), 0 when it is gone.
double residentMiB(const std::string& pid) {
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024;
    return 0;
}

// This process's resident memory plus that of its children, in MiB.
double familyMiB() {
    const std::string self = std::to_string(getpid());
    double total = residentMiB(self);
    DIR* proc = opendir("/proc");
    if (!proc)
        return total;
    while (const dirent* entry = readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat("/proc/" + name + "/stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid ...
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos || close + 4 >= line.size())
            continue;
        const std::size_t ppidAt = line.find(' ', close + 3);
        if (ppidAt == std::string::npos)
            continue;
        if (line.substr(ppidAt + 1, line.find(' ', ppidAt + 1) - ppidAt - 1) == self)
            total += residentMiB(name);
    }
    closedir(proc);
    return total;
}

// The peak of familyMiB() while `work` runs, in MiB.
double peakMiBOf(const std::function<void()>& work) {
    std::atomic<bool> done = false;
    std::atomic<double> peak = familyMiB();
    std::thread sampler([&] {
        while (!done) {
            const double now = familyMiB();
            if (now > peak)
                peak = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    try {
        work();
    } catch (...) {
        done = true;
        sampler.join();
        throw;
    }
    done = true;
    sampler.join();
    return peak;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    try {
        const bench::FragmentExportTiming timing;
        const int runs = timing.runs();
        const QString source =
            timing.fixture(QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=60"),
                           QStringLiteral("source.mp4"));
        const QString camera =
            timing.fixture(QStringLiteral("smptebars=size=1280x720:rate=30:duration=60"),
                           QStringLiteral("camera.mp4"));

        const VideoMediaOverlay inset = piece(camera, seconds);
        VideoMediaOverlay revealed = inset;
        revealed.webcamReveals = std::vector{reveal(5, 12, WebcamPresentation::expanded, 0.5),
                                             reveal(20, 27, WebcamPresentation::fullFrame, 0.5),
                                             reveal(35, 42, WebcamPresentation::expanded, 0.5),
                                             reveal(50, 57, WebcamPresentation::fullFrame, 0.5)};
        // The wall-clock and CPU seconds of the export of the minute with `overlay` alone.
        const auto exported = [&](const VideoMediaOverlay& overlay) {
            FragmentExportRequest request =
                timing.request(source, timing.path(QStringLiteral("export.mp4")), seconds);
            request.videoMedia = std::vector{overlay};
            return bench::FragmentExportTiming::timedExport(request);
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
        // The piece's own camera stream and mask list, as the planner opens them.
        VideoMediaExport::SliceSources sources{
            {QStringLiteral("cam"), {QStringLiteral("cam_mask")}}};
        const QString sliceInputs = QStringLiteral(
            "smptebars=s=64x36:r=30:d=600,format=rgba[cam];color=c=red:s=192x108:r=0.05:d=600,"
            "format=rgb24,settb=expr=1/1000000000[cam_mask];");
        const QString stage = VideoMediaExport::filterGraph(
            QStringLiteral("in"), QStringLiteral("out"), std::vector{moving},
            {{moving.id, QStringLiteral("cam")}}, 192, 108, 0, longPiece, {}, stamps, std::nullopt,
            sources);
        const QString script = timing.path(QStringLiteral("graph.txt"));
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
                    ffmpeg.start(timing.ffmpeg(),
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

        std::vector<double> revealedWall, revealedCpu, insetWall, insetCpu, revealedPeak, insetPeak;
        for (int run = 0; run < runs; ++run) {
            bench::CpuSample a;
            bench::CpuSample b;
            revealedPeak.push_back(peakMiBOf([&] { a = exported(revealed); }));
            insetPeak.push_back(peakMiBOf([&] { b = exported(inset); }));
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
        std::printf("  peak memory (this process and ffmpeg): revealed %.0f MiB, inset only %.0f "
                    "MiB; ratio %.2f (target <= 1.5)\n",
                    bench::median(revealedPeak), bench::median(insetPeak),
                    bench::median(revealedPeak) / bench::median(insetPeak));
        std::fflush(stdout);

        // The peak with one reveal and with twelve: it must not grow with their number.
        for (const int count : {1, 12}) {
            VideoMediaOverlay many = inset;
            std::vector<WebcamReveal> list;
            for (int k = 0; k < count; ++k) {
                const double from = 2 + k * (seconds - 4) / count;
                list.push_back(reveal(
                    from, from + 2,
                    k % 2 ? WebcamPresentation::fullFrame : WebcamPresentation::expanded, 0.5));
            }
            many.webcamReveals = list;
            bench::CpuSample sample;
            const double peak = peakMiBOf([&] { sample = exported(many); });
            std::printf("  %2d reveals of 2 s: %.2f s wall, peak %.0f MiB\n", count, sample.wall,
                        peak);
            std::fflush(stdout);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "WebcamRevealExportBench: %s\n", error.what());
        return 1;
    }
    return 0;
}
