// Preparation of added clips through the added-audio cache.
//
// Eight one-minute clips cut from one 10-minute MP3 (44.1 kHz stereo, 192 kb/s, a tone whose
// level changes every 2 s), each ducked under the MP3's own sound as side chain (the
// "video's own sound" is the same file), on a 10-minute timeline:
//   coldPreparation    VideoAudioMixService::prepare on an empty cache folder and a file name
//                      that no memory cache has seen: ffprobe's run, the 16 kHz level analysis
//                      of the side chain (ffmpeg), the whole stream decoded once to 48 kHz
//                      stereo float (ffmpeg), eight windows sliced from it, eight ducked files
//                      written, every publication and the final pruning
//   ffmpegDecodeFloor  `ffmpeg -i MP3 -vn -ac 2 -ar 48000 -c:a pcm_f32le OUT.caf`: one decoding of
//                      the same source to 48 kHz float PCM written to a file, process start
//                      included (the least any preparation through ffmpeg costs)
//   warmPreparation    the same call again with every file in the folder: identities, keys,
//                      one size query per file, the pruning's listing; no program runs
// The report gives the cold ratio (target ≤ 2.5×) and the warm time (target ≤ 50 ms). The work is
// sequential (one program or one file loop at a time), so the two-core case is the usual one:
// `taskset -c 0,1 build/AudioPreparationBench`.

#include "BenchFfmpeg.h"
#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioMixService.h"
#include "platform/TemporaryFolder.h"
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

using namespace morvane;

namespace {

constexpr double length = 600;
constexpr int clipCount = 8;

QString folderPath;
QString mp3File;
MediaTools tools;
int coldRun = 0;
double coldSeconds = std::numeric_limits<double>::infinity();
double floorSeconds = std::numeric_limits<double>::infinity();
double warmSeconds = std::numeric_limits<double>::infinity();

bool finish(QCoro::Task<std::vector<VideoAudioPreparedClip>> task, benchmark::State& state) {
    std::exception_ptr failure;
    QCoro::waitFor([&]() -> QCoro::Task<> {
        try {
            const auto prepared = co_await std::move(task);
            benchmark::DoNotOptimize(prepared.data());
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

// Eight ducked one-minute windows of `source`, each at its own place in the file and on the
// timeline.
VideoAudioPreparationRequest request(const QString& source, const QString& cache) {
    VideoAudioPreparationRequest request{.originalPath = source,
                                         .originalAudioStreamIndex = 0,
                                         .sourceDuration = length,
                                         .ffmpeg = *tools.ffmpeg,
                                         .ffprobe = *tools.ffprobe,
                                         .cacheDirectory = cache};
    for (int i = 0; i < clipCount; ++i) {
        VideoAudioClip clip;
        clip.id = QUuid::createUuid();
        clip.name = QStringLiteral("Музыка %1").arg(i + 1);
        clip.sourcePath = source;
        clip.sourceDuration = length;
        clip.sourceOffset = 30 + 65 * i;
        clip.start = 70 * i;
        clip.end = clip.start + 60;
        clip.ducking.enabled = true;
        request.clips.push_back(clip);
    }
    return request;
}

QString lastCache;
QString lastSource;

void coldPreparation(benchmark::State& state) {
    for (auto _ : state) {
        // A new folder and a copy of the file under a new name: no cache of any kind knows it
        // (a link would resolve to the file the memory caches have seen).
        ++coldRun;
        lastCache = QDir(folderPath).filePath(QStringLiteral("cache-%1").arg(coldRun));
        lastSource = QDir(folderPath).filePath(QStringLiteral("music-%1.mp3").arg(coldRun));
        QFile::copy(mp3File, lastSource);
        QElapsedTimer clock;
        clock.start();
        if (!finish(VideoAudioMixService::prepare(request(lastSource, lastCache), {},
                                                  CancellationToken::create()),
                    state))
            return;
        coldSeconds = std::min(coldSeconds, double(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(coldPreparation)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

void warmPreparation(benchmark::State& state) {
    const VideoAudioPreparationRequest warm = request(lastSource, lastCache);
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        if (!finish(VideoAudioMixService::prepare(warm, {}, CancellationToken::create()), state))
            return;
        warmSeconds = std::min(warmSeconds, double(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(warmPreparation)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void ffmpegDecodeFloor(benchmark::State& state) {
    const QString output = QDir(folderPath).filePath(QStringLiteral("floor.caf"));
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        if (!bench::runFfmpeg(
                {"-i", mp3File, "-vn", "-ac", "2", "-ar", "48000", "-c:a", "pcm_f32le", output})) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        floorSeconds = std::min(floorSeconds, double(clock.nsecsElapsed()) / 1e9);
        QFile::remove(output);
    }
}
BENCHMARK(ffmpegDecodeFloor)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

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
    mp3File = folder.filePath(QStringLiteral("music.mp3"));
    const QString tone =
        QStringLiteral("aevalsrc='if(lt(mod(t,4),2),0.5,0.02)*sin(2*PI*440*t)|"
                       "if(lt(mod(t,4),2),0.5,0.02)*sin(2*PI*660*t)':s=44100:d=600");
    if (!bench::runFfmpeg(
            {"-f", "lavfi", "-i", tone, "-c:a", "libmp3lame", "-b:a", "192k", mp3File})) {
        std::fprintf(stderr, "ffmpeg could not record the MP3\n");
        return 1;
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (std::isfinite(coldSeconds) && std::isfinite(floorSeconds))
        std::printf("\nEight ducked one-minute clips of a 10-minute MP3:\n"
                    "  cold preparation, whole: %.2f s\n"
                    "  ffmpeg decoding the MP3 to 48 kHz float PCM: %.2f s\n"
                    "  ratio cold / floor: %.2f (target at most 2.5)\n",
                    coldSeconds, floorSeconds, coldSeconds / floorSeconds);
    if (std::isfinite(warmSeconds))
        std::printf("  warm preparation (everything cached): %.1f ms (target at most 50 ms)\n",
                    warmSeconds * 1e3);
    return 0;
}
