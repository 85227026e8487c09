// The retimed preview of a fragment with a speed-up, played through as the editor plays it.
// Run it on two cores: `taskset -c 0,1 build/SpeedPreviewBench [media folder]` (the file is made
// in the folder, or in a fresh work folder).
//
// The fragment: 60 s of 1920 × 1080 testsrc2 at 30 fps with a 1 kHz tone (key frames every
// 10 s: long groups of pictures), one effect at 4× over [20, 40) with smooth 1 s ramps in and
// out. Its retimed composition and sound are prepared once (not measured), then:
// - ours: the player plays the composition from 0 to its end at 1× with the media compositor
//   (the preview's drawing at 1536 × 864 into a 1280 × 720 view), the retimed sound stretched
//   with kept pitch, heard through a capturing output that keeps the device's pace. Measured:
//   audio underruns (runs of at least 64 silent frames inside the tone), the share of the
//   composition's pictures that were shown when due (not dropped), and the process's CPU
//   seconds per output second;
// - ffmpeg: `-filter_complex "[0:v]setpts=PTS/4,fps=30[v];[0:a]rubberband=tempo=4[a]"` to the
//   null muxer over the whole file (decoding every frame, retiming picture and sound, no
//   drawing, no pacing): its CPU seconds per output second (15 s of output).

#include "BenchEventLoop.h"
#include "BenchFfmpeg.h"
#include "BenchTask.h"
#include "media/render/MediaRenderState.h"
#include "platform/TemporaryFolder.h"
#include "platform/av/CapturingAudioOutput.h"
#include "platform/av/MediaTime.h"
#include "platform/av/Player.h"
#include "speed/render/VideoSpeedPreparation.h"
#include "tools/ToolLocator.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <sched.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

using namespace morvane;

namespace {

constexpr int seconds = 60;

VideoSpeedEffect speedUp() {
    VideoSpeedEffect effect;
    effect.start = 20;
    effect.end = 40;
    effect.rate = 4;
    effect.rampIn = effect.rampOut = 1;
    effect.entryCurve = effect.exitCurve = VideoSpeedCurve::smooth;
    return effect;
}

// Runs of at least 64 exactly silent frames between the first and the last loud frame.
int underruns(const std::vector<float>& sound) {
    const std::size_t frames = sound.size() / 2;
    const auto loud = [&](std::size_t frame) {
        return std::abs(sound[frame * 2]) > 0.01f || std::abs(sound[frame * 2 + 1]) > 0.01f;
    };
    std::size_t first = 0;
    while (first < frames && !loud(first))
        ++first;
    std::size_t last = frames;
    while (last > first && !loud(last - 1))
        --last;
    int runs = 0;
    std::size_t silent = 0;
    for (std::size_t frame = first; frame < last; ++frame) {
        if (sound[frame * 2] == 0 && sound[frame * 2 + 1] == 0) {
            if (++silent == 64)
                ++runs;
        } else {
            silent = 0;
        }
    }
    return runs;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::optional<WorkFolder> work;
    QString folder;
    if (argc > 1) {
        folder = QString::fromLocal8Bit(argv[1]);
        QDir().mkpath(folder);
    } else {
        work.emplace(TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-")));
        folder = work->path();
    }
    const QString source = folder + QStringLiteral("/speed-1080p.mp4");
    if (!QFile::exists(source) && !bench::makeLongGopClip(QStringLiteral("1920x1080"), 60, source))
        return 1;
    bench::warm(source);
    cpu_set_t cores;
    CPU_ZERO(&cores);
    sched_getaffinity(0, sizeof cores, &cores);
    std::printf("on %d cores\n", CPU_COUNT(&cores));

    const MediaTools tools = ToolLocator::locateMediaTools();
    if (!tools.isComplete())
        return 1;
    ClipSegment clip;
    clip.end = seconds;
    clip.speedEffects = std::vector<VideoSpeedEffect>{speedUp()};
    const VideoSpeedPreparation::Request request = VideoSpeedPreparation::Request::make(
        QUrl::fromLocalFile(source), std::nullopt, std::nullopt, seconds, 1, 1920, 1080, clip);
    std::optional<VideoSpeedPreparation::Prepared> prepared;
    if (!bench::completes([&]() -> QCoro::Task<void> {
            QCoro::Task<VideoSpeedPreparation::Prepared> preparing = VideoSpeedPreparation::prepare(
                request, *tools.ffmpeg, *tools.ffprobe, {}, {}, CancellationToken::create());
            prepared = co_await std::move(preparing);
        }))
        return 1;
    const double output = prepared->clock.outputDuration();
    std::printf("prepared: %.3f s of output for 60 s of source\n", output);

    auto device = std::make_unique<av::CapturingAudioOutput>();
    av::CapturingAudioOutput* capture = device.get();
    av::Player player(std::move(device));
    player.setDisplaySize(QSize(1280, 720));
    // The preview's drawing without effect layers: the base frame as the compositor made it.
    auto state = std::make_shared<MediaRenderState>(
        [](const QImage& base, const std::map<QUuid, QImage>&, const std::map<QUuid, QImage>&,
           double) { return base; });
    auto item = av::PlayerItem::forComposition(
        prepared->media.asset, prepared->media.videoComposition(QSizeF(1536, 864), state),
        prepared->audioMix);
    player.replaceCurrentItem(item);
    bench::runUntil([&] { return !player.currentImage().isNull() && !player.isSeeking(); });
    capture->clear();
    const auto before = player.statistics();
    const double cpuBefore = bench::cpuSeconds(RUSAGE_SELF);
    bool ended = false;
    QObject::connect(&player, &av::Player::didPlayToEnd, [&] { ended = true; });
    player.play();
    bench::runUntil([&] { return ended; });
    const double ours = (bench::cpuSeconds(RUSAGE_SELF) - cpuBefore) / output;
    const auto after = player.statistics();
    // The composition's pictures follow the source's frames (four a frame of output on the 4×
    // plateau): the share is of the pictures that were due, shown or dropped.
    const auto shown = double(after.presentedFrames - before.presentedFrames);
    const auto dropped = double(after.droppedFrames - before.droppedFrames);
    std::printf("played through: %.0f pictures shown, %.0f dropped (%.1f %% shown, target >= 95 "
                "%%), %lld skipped by the decoder; %.0f output frames at 30 fps\n",
                shown, dropped, 100 * shown / (shown + dropped),
                (long long)(after.skippedFrames - before.skippedFrames), std::floor(output * 30));
    std::printf("audio underruns: %d (target 0)\n", underruns(capture->captured()));
    std::printf("ours: CPU %.3f s per output second\n", ours);

    const double ffmpeg =
        bench::childCpu(*tools.ffmpeg, {"-hide_banner", "-loglevel", "error", "-nostdin", "-i",
                                        source, "-filter_complex",
                                        "[0:v]setpts=PTS/4,fps=30[v];[0:a]rubberband=tempo=4[a]",
                                        "-map", "[v]", "-map", "[a]", "-f", "null", "-"}) /
        (seconds / 4.0);
    std::printf("ffmpeg setpts,rubberband: CPU %.3f s per output second; ours / ffmpeg = %.2fx "
                "(target <= 1.3x)\n",
                ffmpeg, ours / ffmpeg);
    return 0;
}
