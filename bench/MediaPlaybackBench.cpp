// The media composition of a fragment with an inserted video and a picture, played and rendered.
// Run it on two cores: `taskset -c 0,1 build/MediaPlaybackBench [media folder]` (the files are
// made in the folder, or in a fresh work folder).
//
// The fragment: 60 s of 1080p30 testsrc2 with a 1 kHz tone (key frames every 10 s), a 720p30
// testsrc2 inserted over 0–60 s (picture-in-picture 0.35 of the width, rounded corners, a
// shadow) and a 640 × 360 picture over 0–60 s.
// - Played once at 1x by the player with the media compositor and the preview's media stage,
//   rendering at 1536 × 864 (the preview's largest) into a 1280 × 720 preview, with the null
//   audio output (a monotonic clock): pictures shown and dropped, and how far the picture lies
//   behind the clock (median, 99th percentile, largest).
// - Rendered offline at 1920 × 1080 through `CompositionReader` (decoding both videos, the
//   compositor, the media stage; no sound, nothing written): the process's CPU time, against
//   melt's two-track picture-in-picture of the same two videos (the `affine` transition, raw
//   frames to /dev/null, no sound; melt draws neither corners, shadow nor picture) and against a
//   bare ffmpeg graph (`scale,overlay` of the video and the looped picture, `-an -f null -`), each
//   a child process's CPU time.

#include "BenchEventLoop.h"
#include "BenchFfmpeg.h"
#include "blur/render/VideoBlurPreview.h"
#include "media/render/MediaLayer.h"
#include "media/render/MediaRenderState.h"
#include "media/render/VideoMediaCompositionBuild.h"
#include "platform/TemporaryFolder.h"
#include "platform/av/CompositionReader.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaTime.h"
#include "platform/av/NullAudioOutput.h"
#include "platform/av/Player.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QProcess>

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace morvane;

namespace {

constexpr double seconds = 60;

av::Composition wholeFile(const QString& path) {
    const av::MediaAsset asset = av::MediaAsset::open(path);
    av::Composition composition;
    for (const av::MediaTrack* track : {asset.firstVideoTrack(), asset.firstAudioTrack()}) {
        composition.addTrack(track->type, track->id);
        composition.insertTimeRange(
            track->id, path, track->id,
            {av::MediaTime::ticks(track->start), av::MediaTime::ticks(track->duration)},
            av::MediaTime::ticks(track->start));
    }
    return composition;
}

std::vector<VideoMediaOverlay> overlays(const QString& video, const QString& picture) {
    VideoMediaOverlay inserted;
    inserted.name = QStringLiteral("Вставка");
    inserted.kind = VideoMediaKind::video;
    inserted.sourcePath = video;
    inserted.sourceWidth = 1280;
    inserted.sourceHeight = 720;
    inserted.sourceDuration = seconds;
    inserted.end = seconds;
    inserted.centerX = 0.72;
    inserted.centerY = 0.3;
    inserted.width = 0.35;
    inserted.cornerRadius = 0.08;
    inserted.shadow = 0.6;
    VideoMediaOverlay still;
    still.name = QStringLiteral("Картинка");
    still.sourcePath = picture;
    still.sourceWidth = 640;
    still.sourceHeight = 360;
    still.end = seconds;
    still.centerX = 0.2;
    still.centerY = 0.78;
    still.width = 0.2;
    return {inserted, still};
}

// The player view's drawing: the media stage over the base.
MediaRenderState::Renderer renderer(const std::vector<VideoMediaOverlay>& media) {
    EffectLayers layers{MediaLayer::make(CowVector<VideoMediaOverlay>(media))};
    return [layers](const QImage& base, const std::map<QUuid, QImage>& frames,
                    const std::map<QUuid, QImage>& images, double time) {
        EffectFrame context;
        context.time = time;
        context.sourceSize = QSize(1920, 1080);
        context.mediaFrames = frames;
        context.mediaImages = images;
        return VideoBlurPreview::image(base, layers, context);
    };
}

void play(const VideoMediaComposition::Prepared& prepared,
          const std::vector<VideoMediaOverlay>& media) {
    av::Player player(std::make_unique<av::NullAudioOutput>());
    player.setDisplaySize(QSize(1280, 720));
    auto state = std::make_shared<MediaRenderState>(renderer(media));
    auto item = av::PlayerItem::forComposition(prepared.asset,
                                               prepared.videoComposition(QSizeF(1536, 864), state),
                                               prepared.audioMix(std::nullopt, media));
    player.replaceCurrentItem(item);
    bench::runUntil([&] { return !player.currentImage().isNull() && !player.isSeeking(); });
    std::vector<double> behind;
    QObject::connect(&player, &av::Player::frameChanged, [&] {
        if (player.rate() != 0)
            behind.push_back(player.currentTime() - player.currentImageTime());
    });
    const auto before = player.statistics();
    player.play();
    bench::runUntil([&] { return player.currentTime() >= seconds - 0.5; });
    player.pause();
    const auto after = player.statistics();
    std::sort(behind.begin(), behind.end());
    const auto percentile = [&](double p) {
        return behind.empty() ? 0.0 : behind[std::size_t(p * double(behind.size() - 1))] * 1000;
    };
    std::printf("played 60 s at 1x: %lld pictures shown, %lld dropped (decoder skipped %lld)\n",
                (long long)(after.presentedFrames - before.presentedFrames),
                (long long)(after.droppedFrames - before.droppedFrames),
                (long long)(after.skippedFrames - before.skippedFrames));
    std::printf("  picture behind the clock: median %.1f ms, 99th percentile %.1f ms, largest "
                "%.1f ms (a frame is 33.3 ms)\n",
                percentile(0.5), percentile(0.99), percentile(1.0));
}

double renderOffline(const VideoMediaComposition::Prepared& prepared,
                     const std::vector<VideoMediaOverlay>& media) {
    auto state = std::make_shared<MediaRenderState>(renderer(media));
    av::CompositionReader reader(prepared.asset,
                                 prepared.videoComposition(QSizeF(1920, 1080), state), {});
    int frames = 0;
    const double before = bench::cpuSeconds(RUSAGE_SELF);
    reader.readVideo(0, av::MediaTime::ticks(seconds), [&](std::int64_t, QImage&&) {
        ++frames;
        return true;
    });
    const double cpu = bench::cpuSeconds(RUSAGE_SELF) - before;
    std::printf("ours offline at 1920x1080: %d frames, CPU %.1f s\n", frames, cpu);
    return cpu;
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
    const QString base = folder + QStringLiteral("/base-1080p.mp4");
    const QString inserted = folder + QStringLiteral("/inserted-720p.mp4");
    const QString picture = folder + QStringLiteral("/picture.png");
    if ((!QFile::exists(base) && !bench::makeLongGopClip(QStringLiteral("1920x1080"), 60, base)) ||
        (!QFile::exists(inserted) &&
         !bench::makeLongGopClip(QStringLiteral("1280x720"), 60, inserted)))
        return 1;
    QImage still(640, 360, QImage::Format_RGB32);
    still.fill(QColor(240, 180, 20));
    if (!still.save(picture))
        return 1;
    bench::warm(base);
    bench::warm(inserted);
    cpu_set_t cores;
    CPU_ZERO(&cores);
    sched_getaffinity(0, sizeof cores, &cores);
    std::printf("on %d cores\n", CPU_COUNT(&cores));

    const std::vector<VideoMediaOverlay> media = overlays(inserted, picture);
    const VideoMediaComposition::Prepared prepared =
        VideoMediaComposition::prepare(wholeFile(base), media);
    play(prepared, media);
    const double ours = renderOffline(prepared, media);

    // melt's null consumer never asks for pictures, so nothing would be decoded or composed:
    // the frames go as raw video to /dev/null instead.
    const double melt = bench::childCpu(
        QStringLiteral("melt"),
        {base, QStringLiteral("-track"), inserted, QStringLiteral("-transition"),
         QStringLiteral("affine"), QStringLiteral("a_track=0"), QStringLiteral("b_track=1"),
         QStringLiteral("rect=1152 100 672 378 1"), QStringLiteral("-consumer"),
         QStringLiteral("avformat:/dev/null"), QStringLiteral("f=rawvideo"),
         QStringLiteral("vcodec=rawvideo"), QStringLiteral("pix_fmt=yuv420p"),
         QStringLiteral("an=1"), QStringLiteral("real_time=0"),
         // Without it melt stays paused on the last frame, drawing it again and again.
         QStringLiteral("terminate_on_pause=1")});
    const double ffmpeg =
        bench::childCpu(QStringLiteral("ffmpeg"),
                        {"-hide_banner", "-loglevel", "error", "-nostdin", "-i", base, "-i",
                         inserted, "-loop", "1", "-i", picture, "-filter_complex",
                         "[1:v]scale=672:378[v];[2:v]scale=384:216[p];[0:v][v]overlay=1152:100[a];"
                         "[a][p]overlay=192:734:shortest=1",
                         "-an", "-f", "null", "-"});
    std::printf("melt two-track affine: CPU %.1f s; ours / melt = %.2fx (target <= 0.8x)\n", melt,
                ours / melt);
    std::printf("ffmpeg scale,overlay: CPU %.1f s; ours / ffmpeg = %.2fx (target <= 1.5x)\n",
                ffmpeg, ours / ffmpeg);
    return 0;
}
