// Exporting one fragment of a file with no effects, as the editor does it against the one ffmpeg
// command a user would type for the same cut:
// - lossless: ours is the whole export (the source's start read from its packet index, the stream
//   copy, the written length measured and the first picture compared, the publication); ffmpeg's
//   is `ffmpeg -ss S -i F -t D -map 0 -c copy OUT`. Timed on the wall clock; target ours at most
//   1.1× ffmpeg's.
// - precise: ours is the whole export (the source's start read from its packet index, a libx264
//   "fast" CRF 18 / AAC encode that logs its frames' packet positions, the written length
//   measured and the first frame matched); ffmpeg's is the same encode typed by hand, which
//   writes the same frames (a test compares them). Timed in CPU seconds of this process and its
//   children, which a loaded machine distorts less; target at most 1.03×. The part of ours spent
//   outside ffmpeg is printed beside it.
// Sources: testsrc2 at 30 fps with a 1 kHz tone, H.264 with a key frame every 10 s (long GOPs),
// AAC, 60 s at 1080p and 20 s at 2160p; MP4, and the 1080p file copied into Matroska. The
// precise cuts start 5 s (1080p) and 2 s (2160p) after a key frame. Eleven runs of each side
// for a lossless cut (a quarter of a second each, which a busy machine's noise of a few tens of
// milliseconds would otherwise flip), five for a precise one, alternating, medians; each run writes
// a new file (the last run's outputs are removed before the clock starts). Run it on two cores:
// `taskset -c 0,1 build/FragmentExportBench`, with "lossless" or "precise" to run only those cuts.

#include "BenchFfmpeg.h"
#include "BenchTask.h"
#include "editor/assembly/StandardExportStages.h"
#include "platform/CancellationToken.h"
#include "platform/TemporaryFolder.h"
#include "render/FragmentExporter.h"
#include "tools/FFmpegExporter.h"
#include "tools/ToolLocator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QThread>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <sys/resource.h>
#include <vector>

using namespace morvane;

namespace {

double load() {
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    return loadavg.open(QIODevice::ReadOnly) ? loadavg.readAll().split(' ').value(0).toDouble() : 0;
}

// The wall time, and the CPU time of this process and of its children (the ffmpeg runs).
struct Sample {
    double wall = 0;
    double cpu = 0;
    double own = 0;
};

template <class Work> Sample measure(Work work) {
    QElapsedTimer clock;
    const double own = bench::cpuSeconds(RUSAGE_SELF);
    const double children = bench::cpuSeconds(RUSAGE_CHILDREN);
    clock.start();
    work();
    const double ownAfter = bench::cpuSeconds(RUSAGE_SELF) - own;
    return {double(clock.nsecsElapsed()) / 1e9,
            ownAfter + bench::cpuSeconds(RUSAGE_CHILDREN) - children, ownAfter};
}

void compare(const QString& name, const QString& source, const QString& folder, double start,
             double duration, ExportMode mode, const MediaTools& tools) {
    const QString extension = QFileInfo(source).suffix();
    const QString ours = QDir(folder).filePath(QStringLiteral("ours.") + extension);
    const QString theirs = QDir(folder).filePath(QStringLiteral("ffmpeg.") + extension);
    QStringList arguments{"-ss", FFmpegExporter::number(start), "-i", source,
                          "-t",  QString::number(duration)};
    if (mode == ExportMode::lossless)
        arguments << "-map"
                  << "0"
                  << "-c"
                  << "copy" << theirs;
    else
        arguments << "-map"
                  << "0:0"
                  << "-map"
                  << "0:a?"
                  << "-c:v"
                  << "libx264"
                  << "-preset"
                  << "fast"
                  << "-crf"
                  << "18"
                  << "-pix_fmt"
                  << "yuv420p"
                  << "-c:a"
                  << "aac"
                  << "-b:a"
                  << "192k"
                  << "-movflags"
                  << "+faststart" << theirs;
    std::vector<double> oursWall, oursCpu, oursOwn, theirsWall, theirsCpu;
    const double loadBefore = load();
    const int runs = mode == ExportMode::lossless ? 11 : 5;
    for (int run = 0; run < runs; ++run) {
        // Removing a replaced file (on ext4 the costliest step of replacing it) is no part of
        // either side.
        QFile::remove(ours);
        QFile::remove(theirs);
        const Sample a = measure([&] {
            FragmentExportRequest request;
            request.stages = standardExportStages();
            request.executable = *tools.ffmpeg;
            request.input = source;
            request.output = ours;
            request.startTime = start;
            request.duration = duration;
            request.mode = mode;
            request.audioStreamIndex = 1;
            bench::complete([&request] {
                return FragmentExporter::exportFragment(request, CancellationToken::create());
            });
        });
        const Sample b = measure([&] {
            if (!bench::runFfmpeg(arguments))
                throw std::runtime_error("the bare ffmpeg command failed");
        });
        oursWall.push_back(a.wall);
        oursCpu.push_back(a.cpu);
        oursOwn.push_back(a.own);
        theirsWall.push_back(b.wall);
        theirsCpu.push_back(b.cpu);
    }
    const double ow = bench::median(oursWall), tw = bench::median(theirsWall);
    const double oc = bench::median(oursCpu), tc = bench::median(theirsCpu);
    std::printf("%s, %s %.0f s from %.0f s, %d cores: ours %.3f s wall / %.3f s CPU (%.3f s of "
                "it outside ffmpeg), ffmpeg %.3f s wall / %.3f s CPU; ratio %.3f wall, %.3f CPU "
                "(target %s), load %.1f-%.1f\n",
                name.toUtf8().constData(), mode == ExportMode::lossless ? "lossless" : "precise",
                duration, start, QThread::idealThreadCount(), ow, oc, bench::median(oursOwn), tw,
                tc, ow / tw, oc / tc, mode == ExportMode::lossless ? "wall <= 1.1" : "CPU <= 1.03",
                loadBefore, load());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
    const QString hd = folder.filePath(QStringLiteral("1080p.mp4"));
    const QString hdMkv = folder.filePath(QStringLiteral("1080p.mkv"));
    const QString uhd = folder.filePath(QStringLiteral("2160p.mp4"));
    if (!bench::makeLongGopClip(QStringLiteral("1920x1080"), 60, hd) ||
        !bench::makeLongGopClip(QStringLiteral("3840x2160"), 20, uhd) ||
        !bench::runFfmpeg({"-i", hd, "-map", "0", "-c", "copy", hdMkv})) {
        std::fprintf(stderr, "ffmpeg could not make the test files\n");
        return 1;
    }
    for (const QString& file : {hd, hdMkv, uhd})
        bench::warm(file);
    const MediaTools tools = ToolLocator::locateMediaTools();
    if (!tools.isComplete()) {
        std::fprintf(stderr, "ffmpeg or ffprobe was not found\n");
        return 1;
    }
    // "lossless" or "precise" as the first argument runs only those cuts.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const bool lossless = only != u"precise";
    const bool precise = only != u"lossless";
    try {
        if (lossless) {
            compare(QStringLiteral("1080p MP4"), hd, folder.path(), 20, 20, ExportMode::lossless,
                    tools);
            compare(QStringLiteral("1080p MP4"), hd, folder.path(), 0, 60, ExportMode::lossless,
                    tools);
            // Matroska moves the whole file by the sound's priming: its key frames lie 21 ms late.
            compare(QStringLiteral("1080p Matroska"), hdMkv, folder.path(), 20.021, 20,
                    ExportMode::lossless, tools);
            compare(QStringLiteral("2160p MP4"), uhd, folder.path(), 10, 10, ExportMode::lossless,
                    tools);
        }
        if (precise) {
            compare(QStringLiteral("1080p MP4"), hd, folder.path(), 25, 10, ExportMode::precise,
                    tools);
            compare(QStringLiteral("2160p MP4"), uhd, folder.path(), 12, 4, ExportMode::precise,
                    tools);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
