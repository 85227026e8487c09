// The retimed material of a fragment with speed effects.
//
//   compositionBuild  a composition track of 131,072 pieces (the most one retimed preparation
//                     may hold) built as the speed composition builds it: each piece appended at
//                     the track's end, then time-scaled to its output length (target ≤ 0.5 s)
//   segmentLookup     10^6 look-ups of the piece at a random time of that track, as the player
//                     and the readers make them (target ≤ 2 µs each)
//   coldPreparation   VideoSpeedPreparation::prepare of a 10-minute 1920 × 1080 fragment with
//                     eight effects (2× to 4× and 0.5×, 2 s smooth ramps) and two added
//                     2-minute MP3 clips (one ducked under the source's sound) on an empty speed
//                     cache and a source name no memory cache has seen: the main track opened,
//                     the probes, the source's sound decoded to 48 kHz float, its level curve,
//                     the clips decoded and ducked (the source's two decodings and the clips'
//                     run side by side), the retimed composition and its ramps
//   ffmpegFloor       `ffmpeg -i SOURCE -map 0:a -f null -` plus `ffmpeg -i CLIP -f null -` for
//                     each clip: decoding every sound once, process starts included (the least
//                     any preparation through ffmpeg costs); the report gives cold / floor
//                     (target ≤ 1.5×)
//   warmPreparation   the same preparation again with every file in the cache: identities,
//                     keys, one size query per file, the retimed composition (target ≤ 0.3 s)
// Run pinned: taskset -c 0,1 build/SpeedPreparationBench for two cores.

#include "BenchFfmpeg.h"
#include "platform/TemporaryFolder.h"
#include "platform/av/Composition.h"
#include "platform/av/MediaTime.h"
#include "speed/render/VideoSpeedPreparation.h"
#include "tools/ToolLocator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <random>

using namespace morvane;

namespace {

constexpr std::int64_t pieceCount = 131'072;
constexpr int lookups = 1'000'000;

QString folderPath;
QString sourceFile;
std::vector<QString> clipFiles;
MediaTools tools;
double buildSeconds = std::numeric_limits<double>::infinity();
double lookupNanoseconds = std::numeric_limits<double>::infinity();
double coldSeconds = std::numeric_limits<double>::infinity();
double floorSeconds = std::numeric_limits<double>::infinity();
double warmSeconds = std::numeric_limits<double>::infinity();

// Pieces of 1/120 s of source each played in between 1/240 and 1/60 s.
av::Composition retimedTrack() {
    av::Composition composition;
    composition.addTrack(av::MediaType::video, 1);
    const std::int64_t source = av::MediaTime::ticksPerSecond / 120;
    std::int64_t output = 0;
    for (std::int64_t i = 0; i < pieceCount; ++i) {
        const std::int64_t length = source / 2 + (i % 7) * source / 4;
        composition.insertTimeRange(1, QStringLiteral("/media/source.mp4"), 1, {i * source, source},
                                    output);
        composition.scaleTimeRange(1, {output, source}, length);
        output += length;
    }
    return composition;
}

void compositionBuild(benchmark::State& state) {
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const av::Composition composition = retimedTrack();
        benchmark::DoNotOptimize(composition.duration());
        buildSeconds = std::min(buildSeconds, double(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(compositionBuild)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void segmentLookup(benchmark::State& state) {
    const av::Composition composition = retimedTrack();
    std::mt19937_64 random(131'072);
    std::uniform_int_distribution<std::int64_t> time(0, composition.duration() - 1);
    std::vector<std::int64_t> times(lookups);
    for (std::int64_t& t : times)
        t = time(random);
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        std::int64_t found = 0;
        for (const std::int64_t t : times)
            found += composition.segmentAt(1, t) != nullptr;
        benchmark::DoNotOptimize(found);
        lookupNanoseconds = std::min(lookupNanoseconds, double(clock.nsecsElapsed()) / lookups);
    }
}
BENCHMARK(segmentLookup)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

VideoSpeedEffect effect(double start, double rate) {
    VideoSpeedEffect e;
    e.start = start;
    e.end = start + 40;
    e.rate = rate;
    e.rampIn = e.rampOut = 2;
    e.entryCurve = e.exitCurve = VideoSpeedCurve::smooth;
    return e;
}

VideoSpeedPreparation::Request request(const QString& source) {
    ClipSegment clip;
    clip.name = QStringLiteral("Десять минут");
    clip.end = 600;
    const double rates[] = {2, 4, 0.5, 3, 2, 0.5, 4, 2};
    for (int i = 0; i < 8; ++i)
        clip.speedEffects.push_back(effect(20 + 70 * i, rates[i]));
    for (std::size_t i = 0; i < clipFiles.size(); ++i) {
        VideoAudioClip music;
        music.id = QUuid::createUuid();
        music.name = QStringLiteral("Музыка %1").arg(i + 1);
        music.sourcePath = clipFiles[i];
        music.sourceDuration = 120;
        music.start = 100 + 250 * double(i);
        music.end = music.start + 120;
        music.ducking.enabled = i == 0;
        clip.audioClips.push_back(music);
    }
    return VideoSpeedPreparation::Request::make(QUrl::fromLocalFile(source), std::nullopt,
                                                std::nullopt, 600, 1, 1920, 1080, clip);
}

bool prepare(const VideoSpeedPreparation::Request& made, benchmark::State& state) {
    std::exception_ptr failure;
    QCoro::waitFor([&]() -> QCoro::Task<> {
        try {
            const VideoSpeedPreparation::Prepared prepared =
                co_await VideoSpeedPreparation::prepare(made, *tools.ffmpeg, *tools.ffprobe, {}, {},
                                                        CancellationToken::create());
            benchmark::DoNotOptimize(prepared.media.duration);
        } catch (...) {
            failure = std::current_exception();
        }
    }());
    if (!failure)
        return true;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
    return false;
}

int coldRun = 0;
std::optional<VideoSpeedPreparation::Request> lastRequest;

void coldPreparation(benchmark::State& state) {
    for (auto _ : state) {
        // An empty cache and a copy of the source under a new name.
        state.PauseTiming();
        QDir(VideoSpeedPreparation::audioCache()).removeRecursively();
        const QString source =
            QDir(folderPath).filePath(QStringLiteral("source-%1.mp4").arg(++coldRun));
        QFile::copy(sourceFile, source);
        bench::warm(source);
        lastRequest = request(source);
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        if (!prepare(*lastRequest, state))
            return;
        coldSeconds = std::min(coldSeconds, double(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(coldPreparation)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

void warmPreparation(benchmark::State& state) {
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        if (!lastRequest || !prepare(*lastRequest, state))
            return;
        warmSeconds = std::min(warmSeconds, double(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(warmPreparation)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void ffmpegFloor(benchmark::State& state) {
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        bool ran = bench::runFfmpeg({"-i", sourceFile, "-map", "0:a", "-f", "null", "-"});
        for (const QString& clip : clipFiles)
            ran = ran && bench::runFfmpeg({"-i", clip, "-f", "null", "-"});
        if (!ran) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        floorSeconds = std::min(floorSeconds, double(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(ffmpegFloor)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    tools = ToolLocator::locateMediaTools();
    if (!tools.ffmpeg || !tools.ffprobe) {
        std::fprintf(stderr, "ffmpeg and ffprobe are needed\n");
        return 1;
    }
    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
    folderPath = folder.path();
    sourceFile = folder.filePath(QStringLiteral("ten-minutes.mp4"));
    if (!bench::makeTenMinutes1080p(folder.filePath(QStringLiteral("minute.mp4")), sourceFile)) {
        std::fprintf(stderr, "ffmpeg could not record the source\n");
        return 1;
    }
    for (int i = 0; i < 2; ++i) {
        clipFiles.push_back(folder.filePath(QStringLiteral("music-%1.mp3").arg(i + 1)));
        const QString tone =
            QStringLiteral("sine=frequency=%1:sample_rate=44100:duration=120").arg(440 + 220 * i);
        if (!bench::runFfmpeg({"-f", "lavfi", "-i", tone, "-ac", "2", "-c:a", "libmp3lame", "-b:a",
                               "192k", clipFiles.back()})) {
            std::fprintf(stderr, "ffmpeg could not record the clips\n");
            return 1;
        }
    }
    bench::warm(sourceFile);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n131,072 pieces: built in %.3f s, %.3f µs a look-up\n", buildSeconds,
                lookupNanoseconds / 1000);
    if (std::isfinite(coldSeconds) && std::isfinite(floorSeconds))
        std::printf("10-minute 1080p fragment, eight effects, two clips:\n"
                    "  cold preparation: %.2f s\n"
                    "  ffmpeg decoding every sound once: %.2f s\n"
                    "  ratio: %.2f (target ≤ 1.5)\n"
                    "  warm preparation: %.3f s (target ≤ 0.3)\n",
                    coldSeconds, floorSeconds, coldSeconds / floorSeconds, warmSeconds);
    return 0;
}
