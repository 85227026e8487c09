// The smart scene analysis of a whole stretch against the ffmpeg program decoding it.
// Run it on all cores and on two: `build/SmartSceneBench` and
// `taskset -c 0,1 build/SmartSceneBench` (the analysis sizes its pool to the cores it may use;
// the decoders of both sides use them all).
// ours = SmartSceneAnalyzer::analyze over the whole file with the observers of the editor
//        (VideoSceneObserver on OpenCV: the frames of up to 1,200 sample times read forward at
//        640 pixels, people, faces, rectangles, signature and baked camera found on each, every
//        frame between them decoded too and made into a 160 × 90 thumbnail for the frame jumps,
//        cuts refined by exact frames; the reading thread only decodes, the pictures are
//        converted and described on the pool, whose threads give way to it, and OpenCV runs each
//        call on the pool thread that makes it, one pool thread per core), subjects "tracked" by
//        a scripted tracker that returns at once, so that tracking, which has its own measures,
//        is left out;
// ffmpeg = `ffmpeg -i FILE -vf fps=2 -f null -`: decoding the same stretch and keeping two
//        frames a second, no analysis.
// Beside ours, the processor time of the analysis and the cores it kept busy on average (processor
// time ÷ wall time): well under the thread count means the pool waits for frames or the analysis
// waits on one thread.
// Cases: ten minutes of 1080p30 H.264 with key frames every 10 s (1,199 samples), and one
// minute of 2160p30 with key frames every 10 s (120 samples; 4K frames and long groups of
// pictures). Target: ours ÷ ffmpeg ≤ 3 on 8 cores; the 2-core figure is reported beside it.

#include "BenchFfmpeg.h"
#include "platform/TemporaryFolder.h"
#include "support/SceneEvaluation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

#include <sys/resource.h>

using namespace morvane;

namespace {

double seconds(const QElapsedTimer& clock) {
    return double(clock.nsecsElapsed()) / 1e9;
}

// The processor time of this process so far (all its threads, user and system).
double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void measure(const char* name, const QString& file, int width, int height, double length) {
    const int threads = QThread::idealThreadCount();
    const SmartSceneAnalyzer analyzer = evaluation::stillSubjectsAnalyzer(threads);
    SmartSceneAnalyzer::Request request;
    request.url = file;
    request.start = 0;
    request.end = length;
    request.initial = SmartLayout::make({SmartPanel{}});
    request.sourceWidth = width;
    request.sourceHeight = height;
    bench::warm(file);

    QElapsedTimer clock;
    clock.start();
    const double processorBefore = processorSeconds();
    const SmartLayout result = analyzer.analyze(request, {}, {});
    const double ours = seconds(clock);
    const double processor = processorSeconds() - processorBefore;
    clock.restart();
    const bool ran = bench::runFfmpeg({"-i", file, "-vf", "fps=2", "-f", "null", "-"});
    const double theirs = seconds(clock);
    std::printf("%s on %d threads: ours %.1f s (%zu samples, %zu scenes; processor %.1f s, "
                "%.1f cores busy on average), ffmpeg %.1f s%s, ratio %.2f (target <= 3 on 8 "
                "cores)\n",
                name, threads, ours, SmartSceneAnalyzer::sampleTimes(0, length, 30).size(),
                result.scenes ? result.scenes->size() : 0, processor, processor / ours, theirs,
                ran ? "" : " (FAILED)", ours / theirs);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
    const QString hd = folder.filePath(QStringLiteral("1080p-10min.mp4"));
    const QString uhd = folder.filePath(QStringLiteral("2160p-60s.mp4"));
    if (!bench::makeTenMinutes1080p(folder.filePath(QStringLiteral("1080p-1min.mp4")), hd) ||
        !bench::makeLongGopClip(QStringLiteral("3840x2160"), 60, uhd)) {
        std::fprintf(stderr, "ffmpeg could not make the test files\n");
        return 1;
    }
    measure("1080p30, key frames every 10 s, 10 min", hd, 1920, 1080, 600);
    measure("2160p30, key frames every 10 s, 60 s", uhd, 3840, 2160, 60);
    return 0;
}
