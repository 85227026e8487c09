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
// Both alignments search one window after another and spread each search's camera blocks over
// the cores the process may use (the worker threads); the decode is the two ffmpeg
// processes one after the other. The report gives keptSpectra / decode (target at most 1.0 on
// eight cores), withoutKept / keptSpectra (target at least 2), the number of searches and the
// time of one search, which a window that is never found pays about twenty times. Run it on
// eight cores and on two: `taskset -c 0-7 build/WebcamAlignmentBench`,
// `taskset -c 0,1 build/WebcamAlignmentBench`.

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

using namespace morvane;
namespace Service = AudioReplacementService;

namespace {

constexpr double length = 1800;
constexpr double cameraLate = 12.5;

QString folderPath;
QString ffmpeg;
QString screencast;
QString camera;
bench::Runs runs;
std::vector<WebcamMatch> found;
std::atomic<int> searches{0};

void decodeBoth(benchmark::State& state) {
    runs.time(state, "decode", [] {
        return bench::decodeAnalysisSignal(screencast, folderPath + "/decoded-screencast.f32") &&
               bench::decodeAnalysisSignal(camera, folderPath + "/decoded-camera.f32");
    });
}
BENCHMARK(decodeBoth)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

// The alignment with `search`, counting its searches.
bool align(Service::WebcamSearch search) {
    searches = 0;
    Service::WebcamSearch counted = [search](const QString& c, const QString& w, double d,
                                             const Service::Profile& p,
                                             const CancellationToken& t) {
        ++searches;
        return search(c, w, d, p, t);
    };
    return bench::completes([counted]() -> QCoro::Task<> {
        auto aligning = Service::analyzeWebcam(
            QUrl::fromLocalFile(screencast), 0, length, QUrl::fromLocalFile(camera), 0, length,
            ffmpeg, folderPath + "/work", {}, CancellationToken::create(), counted);
        found = co_await std::move(aligning);
    });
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
    camera = folder.filePath(QStringLiteral("camera.wav"));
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
             "-c:a", "pcm_s16le", camera})) {
        std::fprintf(stderr, "ffmpeg could not make the sound\n");
        return 1;
    }
    bench::warm(screencast);
    bench::warm(camera);
    // The analysis signals cached in the work folder, as a second alignment finds them.
    QDir().mkpath(folderPath + "/work");
    if (!bench::completes([]() -> QCoro::Task<> {
            for (const QString& file : {screencast, camera}) {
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
    std::printf("%zu stretches, %d matched, %d searches\n", found.size(), matched, searches.load());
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
                    without, without / kept, kept / searches.load(), without / searches.load());
    return 0;
}
