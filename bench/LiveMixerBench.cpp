// The live mixer of added audio: mixing one 5 s window of 16 ducked clips, against ffmpeg
// mixing the same 16 prepared files for the same 5 s; and whether playback ever runs out of
// mixed sound.
//
// Ours, in-process: the mixer's worker thread mixes the window (what a rebuild does, without the
// publication, which only swaps two pointers):
//   mixingAFiveSecondWindow   samples(t, 5 s) of 16 clips, each a 48 kHz stereo float CAF read
//                             from disk in 32,768-frame blocks, times its cached ducking envelope
//                             (side chain: a speech-like level curve) and its gain, summed; t
//                             steps through the 30 s clips so that every window reads new data.
//                             Includes the hand-off to the worker and back.
// ffmpeg, timed as a whole command (process start included):
//   ffmpegMixingFiveSeconds   `ffmpeg -ss t -t 5 -i clip1.caf … -i clip16.caf -filter_complex
//                             amix=inputs=16:normalize=0 -f null -`: reading, decoding and
//                             summing the same 16 files over the same 5 s, no ducking or gains.
// The report gives both times, the ratio ffmpeg / ours and our real-time factor (target: at most
// 25 ms per window on one core: `taskset -c 0 build/LiveMixerBench`).
//
// `build/LiveMixerBench --playback` instead plays 60 s of a 1080p30 H.264 picture with the 16
// clips through the player without a sound device and prints the mixer's missing frames (target:
// 0 on two cores: `taskset -c 0,1 build/LiveMixerBench --playback`). It waits for the player in
// the event loop, as the program does, so that its own thread takes no core from playback.

#include "BenchEventLoop.h"
#include "BenchFfmpeg.h"
#include "audio/VideoAudioLiveMixer.h"
#include "audio/VideoAudioPreview.h"
#include "platform/PcmFile.h"
#include "platform/TemporaryFolder.h"
#include "platform/av/NullAudioOutput.h"
#include "platform/av/Player.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <qcoro/qcorotask.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

using namespace morvane;

namespace {

constexpr int clipCount = 16;
constexpr double clipSeconds = 30;
constexpr double windowSeconds = 5;

WorkFolder* folder = nullptr;
std::vector<QString> files;
std::vector<VideoAudioClip> clips;
VideoAudioRealtimeMaterials materials;
double fastestOurs = std::numeric_limits<double>::infinity();
double fastestFfmpeg = std::numeric_limits<double>::infinity();

// Clip i: a tone of 200 + 50·i Hz at amplitude 0.1 over the whole timeline, ducked under a side
// chain that is loud for 2 s of every 4 s.
void makeProject(double seconds) {
    const auto frames = std::int64_t(seconds * 48000);
    VideoAudioRMS reference{0.02, seconds, std::vector<float>(std::size_t(seconds / 0.02))};
    for (std::size_t i = 0; i < reference.levels.size(); ++i)
        reference.levels[i] = std::fmod(double(i) * 0.02, 4.0) < 2.0 ? 0.35f : 0.0003f;
    materials.reference = reference;
    materials.referencePath = folder->filePath(QStringLiteral("video.mp4"));
    std::vector<float> block(48000 * 2);
    for (int c = 0; c < clipCount; ++c) {
        const QString path = folder->filePath(QStringLiteral("clip%1.caf").arg(c + 1));
        PcmFile file = PcmFile::createFloatCaf(path, 48000, 2);
        for (std::int64_t done = 0; done < frames; done += 48000) {
            for (std::int64_t i = 0; i < 48000; ++i)
                block[std::size_t(i) * 2] = block[std::size_t(i) * 2 + 1] =
                    float(0.1 * std::sin(2 * std::numbers::pi * (200 + 50 * c) * double(done + i) /
                                         48000));
            file.write(block.data(), std::min<std::int64_t>(48000, frames - done));
        }
        file.close();
        files.push_back(path);
        VideoAudioClip clip;
        clip.id = QUuid::createUuid();
        clip.name = QStringLiteral("Клип %1").arg(c + 1);
        clip.sourcePath = folder->filePath(QStringLiteral("source%1.wav").arg(c + 1));
        clip.sourceDuration = seconds;
        clip.end = seconds;
        clip.gain = 0.8;
        clip.ducking.enabled = true;
        materials.sources[clip.id] = {clip.sourceURL().toLocalFile(), 0, seconds, path,
                                      QStringLiteral("key%1").arg(c)};
        materials.referenceSelections[clip.id] = clip.ducking.detectorSources();
        clips.push_back(clip);
    }
}

void mixingAFiveSecondWindow(benchmark::State& state) {
    const std::shared_ptr<VideoAudioLiveMixer> mixer =
        QCoro::waitFor(VideoAudioLiveMixer::prepare(materials, clips, clipSeconds, 0));
    int step = 0;
    for (auto _ : state) {
        const double at = double(step++ % 5) * windowSeconds;
        QElapsedTimer timer;
        timer.start();
        std::vector<float> window = QCoro::waitFor(mixer->samples(at, windowSeconds));
        fastestOurs = std::min(fastestOurs, double(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(window.data());
    }
}
BENCHMARK(mixingAFiveSecondWindow)->Unit(benchmark::kMillisecond)->Iterations(30);

void ffmpegMixingFiveSeconds(benchmark::State& state) {
    int step = 0;
    for (auto _ : state) {
        const QString at = QString::number(double(step++ % 5) * windowSeconds);
        QStringList arguments;
        for (const QString& file : files)
            arguments << "-ss" << at << "-t" << QString::number(windowSeconds) << "-i" << file;
        arguments << "-filter_complex"
                  << QStringLiteral("amix=inputs=%1:normalize=0").arg(clipCount) << "-f"
                  << "null"
                  << "-";
        QElapsedTimer timer;
        timer.start();
        if (!bench::runFfmpeg(arguments)) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        fastestFfmpeg = std::min(fastestFfmpeg, double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(ffmpegMixingFiveSeconds)->Unit(benchmark::kMillisecond)->Iterations(10);

int playback() {
    const QString video = folder->filePath(QStringLiteral("picture.mp4"));
    if (!bench::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=62",
                           "-c:v", "libx264", "-preset", "veryfast", "-g", "60", "-pix_fmt",
                           "yuv420p", video})) {
        std::fprintf(stderr, "ffmpeg could not make the picture\n");
        return 1;
    }
    const VideoAudioPreview::Prepared prepared = QCoro::waitFor(
        VideoAudioPreview::prepareRealtime(video, std::nullopt, clips, materials, 0));
    av::Player player(std::make_unique<av::NullAudioOutput>());
    auto item = av::PlayerItem::forComposition(prepared.asset, {},
                                               VideoAudioPreview::audioMix(prepared, clips));
    item->setTimelineAudioSource(prepared.timelineAudioSource());
    player.replaceCurrentItem(item);
    QElapsedTimer clock;
    clock.start();
    bench::runUntil([&] {
        return item->status() != av::PlayerItem::Status::unknown && !player.currentImage().isNull();
    });
    player.setRate(1);
    bench::runUntil([&] { return player.currentTime() >= 60 || clock.elapsed() >= 120'000; });
    player.pause();
    const VideoAudioLiveMixer::Diagnostics diagnostics = prepared.liveMixer->diagnostics();
    std::printf("60 s of 1080p30 playback with %d ducked clips, no sound device:\n", clipCount);
    std::printf("  reached %.1f s in %.1f s of wall time\n", player.currentTime(),
                double(clock.elapsed()) / 1000);
    std::printf("  rendered frames %lld, missing frames %lld, windows mixed %llu\n",
                (long long)diagnostics.renderedFrames, (long long)diagnostics.missingFrames,
                (unsigned long long)diagnostics.windowsMixed);
    player.replaceCurrentItem(nullptr);
    return diagnostics.missingFrames == 0 ? 0 : 2;
}

} // namespace

int main(int argc, char* argv[]) {
    const bool playing = argc > 1 && std::strcmp(argv[1], "--playback") == 0;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    WorkFolder work = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
    folder = &work;
    makeProject(playing ? 62 : clipSeconds);
    if (playing)
        return playback();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (std::isfinite(fastestOurs) && std::isfinite(fastestFfmpeg)) {
        std::printf("\nA 5 s window of %d clips:\n", clipCount);
        std::printf("  ours (ducked, with gains, worker hand-off included): %.1f ms, %.0f× real "
                    "time\n",
                    fastestOurs * 1000, windowSeconds / fastestOurs);
        std::printf("  ffmpeg amix, whole command: %.1f ms, %.0f× real time\n",
                    fastestFfmpeg * 1000, windowSeconds / fastestFfmpeg);
        std::printf("  ratio ffmpeg / ours: %.1f\n", fastestFfmpeg / fastestOurs);
    }
    return 0;
}
