// Playback measures of the media engine on a 1080p file with key frames every 2 s (run it on two
// cores: `taskset -c 0,1 build/PlayerBench`):
// - 1080p30 played for 60 s with a compositor that draws a rectangle: presented and dropped
//   frames, and how far the picture on screen lies from the sound heard (the audio clock) at
//   each presented frame and at the end;
// - 16× playback: how fast the clock runs against the wall clock, and how many frames a second
//   are shown while the decoder skips.

#include "BenchFfmpeg.h"
#include "platform/TemporaryFolder.h"
#include "platform/av/NullAudioOutput.h"
#include "platform/av/Player.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace morvane;

namespace {

void runUntil(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

std::shared_ptr<av::PlayerItem> install(av::Player& player, const QString& file) {
    auto item = av::PlayerItem::forFile(file);
    player.replaceCurrentItem(item);
    runUntil([&] { return !player.currentImage().isNull() && !player.isSeeking(); });
    return item;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
    const QString file = folder.filePath(QStringLiteral("1080p.mp4"));
    if (!bench::runFfmpeg({"-f",
                    "lavfi",
                    "-i",
                    "testsrc2=size=1920x1080:rate=30:duration=62",
                    "-f",
                    "lavfi",
                    "-i",
                    "sine=frequency=1000:duration=62",
                    "-c:v",
                    "libx264",
                    "-preset",
                    "veryfast",
                    "-g",
                    "60",
                    "-keyint_min",
                    "60",
                    "-sc_threshold",
                    "0",
                    "-pix_fmt",
                    "yuv420p",
                    "-c:a",
                    "aac",
                    file})) {
        std::fprintf(stderr, "ffmpeg could not make the 1080p file\n");
        return 1;
    }

    {
        av::Player player(std::make_unique<av::NullAudioOutput>());
        auto item = install(player, file);
        av::VideoComposition video;
        video.renderSize = QSize(1920, 1080);
        video.compositor = [](const av::CompositorRequest& request) {
            QImage image = request.sourceFrames.begin()->second.value_or(QImage());
            if (image.isNull())
                return image;
            QPainter painter(&image);
            painter.fillRect(200, 200, 400, 300, QColor(255, 0, 0, 160));
            return image;
        };
        item->setVideoComposition(video);
        runUntil([&] { return !player.isSeeking(); });
        std::vector<double> offsets;
        QObject::connect(&player, &av::Player::frameChanged, [&] {
            if (player.rate() != 0)
                offsets.push_back(player.currentTime() - player.currentImageTime());
        });
        const auto before = player.statistics();
        player.play();
        runUntil([&] { return player.currentTime() >= 60.0; });
        const double clock = player.currentTime();
        const double picture = player.currentImageTime();
        player.pause();
        const auto after = player.statistics();
        std::sort(offsets.begin(), offsets.end());
        const auto percentile = [&](double p) {
            return offsets.empty() ? 0.0 : offsets[std::size_t(p * double(offsets.size() - 1))];
        };
        std::printf("1080p30, 60 s with a drawing compositor: presented %lld, dropped %lld "
                    "(decoder skipped %lld)\n",
                    (long long)(after.presentedFrames - before.presentedFrames),
                    (long long)(after.droppedFrames - before.droppedFrames),
                    (long long)(after.skippedFrames - before.skippedFrames));
        std::printf("  picture behind the sound: median %.1f ms, 99th percentile %.1f ms, "
                    "max %.1f ms; at 60 s %.1f ms\n",
                    percentile(0.5) * 1000, percentile(0.99) * 1000, percentile(1.0) * 1000,
                    (clock - picture) * 1000);
    }

    {
        av::Player player(std::make_unique<av::NullAudioOutput>());
        install(player, file);
        player.setRate(16);
        // Measured once playing is under way.
        runUntil([&] { return player.currentTime() >= 4.0; });
        const auto before = player.statistics();
        QElapsedTimer wall;
        wall.start();
        const double start = player.currentTime();
        runUntil([&] { return player.currentTime() >= 52.0 || player.rate() == 0; });
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        const double advanced = player.currentTime() - start;
        player.pause();
        const auto after = player.statistics();
        std::printf("16x: the clock ran %.2fx the wall clock; %.1f frames shown per second, "
                    "%lld skipped by the decoder, %lld dropped\n",
                    advanced / seconds,
                    double(after.presentedFrames - before.presentedFrames) / seconds,
                    (long long)(after.skippedFrames - before.skippedFrames),
                    (long long)(after.droppedFrames - before.droppedFrames));
    }
    return 0;
}
