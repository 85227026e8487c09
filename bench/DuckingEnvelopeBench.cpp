// Side-chain ducking of one hour of audio: our precomputed envelope against ffmpeg's
// sidechaincompress on the same hour. The side chain is speech-like: loud for 2 s, quiet for
// 2 s, a 220 Hz tone at RMS 0.354 and then 0.000354.
//
// Ours, in-process on one thread:
//   buildingTheEnvelope     the envelope of a 1-hour ducked clip from its 180,000-level curve
//                           (0.02 s steps): the one-pole smoothing of every step
//   evaluatingEveryFrame    gain(localFrame, 48 kHz) for each of the hour's 172,800,000 frames:
//                           what the mixers and the ducked-file renderer read
//   duckingAStereoHour      the same gains multiplied into a stereo float hour, 32,768 frames
//                           per chunk (a chunk of tone stands for the decoded clip, so no file
//                           reading is included)
// ffmpeg, timed as a whole command (process start included):
//   ffmpegSidechaincompress `ffmpeg -i tone.wav -i key.wav -filter_complex sidechaincompress …
//                           -f null -`: reading a 48 kHz stereo s16 tone and the recorded mono
//                           key of the same hour, detecting the key's level, compressing the
//                           tone and throwing the result away
// The report ends with the ratios of ffmpeg's pass to our evaluation and to our ducking pass,
// and the real-time factors (seconds of audio per second of work). Run it on two cores as
// well: `taskset -c 0,1 build/DuckingEnvelopeBench`.

#include "BenchFfmpeg.h"
#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioDuckingEnvelope.h"
#include "audio/VideoAudioRMS.h"
#include "platform/TemporaryFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

using namespace morvane;

namespace {

constexpr double hour = 3600;
constexpr std::int64_t hourFrames = 172'800'000;
constexpr std::int64_t chunkFrames = 32'768;
// 220 Hz at amplitude 0.5 (RMS 0.354) while loud, 1,000 times quieter otherwise.
constexpr double loudAmplitude = 0.5;
constexpr double quietAmplitude = 0.0005;

QString toneFile;
QString keyFile;
// The fastest iteration of each measure, in seconds.
double fastestEvaluation = std::numeric_limits<double>::infinity();
double fastestDucking = std::numeric_limits<double>::infinity();
double ffmpegPass = 0;

VideoAudioClip hourClip() {
    VideoAudioClip clip;
    clip.id = QUuid::createUuid();
    clip.name = QStringLiteral("Музыка");
    clip.sourcePath = QStringLiteral("/media/music.wav");
    clip.sourceDuration = hour;
    clip.end = hour;
    clip.ducking.enabled = true;
    return clip;
}

// The level of the key in each 0.02 s step: loud during the first 2 s of every 4 s.
VideoAudioRMS keyCurve() {
    VideoAudioRMS rms{0.02, hour, std::vector<float>(180'000)};
    for (std::size_t i = 0; i < rms.levels.size(); ++i) {
        const bool loud = std::fmod(double(i) * 0.02, 4.0) < 2.0;
        rms.levels[i] = float((loud ? loudAmplitude : quietAmplitude) / std::sqrt(2.0));
    }
    return rms;
}

void buildingTheEnvelope(benchmark::State& state) {
    const VideoAudioClip clip = hourClip();
    const VideoAudioRMS curve = keyCurve();
    for (auto _ : state) {
        VideoAudioDuckingEnvelope envelope(clip, &curve);
        benchmark::DoNotOptimize(envelope.gains().data());
    }
}
BENCHMARK(buildingTheEnvelope)->Unit(benchmark::kMillisecond);

void evaluatingEveryFrame(benchmark::State& state) {
    const VideoAudioRMS curve = keyCurve();
    const VideoAudioDuckingEnvelope envelope(hourClip(), &curve);
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        double sum = 0;
        for (std::int64_t frame = 0; frame < hourFrames; ++frame)
            sum += envelope.gain(frame, 48'000);
        benchmark::DoNotOptimize(sum);
        fastestEvaluation = std::min(fastestEvaluation, double(clock.nsecsElapsed()) / 1e9);
    }
    state.counters["realTime"] =
        benchmark::Counter(hour * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(evaluatingEveryFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

void duckingAStereoHour(benchmark::State& state) {
    const VideoAudioRMS curve = keyCurve();
    const VideoAudioDuckingEnvelope envelope(hourClip(), &curve);
    std::vector<float> tone(std::size_t(chunkFrames) * 2);
    for (std::int64_t i = 0; i < chunkFrames; ++i)
        tone[std::size_t(2 * i)] = tone[std::size_t(2 * i + 1)] =
            float(0.5 * std::sin(2 * M_PI * 440 * double(i) / 48'000));
    std::vector<float> out(tone.size());
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        for (std::int64_t start = 0; start < hourFrames; start += chunkFrames) {
            const std::int64_t count = std::min(chunkFrames, hourFrames - start);
            for (std::int64_t i = 0; i < count; ++i) {
                const float gain = envelope.gain(start + i, 48'000);
                out[std::size_t(2 * i)] = tone[std::size_t(2 * i)] * gain;
                out[std::size_t(2 * i + 1)] = tone[std::size_t(2 * i + 1)] * gain;
            }
            benchmark::DoNotOptimize(out.data());
        }
        fastestDucking = std::min(fastestDucking, double(clock.nsecsElapsed()) / 1e9);
    }
    state.counters["realTime"] =
        benchmark::Counter(hour * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(duckingAStereoHour)->Unit(benchmark::kMillisecond)->Iterations(3);

void ffmpegSidechaincompress(benchmark::State& state) {
    // The clip's settings: threshold -35 dBFS, attack 80 ms, release 350 ms; -12 dB of
    // reduction needs the steepest ratio.
    const QString graph =
        QStringLiteral("[0:a][1:a]sidechaincompress=threshold=%1:ratio=20:attack=80:release=350")
            .arg(std::pow(10.0, -35.0 / 20), 0, 'f', 6);
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        if (!bench::runFfmpeg(
                {"-i", toneFile, "-i", keyFile, "-filter_complex", graph, "-f", "null", "-"})) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        ffmpegPass = double(clock.nsecsElapsed()) / 1e9;
    }
    state.counters["realTime"] =
        benchmark::Counter(hour * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ffmpegSidechaincompress)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);

    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
    toneFile = folder.filePath(QStringLiteral("tone.wav"));
    keyFile = folder.filePath(QStringLiteral("key.wav"));
    const QString key = QStringLiteral("aevalsrc='if(lt(mod(t,4),2),%1,%2)*sin(2*PI*220*t)':"
                                       "s=48000:d=3600")
                            .arg(loudAmplitude)
                            .arg(quietAmplitude);
    if (!bench::runFfmpeg({"-f", "lavfi", "-i", "sine=f=440:r=48000:d=3600", "-ac", "2", "-c:a",
                           "pcm_s16le", toneFile}) ||
        !bench::runFfmpeg({"-f", "lavfi", "-i", key, "-c:a", "pcm_s16le", keyFile})) {
        std::fprintf(stderr, "ffmpeg could not record the tone and the key\n");
        return 1;
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (ffmpegPass > 0 && std::isfinite(fastestEvaluation) && std::isfinite(fastestDucking)) {
        std::printf("\nOne hour of 48 kHz audio:\n");
        std::printf("  our evaluation of every frame's gain: %.3f s, %.0f× real time\n",
                    fastestEvaluation, hour / fastestEvaluation);
        std::printf("  our gains multiplied into a stereo hour: %.3f s, %.0f× real time\n",
                    fastestDucking, hour / fastestDucking);
        std::printf("  ffmpeg sidechaincompress, whole command: %.3f s, %.0f× real time\n",
                    ffmpegPass, hour / ffmpegPass);
        std::printf("  ratio ffmpeg / our evaluation: %.1f\n", ffmpegPass / fastestEvaluation);
        std::printf("  ratio ffmpeg / our stereo ducking: %.1f\n", ffmpegPass / fastestDucking);
    }
    return 0;
}
