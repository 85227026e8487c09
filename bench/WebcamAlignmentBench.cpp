// Aligning a 30-minute camera recording to a 30-minute screencast by their sound.
//
// The sound: pink noise whose level moves like speech (loud and quiet stretches of uneven
// length), 48 kHz stereo AAC for the screencast; the camera started 12.5 s later and heard the
// room through another equaliser and over its own noise: a 48 kHz stereo 16-bit WAV of 30
// minutes.
//   decode            the two ffmpeg runs that make the analysis signals (4 kHz mono float
//                     through "highpass=f=70,lowpass=f=1800,aresample=4000:first_pts=0"), with
//                     the arguments the alignment uses: the pipeline's unavoidable cost
//   keptSpectra       the whole alignment once both analysis signals are cached in its work
//                     folder: the profiles, 225 windows of 8 s each searched in the whole camera
//                     sound (and split where not accepted), the continuity pass; the camera
//                     blocks' transforms and their variances under the lags kept for the call
//   withoutKept       the same alignment with every window transforming the camera's blocks
//                     and measuring their lags again
//   wholeAgainstDecode/camera
//                     what the import waits for against the decode alone, taking turns three
//                     times: the whole alignment from the two files into an empty work folder
//                     (the same two ffmpeg runs, then the profiles, the searches with kept
//                     spectra and the continuity pass), then `decode` as above
//   wholeAgainstDecode/stoppedCamera
//                     the same with the camera stopped after 20 minutes (its first 20 minutes
//                     copied): no window of the screencast's last 10 minutes is found, and each
//                     is split down to its shortest halves, each searched in the whole camera
// Both alignments search one window after another and spread each search's camera blocks over
// the cores the process may use (the worker threads); the decode is the two ffmpeg
// processes one after the other. The report gives the whole alignment / decode of the runs
// that took turns (target at most 5 on two cores), keptSpectra / decode (target at most 1.0 on
// eight cores), withoutKept / keptSpectra (target at least 2), the number of searches and the
// time of one search, which a window that is never found pays about twenty times. Run it on
// two cores and on eight: `taskset -c 0,1 build/WebcamAlignmentBench`,
// `taskset -c 0-7 build/WebcamAlignmentBench`.

#include "BenchRuns.h"
#include "BenchTask.h"
#include "audioreplace/AudioReplacementServiceInternal.h"
#include "platform/TemporaryFolder.h"
#include "tools/ToolLocator.h"

#include <QCoreApplication>
#include <QDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <vector>

using namespace morvane;
namespace Service = AudioReplacementService;

namespace {

constexpr double length = 1800;
constexpr double cameraLate = 12.5;
constexpr double stoppedAt = 1200;

QString folderPath;
QString ffmpeg;
QString screencast;
bench::Runs runs;
std::vector<WebcamMatch> found;
std::atomic<int> searches{0};
// The searches of the whole camera's alignment, which `found` holds.
int foundSearches = 0;

// A camera recording of the alignment and its length.
struct Camera {
    QString file;
    double duration = 0;
};
Camera camera;
// The same camera stopped after 20 minutes: the screencast's last 10 minutes have no camera, and
// each of their windows is split down to its shortest halves.
Camera stopped;

// The runs of wholeAgainstDecode with one camera (seconds) and its searches.
struct Turns {
    std::vector<double> whole;
    std::vector<double> decode;
    int searches = 0;
};
Turns fullTurns;
Turns stoppedTurns;

bool decodeBothSounds(const Camera& recording) {
    return bench::decodeAnalysisSignal(screencast, folderPath + "/decoded-screencast.f32") &&
           bench::decodeAnalysisSignal(recording.file, folderPath + "/decoded-camera.f32");
}

void decodeBoth(benchmark::State& state) {
    runs.time(state, "decode", [] { return decodeBothSounds(camera); });
}
BENCHMARK(decodeBoth)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

// The alignment of `recording` with `search` in `work`, counting its searches; `found` keeps the
// stretches of the whole camera.
bool align(Service::WebcamSearch search, const QString& work = folderPath + "/work",
           const Camera& recording = camera) {
    searches = 0;
    Service::WebcamSearch counted = [search](const QString& c, const QString& w, double d,
                                             const Service::Profile& p,
                                             const CancellationToken& t) {
        ++searches;
        return search(c, w, d, p, t);
    };
    const bool keep = &recording == &camera;
    return bench::completes([counted, work, recording, keep]() -> QCoro::Task<> {
        auto aligning = Service::analyzeWebcam(
            QUrl::fromLocalFile(screencast), 0, length, QUrl::fromLocalFile(recording.file), 0,
            recording.duration, ffmpeg, work, {}, CancellationToken::create(), counted);
        std::vector<WebcamMatch> stretches = co_await std::move(aligning);
        if (keep) {
            found = std::move(stretches);
            foundSearches = searches;
        }
    });
}

// The whole alignment and the decode take turns, so that a change in the machine's load falls
// on both alike.
void wholeAgainstDecode(benchmark::State& state, const Camera* recording, Turns* turns) {
    for (auto _ : state) {
        const QString work = folderPath + "/whole";
        QDir(work).removeRecursively();
        const double whole =
            bench::secondsOfRun([&] { return align(Service::keepingSpectra(), work, *recording); });
        turns->searches = searches;
        const double decode = bench::secondsOfRun([&] { return decodeBothSounds(*recording); });
        if (whole < 0 || decode < 0) {
            state.SkipWithError("the run failed");
            return;
        }
        turns->whole.push_back(whole);
        turns->decode.push_back(decode);
    }
}
BENCHMARK_CAPTURE(wholeAgainstDecode, camera, &camera, &fullTurns)
    ->Unit(benchmark::kSecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(wholeAgainstDecode, stoppedCamera, &stopped, &stoppedTurns)
    ->Unit(benchmark::kSecond)
    ->Iterations(3)
    ->UseRealTime();

void printTurns(const char* what, const Turns& turns) {
    if (turns.whole.empty())
        return;
    const double whole = bench::median(turns.whole);
    const double decode = bench::median(turns.decode);
    std::printf("webcam alignment / decoding both files' sound, %s, the runs taking turns "
                "(target at most 5 on two cores): the whole alignment from the files (both "
                "decodes, profiles, %d searches, continuity) %.2f s, the two ffmpeg decodes "
                "%.2f s, ratio %.2f; runs (whole / decode)",
                what, turns.searches, whole, decode, whole / decode);
    for (std::size_t i = 0; i < turns.whole.size(); ++i)
        std::printf(" %.2f/%.2f", turns.whole[i], turns.decode[i]);
    std::printf(" s\n");
}

void keptSpectra(benchmark::State& state) {
    runs.time(state, "kept", [] { return align(Service::keepingSpectra()); });
}
BENCHMARK(keptSpectra)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void withoutKept(benchmark::State& state) {
    runs.time(state, "without", [] {
        return align(
            [](const QString& c, const QString& w, double d, const Service::Profile& p,
               const CancellationToken& t) { return Service::waveformMatch(c, w, d, p, t); });
    });
}
BENCHMARK(withoutKept)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
    folderPath = folder.path();
    ffmpeg = *ToolLocator::locateMediaTools().ffmpeg;
    screencast = folder.filePath(QStringLiteral("screencast.m4a"));
    camera = {folder.filePath(QStringLiteral("camera.wav")), length};
    stopped = {folder.filePath(QStringLiteral("camera-stopped.wav")), stoppedAt};
    const QString sound =
        QStringLiteral("anoisesrc=c=pink:seed=5:r=48000:a=0.4:d=%1,"
                       "volume='0.05+0.95*gt(sin(2*PI*t*0.37)*sin(2*PI*t*0.113+1),0)':eval=frame")
            .arg(length + cameraLate);
    if (!bench::runFfmpeg({"-f", "lavfi", "-i", sound, "-af",
                           QStringLiteral("atrim=end=%1,pan=stereo|c0=c0|c1=c0").arg(length),
                           "-c:a", "aac", "-b:a", "128k", screencast}) ||
        !bench::runFfmpeg(
            {"-f", "lavfi", "-i", sound, "-f", "lavfi", "-i",
             QStringLiteral("anoisesrc=c=white:seed=8:r=48000:a=0.01:d=%1").arg(length),
             "-filter_complex",
             QStringLiteral("[0:a]atrim=start=%1,asetpts=N/SR/TB,equalizer=f=300:t=o:w=2:g=4,"
                            "equalizer=f=1200:t=o:w=2:g=-5[e];[e][1:a]amix=inputs=2:"
                            "normalize=0:duration=first,apad=whole_dur=%2,"
                            "pan=stereo|c0=c0|c1=c0")
                 .arg(cameraLate)
                 .arg(length),
             "-c:a", "pcm_s16le", camera.file}) ||
        !bench::runFfmpeg(
            {"-i", camera.file, "-t", QString::number(stoppedAt), "-c", "copy", stopped.file})) {
        std::fprintf(stderr, "ffmpeg could not make the sound\n");
        return 1;
    }
    bench::warm(screencast);
    bench::warm(camera.file);
    bench::warm(stopped.file);
    // The analysis signals cached in the work folder, as a second alignment finds them.
    QDir().mkpath(folderPath + "/work");
    if (!bench::completes([]() -> QCoro::Task<> {
            for (const QString& file : {screencast, camera.file}) {
                auto decoding = Service::decodeAnalysis(file, 0, ffmpeg, folderPath + "/work",
                                                        CancellationToken::create());
                bench::warm(co_await std::move(decoding));
            }
        })) {
        std::fprintf(stderr, "the analysis signals could not be made\n");
        return 1;
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nA 30-minute camera recording against a 30-minute screencast:\n");
    int matched = 0;
    for (const WebcamMatch& x : found)
        if (x.status == AudioReplacementMatch::matched) {
            ++matched;
            std::printf("matched %.3f–%.3f s at camera %.4f s (delta %+.4f, cut at %+.4f)\n",
                        x.start, x.end, *x.sourceOffset, *x.sourceOffset - x.start, -cameraLate);
        }
    std::printf("%zu stretches, %d matched, %d searches\n", found.size(), matched, foundSearches);
    printTurns("the camera throughout", fullTurns);
    printTurns("the camera stopped after 20 minutes", stoppedTurns);
    const double decoded = runs.median("decode");
    const double kept = runs.median("kept");
    const double without = runs.median("without");
    if (decoded > 0 && kept > 0)
        std::printf("alignment with kept spectra %.2f s, ffmpeg decode %.2f s, ratio %.2f "
                    "(target at most 1.0 on eight cores)\n",
                    kept, decoded, kept / decoded);
    if (kept > 0 && without > 0)
        std::printf("without kept spectra %.2f s, ratio %.2f (target at least 2); "
                    "one search %.3f s with kept spectra, %.3f s without\n",
                    without, without / kept, kept / foundSearches, without / foundSearches);
    return 0;
}
