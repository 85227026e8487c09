// The first zoomed-in detail of the main track's waveform, against ffmpeg decoding the same
// stretch of sound.
//
// The file is the hour of the overview benchmark (a 60 s clip of 640 × 360 H.264 with AAC
// 48 kHz stereo, looped 60 times by stream copy). The strip shows a window of the identity
// timeline on 1,000 device columns, with the tile store empty (a new one for every run):
//   ourDetail4s        PrimaryTimelineWaveformSpans::load of 30:00…30:04 (128 frames a bin: the
//                      window is four tiles of 5.46 s around the visible part): the request's
//                      file identities before and after, the spans, opening the file once (its
//                      header with the whole sample index, and its stream information), and
//                      for each tile seeking, decoding 0.25 s before the tile and the tile
//                      itself (sound only) to 48 kHz float stereo, binning, and the file's
//                      identity again
//   ffmpegDecode4s     `ffmpeg -v error -ss 1800 -t 4 -i F -vn -f null -`: the process start,
//                      opening the file, seeking, decoding 4 s of AAC
//   ourDetail64s, ffmpegDecode64s   the same for the widest detail, 64 s from 30:00 on 4,096
//                      columns (512 frames a bin: six tiles of 21.8 s), against 64 s of
//                      ffmpeg (no target)
// Each is the median of 5 runs with the page cache warm. The report gives the ratios (target
// for 4 s: at most 1.5 and at most 150 ms) and the tiles that a second load of the 4 s window
// shifted by 1 s reads with the tiles of the first kept (target: none). Run it on two cores as
// well: `taskset -c 0,1 build/WaveformDetailBench`.

#include "BenchFfmpeg.h"
#include "BenchRuns.h"
#include "platform/CancellationToken.h"
#include "platform/TemporaryFolder.h"
#include "waveform/editing/PrimaryTimelineWaveformSpans.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

using namespace morvane;

namespace {

constexpr double hour = 3600;

QString hourFile;
bench::Runs runs;

PrimaryTimelineWaveformRequest request() {
    return PrimaryTimelineWaveformRequest(hourFile, BaseTimeline::identity(hour), 0, hour, {},
                                          false,
                                          PrimaryTimelineWaveformRequest::NativeBase{hourFile, 0},
                                          std::nullopt, std::nullopt, std::nullopt);
}

// QCoro::waitFor never returns for a task that throws: the failure is caught inside.
QCoro::Task<bool> detailOf(TimelineWaveformDetail::Window window, TimelineWaveformTiles& tiles) {
    try {
        QCoro::Task<TimelineWaveformDetail> loading = PrimaryTimelineWaveformSpans::load(
            request(), window, CancellationToken::create(), tiles);
        const TimelineWaveformDetail detail = co_await std::move(loading);
        benchmark::DoNotOptimize(detail.parts.data());
        co_return !detail.parts.empty();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        co_return false;
    }
}

// Reads from a new, empty tile store, counting the tiles it reads.
struct CountedTiles {
    std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);
    TimelineWaveformTiles tiles{[reads = reads](const TimelineWaveformTiles::Key& key,
                                                double duration,
                                                TimelineWaveformTiles::OpenedFiles& files,
                                                const CancellationTokenPtr& token) {
        ++*reads;
        return TimelineWaveformTiles::readFile(key, duration, files, token);
    }};
};

bool coldDetail(double start, double length, int columns) {
    const auto window =
        TimelineWaveformDetail::Window::visible(start, start + length, hour, columns);
    CountedTiles store;
    return window && QCoro::waitFor(detailOf(*window, store.tiles));
}

void ourDetail4s(benchmark::State& state) {
    runs.time(state, "ourDetail4s", [] { return coldDetail(1800, 4, 1000); });
}
void ffmpegDecode4s(benchmark::State& state) {
    runs.time(state, "ffmpegDecode4s", [] {
        return bench::runFfmpeg(
            {"-ss", "1800", "-t", "4", "-i", hourFile, "-vn", "-f", "null", "-"});
    });
}
void ourDetail64s(benchmark::State& state) {
    runs.time(state, "ourDetail64s", [] { return coldDetail(1800, 64, 4096); });
}
void ffmpegDecode64s(benchmark::State& state) {
    runs.time(state, "ffmpegDecode64s", [] {
        return bench::runFfmpeg(
            {"-ss", "1800", "-t", "64", "-i", hourFile, "-vn", "-f", "null", "-"});
    });
}
BENCHMARK(ourDetail4s)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(ffmpegDecode4s)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(ourDetail64s)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(ffmpegDecode64s)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The tiles a second load reads when the visible 4 s move by one second.
int tilesReadAfterAScroll() {
    CountedTiles store;
    const auto first = TimelineWaveformDetail::Window::visible(1800, 1804, hour, 1000);
    const auto shifted = TimelineWaveformDetail::Window::visible(1801, 1805, hour, 1000);
    if (!first || !shifted || !QCoro::waitFor(detailOf(*first, store.tiles)))
        return -1;
    const int before = *store.reads;
    if (!QCoro::waitFor(detailOf(*shifted, store.tiles)))
        return -1;
    return *store.reads - before;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
    hourFile = folder.filePath(QStringLiteral("hour-48k.mp4"));
    if (!bench::makeLoopedHour(folder.filePath(QStringLiteral("clip.mp4")), 48000, hourFile)) {
        std::fprintf(stderr, "ffmpeg could not record the hour\n");
        return 1;
    }
    bench::warm(hourFile);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nThe middle of one hour, median of 5, page cache warm, tile store empty:\n");
    runs.printRatio("ourDetail4s", "ffmpegDecode4s", "  first detail of 4 s on 1,000 columns",
                    " (target ≤ 1.5 and ≤ 150 ms)", true);
    runs.printRatio("ourDetail64s", "ffmpegDecode64s", "  first detail of 64 s on 4,096 columns",
                    "", true);
    std::printf("  tiles read by a second load of the 4 s window shifted by 1 s: %d (target 0)\n",
                tilesReadAfterAScroll());
    return 0;
}
