// The audio engine's analyses of one hour of sound.
//
// Level analysis of one hour of 48 kHz stereo AAC (a 1 kHz tone that is loud for 2 s and quiet
// for 2 s), against ffmpeg decoding the same file the way the analysis needs it:
//   ourLevelAnalysis   VideoAudioMixService::rms over the whole hour, on a fresh cache folder
//                      and a file the memory cache has not seen: ffprobe's run, ffmpeg decoding
//                      to 16 kHz stereo float into the hidden work file, the 180,000 windows
//                      read back and measured, the JSON cache file written, the work file removed
//   ffmpegDecodeFloor  `ffmpeg -i F -vn -ac 2 -ar 16000 -f null -`: the same decoding and
//                      resampling, nothing written (the least any analysis through ffmpeg costs)
// Both are whole runs including process starts. The report gives the ratio (target ≤ 1.3).
//
// Ducking one hour of 48 kHz stereo float CAF on one thread:
//   ourDucking         VideoAudioMixService::duck of the hour under a clip's side-chain
//                      envelope (speech-like key: loud 2 s, quiet 2 s): reading the raw file,
//                      one gain per frame, writing the ducked CAF, in 32,768-frame blocks
// The report gives its real-time factor (target ≥ 100×). Run it on two cores as well:
// `taskset -c 0,1 build/AudioAnalysisBench`.

#include "BenchFfmpeg.h"
#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioMixService.h"
#include "audio/VideoAudioRMS.h"
#include "platform/TemporaryFolder.h"
#include "tools/ToolLocator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>

using namespace morvane;

namespace {

constexpr double hour = 3600;

QString folderPath;
QString aacFile;
QString rawFile;
MediaTools tools;
int analysisRun = 0;
double analysisSeconds = 0;
double floorSeconds = 0;
double fastestDucking = std::numeric_limits<double>::infinity();

// Runs `task` to its end on this thread's event loop; false when it failed.
bool finish(QCoro::Task<> task, benchmark::State& state) {
    std::exception_ptr failure;
    QCoro::waitFor([&]() -> QCoro::Task<> {
        try {
            co_await std::move(task);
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

void ourLevelAnalysis(benchmark::State& state) {
    for (auto _ : state) {
        // A new cache folder and a new name of the file: nothing is found in either cache.
        const QString cache =
            QDir(folderPath).filePath(QStringLiteral("cache-%1").arg(++analysisRun));
        const QString file =
            QDir(folderPath).filePath(QStringLiteral("hour-%1.m4a").arg(analysisRun));
        QFile::link(aacFile, file);
        QElapsedTimer clock;
        clock.start();
        const bool done = finish(
            [&]() -> QCoro::Task<> {
                const VideoAudioRMS curve =
                    co_await VideoAudioMixService::rms(file, 0, hour, *tools.ffmpeg, *tools.ffprobe,
                                                       cache, {}, CancellationToken::create());
                benchmark::DoNotOptimize(curve.levels.data());
            }(),
            state);
        if (!done)
            return;
        analysisSeconds = double(clock.nsecsElapsed()) / 1e9;
    }
}
BENCHMARK(ourLevelAnalysis)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void ffmpegDecodeFloor(benchmark::State& state) {
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        if (!bench::runFfmpeg(
                {"-i", aacFile, "-vn", "-ac", "2", "-ar", "16000", "-f", "null", "-"})) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        floorSeconds = double(clock.nsecsElapsed()) / 1e9;
    }
}
BENCHMARK(ffmpegDecodeFloor)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

VideoAudioRMS keyCurve() {
    VideoAudioRMS rms{0.02, hour, std::vector<float>(180'000)};
    for (std::size_t i = 0; i < rms.levels.size(); ++i)
        rms.levels[i] = std::fmod(double(i) * 0.02, 4.0) < 2.0 ? 0.354f : 0.000354f;
    return rms;
}

void ourDucking(benchmark::State& state) {
    VideoAudioClip clip;
    clip.id = QUuid::createUuid();
    clip.name = QStringLiteral("Музыка");
    clip.sourcePath = rawFile;
    clip.sourceDuration = hour;
    clip.end = hour;
    clip.ducking.enabled = true;
    const QString output = QDir(folderPath).filePath(QStringLiteral("ducked.caf"));
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        if (!finish(VideoAudioMixService::duck(rawFile, output, clip, keyCurve(), {}, std::nullopt,
                                               {}, CancellationToken::create()),
                    state))
            return;
        fastestDucking = std::min(fastestDucking, double(clock.nsecsElapsed()) / 1e9);
        QFile::remove(output);
    }
    state.counters["realTime"] =
        benchmark::Counter(hour * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ourDucking)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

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
    aacFile = folder.filePath(QStringLiteral("hour.m4a"));
    rawFile = folder.filePath(QStringLiteral("raw.caf"));
    const QString tone =
        QStringLiteral("aevalsrc='if(lt(mod(t,4),2),0.5,0.0005)*sin(2*PI*1000*t)|"
                       "if(lt(mod(t,4),2),0.5,0.0005)*sin(2*PI*1000*t)':s=48000:d=3600");
    if (!bench::runFfmpeg({"-f", "lavfi", "-i", tone, "-c:a", "aac", "-b:a", "128k", aacFile}) ||
        !bench::runFfmpeg({"-i", aacFile, "-c:a", "pcm_f32le", "-ar", "48000", rawFile})) {
        std::fprintf(stderr, "ffmpeg could not record the hour\n");
        return 1;
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (analysisSeconds > 0 && floorSeconds > 0)
        std::printf("\nOne hour of 48 kHz stereo AAC:\n"
                    "  our level analysis, whole: %.2f s\n"
                    "  ffmpeg decoding to 16 kHz stereo, nothing written: %.2f s\n"
                    "  ratio ours / floor: %.2f (target at most 1.3)\n",
                    analysisSeconds, floorSeconds, analysisSeconds / floorSeconds);
    if (std::isfinite(fastestDucking))
        std::printf("One hour of 48 kHz stereo float CAF ducked, file to file: %.2f s, %.0f× real "
                    "time (target at least 100×)\n",
                    fastestDucking, hour / fastestDucking);
    return 0;
}
