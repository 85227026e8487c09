// Placing a 10-minute recording in the sound of a 60-minute video.
//
// The sound: pink noise whose level moves like speech (loud and quiet stretches of uneven
// length), 48 kHz stereo AAC for the video's hour, and ten minutes of it from 1234.5625 s as a
// 48 kHz stereo 16-bit WAV recording.
//   ourMatching       what the analysis computes once both analysis signals exist: the profiles
//                     of the hour and of the recording, the coarse search (align) and the fine
//                     search (waveformMatch) of the recording in the hour, the fine search's
//                     blocks spread over the cores the process may use, the files read from the
//                     page cache
//   ffmpegDecode      the two ffmpeg runs that make those analysis signals (4 kHz mono float
//                     through "highpass=f=70,lowpass=f=1800,aresample=4000:first_pts=0"), with
//                     the arguments the analysis uses: the pipeline's unavoidable cost
//   bareCorrelation   the least the fine search's correlation costs: with FFTW plans of the
//                     same transform length made beforehand, its buffers allocated, the
//                     anchors' transforms, and per block of 60 s one forward transform and one
//                     product and inverse transform per anchor, nothing looked at in the result
//   ourFineSearch     the fine search on both signals already in memory (as the bare
//                     correlation has them), plans kept from an earlier run, on one thread as
//                     the bare correlation runs (the worker pool held to one thread): the same
//                     transforms, and the variance under every lag, the peaks and their
//                     rescoring; it takes turns with bareCorrelation, seven runs each
// The report gives ourMatching / ffmpegDecode (target at most 0.25) and ourFineSearch /
// bareCorrelation (target at most 1.3). Run it on all cores and on two:
// `taskset -c 0,1 build/ReplacementMatchBench`.

#include "BenchRuns.h"
#include "audioreplace/AudioReplacementServiceInternal.h"
#include "audioreplace/AudioReplacementSignal.h"
#include "platform/TemporaryFolder.h"
#include "platform/WorkerTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThreadPool>

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

using namespace morvane;
namespace Service = AudioReplacementService;

namespace {

constexpr double hour = 3600;
constexpr double recordingLength = 600;
constexpr double cutAt = 1234.5625;
// The fine search's sizes for this pair: 2 s anchors, blocks of 60 s, transforms of 2^18.
constexpr long anchorLength = 8000;
constexpr long block = 240000;
constexpr int fftLength = 1 << 18;
constexpr int anchorCount = 3;

QString folderPath;
QString videoSound;
QString recording;
QString videoSignal;
QString recordingSignal;
bench::Runs runs;
std::optional<Service::Match> coarseFound;
std::optional<Service::Match> fineFound;
std::vector<double> fineSeconds;
std::vector<double> bareSeconds;

void ffmpegDecode(benchmark::State& state) {
    runs.time(state, "decode", [] {
        return bench::decodeAnalysisSignal(videoSound, folderPath + "/decoded-video.f32") &&
               bench::decodeAnalysisSignal(recording, folderPath + "/decoded-recording.f32");
    });
}
BENCHMARK(ffmpegDecode)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

void ourMatching(benchmark::State& state) {
    runs.time(state, "ours", [] {
        const auto token = CancellationToken::create();
        const Service::Profile reference = Service::profile(videoSignal, hour, *token);
        const Service::Profile candidate =
            Service::profile(recordingSignal, recordingLength, *token);
        coarseFound = Service::align(reference, candidate, *token);
        fineFound = Service::waveformMatch(videoSignal, recordingSignal, hour, candidate, *token);
        return true;
    });
}
BENCHMARK(ourMatching)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

// Cross-correlation of three anchors with the hour through FFTW alone, with plans made once
// (as FourierTransform keeps its plans; planning with FFTW_ESTIMATE leaves the arrays alone).
class BareCorrelation {
public:
    BareCorrelation() {
        fftwf_complex* planned = fftwf_alloc_complex(fftLength);
        forward = fftwf_plan_dft_1d(fftLength, planned, planned, FFTW_FORWARD, FFTW_ESTIMATE);
        inverse = fftwf_plan_dft_1d(fftLength, planned, planned, FFTW_BACKWARD, FFTW_ESTIMATE);
        fftwf_free(planned);
    }
    ~BareCorrelation() {
        fftwf_destroy_plan(forward);
        fftwf_destroy_plan(inverse);
    }
    BareCorrelation(const BareCorrelation&) = delete;
    BareCorrelation& operator=(const BareCorrelation&) = delete;

    double run(std::span<const float> samples, std::span<const float> candidate) const {
        fftwf_complex* spectrum = fftwf_alloc_complex(fftLength);
        fftwf_complex* product = fftwf_alloc_complex(fftLength);
        std::vector<fftwf_complex*> anchors(anchorCount);
        for (int a = 0; a < anchorCount; ++a) {
            anchors[a] = fftwf_alloc_complex(fftLength);
            std::fill_n(&anchors[a][0][0], 2 * fftLength, 0.0f);
            const auto from = candidate.subspan(std::size_t(a) * 100000, anchorLength);
            for (long i = 0; i < anchorLength; ++i)
                anchors[a][i][0] = from[std::size_t(i)];
            fftwf_execute_dft(forward, anchors[a], anchors[a]);
        }
        double peak = 0;
        for (long f = 0; f + anchorLength <= long(samples.size());) {
            const long v = std::min(long(samples.size()) - f, block);
            std::fill_n(&spectrum[0][0], 2 * fftLength, 0.0f);
            for (long i = 0; i < v; ++i)
                spectrum[i][0] = samples[std::size_t(f + i)];
            fftwf_execute_dft(forward, spectrum, spectrum);
            for (int a = 0; a < anchorCount; ++a) {
                for (int k = 0; k < fftLength; ++k) {
                    // The spectrum times the anchor's conjugate.
                    const float* x = spectrum[k];
                    const float* y = anchors[a][k];
                    product[k][0] = x[0] * y[0] + x[1] * y[1];
                    product[k][1] = x[1] * y[0] - x[0] * y[1];
                }
                fftwf_execute_dft(inverse, product, product);
                peak = std::max(peak, double(product[0][0]));
            }
            f += v - anchorLength + 1;
        }
        for (fftwf_complex* anchor : anchors)
            fftwf_free(anchor);
        fftwf_free(spectrum);
        fftwf_free(product);
        return peak;
    }

private:
    fftwf_plan forward;
    fftwf_plan inverse;
};

double secondsOf(const std::function<void()>& work) {
    QElapsedTimer clock;
    clock.start();
    work();
    return double(clock.nsecsElapsed()) / 1e9;
}

// The two runs take turns, so that a change in the machine's load falls on both alike.
void fineSearchAgainstBareCorrelation(benchmark::State& state) {
    const auto token = CancellationToken::create();
    const Service::Profile candidate = Service::profile(recordingSignal, recordingLength, *token);
    const AudioReplacementSignal reference = AudioReplacementSignal::read(videoSignal);
    const AudioReplacementSignal recorded = AudioReplacementSignal::read(recordingSignal);
    const BareCorrelation bare;
    // The fine search's blocks on the calling thread alone, as the bare correlation's.
    QThreadPool* pool = &workerThreads();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    for (auto _ : state) {
        bareSeconds.push_back(secondsOf([&] {
            benchmark::DoNotOptimize(bare.run(reference.samples(hour), recorded.samples()));
        }));
        fineSeconds.push_back(secondsOf([&] {
            const Service::Match match = Service::waveformMatch(
                reference.samples(hour), recorded.samples(), candidate.rms, *token);
            benchmark::DoNotOptimize(match.score);
        }));
    }
    pool->setMaxThreadCount(threads);
}
BENCHMARK(fineSearchAgainstBareCorrelation)->Unit(benchmark::kSecond)->Iterations(7)->UseRealTime();

void printMatch(const char* what, const std::optional<Service::Match>& match) {
    if (match && match->offset)
        std::printf("%s: offset %.5f s (cut at %.5f s), score %.3f, margin %.3f\n", what,
                    *match->offset, cutAt, match->score, match->margin);
    else if (match)
        std::printf("%s: no position\n", what);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
    folderPath = folder.path();
    videoSound = folder.filePath(QStringLiteral("video.m4a"));
    recording = folder.filePath(QStringLiteral("recording.wav"));
    videoSignal = folder.filePath(QStringLiteral("video.f32"));
    recordingSignal = folder.filePath(QStringLiteral("recording.f32"));
    // Loud and quiet stretches of uneven length over pink noise, in both channels.
    const QString sound =
        QStringLiteral("anoisesrc=c=pink:seed=5:r=48000:a=0.4:d=3600,"
                       "volume='0.05+0.95*gt(sin(2*PI*t*0.37)*sin(2*PI*t*0.113+1),0)':eval=frame,"
                       "pan=stereo|c0=c0|c1=c0");
    if (!bench::runFfmpeg(
            {"-f", "lavfi", "-i", sound, "-c:a", "aac", "-b:a", "128k", videoSound}) ||
        !bench::runFfmpeg({"-i", videoSound, "-af",
                           QStringLiteral("atrim=start_sample=%1:end_sample=%2,asetpts=N/SR/TB")
                               .arg(qint64(cutAt * 48000))
                               .arg(qint64((cutAt + recordingLength) * 48000)),
                           "-c:a", "pcm_s16le", recording}) ||
        !bench::decodeAnalysisSignal(videoSound, videoSignal) ||
        !bench::decodeAnalysisSignal(recording, recordingSignal)) {
        std::fprintf(stderr, "ffmpeg could not make the sound\n");
        return 1;
    }
    bench::warm(videoSound);
    bench::warm(recording);
    bench::warm(videoSignal);
    bench::warm(recordingSignal);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nA 10-minute recording in a 60-minute video:\n");
    printMatch("coarse search", coarseFound);
    printMatch("fine search", fineFound);
    runs.printRatio("ours", "decode",
                    "profiles, coarse and fine search against decoding both analysis signals",
                    " (target at most 0.25)");
    const double fine = bench::median(fineSeconds);
    const double bare = bench::median(bareSeconds);
    if (fine > 0 && bare > 0)
        std::printf("fine search: ours %.3f s, bare FFTW correlation %.3f s (medians of seven "
                    "runs taking turns), ratio %.2f "
                    "(target at most 1.3)\n",
                    fine, bare, fine / bare);
    return 0;
}
