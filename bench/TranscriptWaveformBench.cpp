// The waveform behind hand-marking in the transcript editor, end to end, against ffmpeg decoding
// the same stretch of sound.
//
// The sources are 90 s of testsrc2 with a 1 kHz tone, H.264 (ultrafast, a key frame every 10 s)
// with AAC 48 kHz, at 1080p and at 4K. The window is 30 s from 40 s on:
//   ours1080p          TranscriptWaveformService::analyze of the identity timeline: the source's
//                      identity, the work folder, the edited track's sound rendered by ffmpeg
//                      (with its ffprobe of the channel count) into a CAF of 48 kHz float
//                      stereo, read in 8,192-frame chunks and binned at 1 ms (30,000 bins), the
//                      identity again and the folder removed
//   oursEdited1080p    the same window of a track with 20…25 s and 50…52 s cut out, so that the
//                      window plays two pieces (two inputs of one ffmpeg run)
//   ours4K             the identity window of the 4K source
//   ffmpeg1080p, ffmpeg4K   `ffmpeg -v error -ss 40 -t 30 -i F -vn -f null -`: the process
//                      start, opening the file, seeking, decoding 30 s of AAC
// Each is the median of 5 runs with the page cache warm. The report gives each ratio to ffmpeg
// (target ≤ 1.5). Run it on two cores as well: `taskset -c 0,1 build/TranscriptWaveformBench`.

#include "BenchFfmpeg.h"
#include "BenchRuns.h"
#include "platform/CancellationToken.h"
#include "platform/TemporaryFolder.h"
#include "timeline/BaseTimelineEdit.h"
#include "tools/SourceIdentity.h"
#include "tools/ToolLocator.h"
#include "transcript/editing/TranscriptWaveformService.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace morvane;

namespace {

constexpr int sourceSeconds = 90;
const BaseTimelineRange window{40, 70};

QString file1080p;
QString file4K;
bench::Runs runs;

// QCoro::waitFor never returns for a task that throws: the failure is caught inside.
QCoro::Task<bool> analysed(TranscriptWaveformContext context) {
    try {
        QCoro::Task<VideoAudioWaveform> analysis = TranscriptWaveformService::analyze(
            context, ToolLocator::locateMediaTools(), CancellationToken::create());
        const VideoAudioWaveform waveform = co_await std::move(analysis);
        co_return waveform.bins.size() == 30000;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        co_return false;
    }
}

bool ours(const QString& file, const BaseTimeline& timeline) {
    return QCoro::waitFor(
        analysed({file, TrackingReprojection::sourceIdentity(file), timeline, 1, window}));
}

bool theirs(const QString& file) {
    return bench::runFfmpeg({"-ss", "40", "-t", "30", "-i", file, "-vn", "-f", "null", "-"});
}

BaseTimeline edited() {
    const BaseTimeline identity = BaseTimeline::identity(sourceSeconds);
    return identity.removing(50, 52)->after.removing(20, 25)->after;
}

void ours1080p(benchmark::State& state) {
    runs.time(state, "ours1080p",
              [] { return ours(file1080p, BaseTimeline::identity(sourceSeconds)); });
}
void oursEdited1080p(benchmark::State& state) {
    runs.time(state, "oursEdited1080p", [] { return ours(file1080p, edited()); });
}
void ffmpeg1080p(benchmark::State& state) {
    runs.time(state, "ffmpeg1080p", [] { return theirs(file1080p); });
}
void ours4K(benchmark::State& state) {
    runs.time(state, "ours4K", [] { return ours(file4K, BaseTimeline::identity(sourceSeconds)); });
}
void ffmpeg4K(benchmark::State& state) {
    runs.time(state, "ffmpeg4K", [] { return theirs(file4K); });
}
BENCHMARK(ours1080p)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(oursEdited1080p)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(ffmpeg1080p)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(ours4K)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(ffmpeg4K)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
    file1080p = folder.filePath(QStringLiteral("1080p.mp4"));
    file4K = folder.filePath(QStringLiteral("4k.mp4"));
    if (!bench::makeLongGopClip(QStringLiteral("1920x1080"), sourceSeconds, file1080p) ||
        !bench::makeLongGopClip(QStringLiteral("3840x2160"), sourceSeconds, file4K)) {
        std::fprintf(stderr, "ffmpeg could not record the sources\n");
        return 1;
    }
    bench::warm(file1080p);
    bench::warm(file4K);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nA 30 s window at 1 ms a bin, median of 5, page cache warm:\n");
    runs.printRatio("ours1080p", "ffmpeg1080p", "  1080p, identity track", " (target ≤ 1.5)", true);
    runs.printRatio("oursEdited1080p", "ffmpeg1080p", "  1080p, two pieces of an edited track",
                    " (target ≤ 1.5)", true);
    runs.printRatio("ours4K", "ffmpeg4K", "  4K, identity track", " (target ≤ 1.5)", true);
    return 0;
}
