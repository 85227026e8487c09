#include "platform/av/VideoPipeline.h"
#include "platform/av/Compositor.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaTime.h"
#include "platform/av/PlayerItem.h"
#include "platform/av/VideoFrameReader.h"
#include "support/EventLoop.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"

#include <QElapsedTimer>
#include <QPainter>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace morvane::av {
namespace {

using MediaTime::ticks;

// 320x240 testsrc2 at 30 fps with B-frames, key frames exactly every `gop` frames.
QString video(int seconds, int gop) {
    return test::MediaFixtures::make(
        QStringLiteral("pipeline-%1s-gop%2.mp4").arg(seconds).arg(gop),
        {"-f", "lavfi", "-i",
         QStringLiteral("testsrc2=size=320x240:rate=30:duration=%1").arg(seconds), "-c:v",
         "libx264", "-preset", "veryfast", "-g", QString::number(gop), "-keyint_min",
         QString::number(gop), "-sc_threshold", "0", "-pix_fmt", "yuv420p"});
}

std::shared_ptr<const PlaybackPlan> planOf(const QString& path) {
    auto item = PlayerItem::forFile(path);
    EXPECT_TRUE(test::waitUntil([&] { return item->status() != PlayerItem::Status::unknown; }));
    EXPECT_EQ(item->status(), PlayerItem::Status::readyToPlay) << item->errorText().toStdString();
    return item->plan();
}

// A pipeline on a clock the test moves by hand.
struct Playing {
    Playing(std::shared_ptr<const PlaybackPlan> plan, std::int64_t from)
        : plan(plan), now(from), pipeline(plan, from, [this] { return now.load(); }) {}

    // The next frame, waiting for it; none once the pipeline finished.
    std::optional<PlaybackFrames::Frames> next() {
        QElapsedTimer waited;
        waited.start();
        while (!pipeline.frontSpan()) {
            if (pipeline.finished() || waited.elapsed() > 60000)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return pipeline.take();
    }

    // Takes `count` frames with the clock kept at each frame's start, as a player on time does;
    // their spans.
    std::vector<PlaybackFrames::Span> keepUp(int count) {
        std::vector<PlaybackFrames::Span> spans;
        for (int i = 0; i < count; ++i) {
            const auto frames = next();
            if (!frames)
                break;
            now = frames->span.start;
            spans.push_back(frames->span);
        }
        return spans;
    }

    std::shared_ptr<const PlaybackPlan> plan;
    std::atomic<std::int64_t> now;
    VideoPipeline pipeline;
};

bool consecutive(const std::vector<PlaybackFrames::Span>& spans) {
    for (std::size_t i = 1; i < spans.size(); ++i)
        if (spans[i].start != spans[i - 1].end)
            return false;
    return true;
}

const std::int64_t frameTicks = ticks(1.0 / 30);

// Takes frames while the clock stays `lead` ahead of each one taken, as on a machine that cannot
// keep up; the frames decoded once the clock ran ahead.
std::vector<PlaybackFrames::Span> fallBehind(Playing& playing, std::int64_t lead, int count) {
    std::vector<PlaybackFrames::Span> spans;
    for (int i = 0; i < count; ++i) {
        const auto frames = playing.next();
        if (!frames)
            break;
        playing.now = std::min(frames->span.end + lead, playing.plan->duration);
        spans.push_back(frames->span);
    }
    return spans;
}

// Skipping is decided per frame: a clock that runs ahead makes the decoder read on to it (from a
// key frame when it is more than a group of pictures ahead) without converting what it passes,
// and once the clock is kept every frame comes again. The decoder is positioned once and never
// flushed afterwards.
TEST(VideoPipeline, SkippingRisesWithTheClockAndFallsBackToEveryFrameWithoutAFlush) {
    Playing playing(planOf(video(30, 30)), 0);
    std::vector<PlaybackFrames::Span> spans = playing.keepUp(12);
    ASSERT_EQ(spans.size(), 12u);
    EXPECT_TRUE(consecutive(spans));
    EXPECT_EQ(spans.front().start, 0);
    EXPECT_EQ(playing.pipeline.statistics().skippedFrames, 0);

    struct Lateness {
        double seconds;
        const char* what;
    };
    // More than a group of pictures (1 s) behind, then less than one.
    for (const Lateness late : {Lateness{1.5, "key frame jumps"}, Lateness{0.4, "reading on"}}) {
        const std::int64_t skippedBefore = playing.pipeline.statistics().skippedFrames;
        spans = fallBehind(playing, ticks(late.seconds), 10);
        ASSERT_EQ(spans.size(), 10u) << late.what;
        // Every frame handed over is on time for the clock when it was decoded; the frames
        // decoded meanwhile follow it, so that the pictures keep up with the clock. Those already
        // on their way when it ran ahead (the queue's two and the one being decoded) come first,
        // and a busy machine may have decoded them all before the clock moved.
        const std::int64_t onTheirWay = 3;
        EXPECT_GE(spans.back().end - spans.front().start,
                  ticks(late.seconds) + (std::int64_t(spans.size()) - onTheirWay) * frameTicks)
            << late.what;
        EXPECT_GT(playing.pipeline.statistics().skippedFrames, skippedBefore) << late.what;
        // Kept again: past the frames queued meanwhile, every frame.
        spans = playing.keepUp(30);
        ASSERT_EQ(spans.size(), 30u) << late.what;
        spans.erase(spans.begin(), spans.begin() + 6);
        EXPECT_TRUE(consecutive(spans)) << late.what;
    }
    EXPECT_EQ(playing.pipeline.statistics().decoderFlushes, 1);
}

// A machine that stays more than a group of pictures (5 s here) behind makes the decoder jump
// from key frame to key frame; at the last one it reads on, hands over the last frame and ends
// normally. The same when playing starts in the last group of pictures.
TEST(VideoPipeline, TheEndOfALongGroupOfPicturesEndsTheItemWithTheLastFrame) {
    const QString path = video(40, 150);
    const auto plan = planOf(path);
    VideoFrameReader reader(path);
    const QImage lastFrame = reader.frame(reader.index().size() - 1).image;
    for (const double from : {0.0, 36.0}) {
        Playing playing(plan, ticks(from));
        playing.keepUp(3);
        const std::vector<PlaybackFrames::Span> spans = fallBehind(playing, ticks(5.5), 100);
        ASSERT_FALSE(spans.empty()) << from;
        ASSERT_TRUE(test::waitUntil([&] { return playing.pipeline.finished(); })) << from;
        EXPECT_FALSE(playing.pipeline.failure()) << from;
        EXPECT_EQ(spans.back().end, plan->duration) << from;
        EXPECT_GT(spans.back().start, plan->duration - 2 * frameTicks) << from;
        EXPECT_EQ(playing.pipeline.statistics().decoderFlushes, 1) << from;
    }
    // The last picture handed over is the last frame.
    Playing playing(plan, ticks(36.0));
    playing.now = plan->duration;
    std::optional<PlaybackFrames::Frames> last;
    while (auto frames = playing.next())
        last = std::move(frames);
    ASSERT_TRUE(last);
    const auto& picture = last->request.sourceFrames.at(*plan->baseTrack);
    ASSERT_TRUE(picture);
    EXPECT_GT(test::psnr(*picture, lastFrame), 40);
}

// Played frames come from the reader's pool of buffers, turned ones too: playing allocates only
// as many as are on their way at once (the queue, the frame being decoded, the one on screen),
// not one per frame.
TEST(VideoPipeline, PlayingReusesThePictureBuffersOfUprightAndTurnedVideo) {
    for (const QString& path :
         {test::MediaFixtures::standard(), test::MediaFixtures::rotated90()}) {
        Playing playing(planOf(path), 0);
        ASSERT_EQ(playing.keepUp(60).size(), 60u) << path.toStdString();
        EXPECT_LE(playing.pipeline.statistics().allocatedImages, 8) << path.toStdString();
    }
}

// Composited playing, as the player does it: each frame's request goes to the compositor, which
// draws on a copy of the picture and keeps the last sources, and the last picture stays on
// screen. With the clock kept, every frame is handed over and drawn, none is passed over, and the
// readers' pools still reuse their buffers however long the pictures are held.
TEST(VideoPipeline, ComposedPlayingShowsEveryFrameFromReusedBuffers) {
    Playing playing(planOf(video(6, 30)), 0);
    Compositor compositor;
    VideoComposition video;
    video.renderSize = QSize(320, 240);
    video.compositor = [](const CompositorRequest& request) {
        QImage image = request.sourceFrames.begin()->second.value_or(QImage());
        QPainter painter(&image);
        painter.fillRect(40, 40, 100, 80, QColor(255, 0, 0));
        return image;
    };
    compositor.setVideoComposition(video);
    std::mutex mutex;
    QImage onScreen;
    int drawn = 0;
    for (int i = 0; i < 150; ++i) {
        const auto frames = playing.next();
        ASSERT_TRUE(frames) << i;
        playing.now = frames->span.start;
        compositor.startRequest(frames->request, [&](QImage image, std::int64_t, std::uint64_t) {
            std::lock_guard lock(mutex);
            onScreen = std::move(image);
            ++drawn;
        });
        // Drawn before the next frame is due, as on a machine that keeps up.
        ASSERT_TRUE(test::waitUntil([&] {
            std::lock_guard lock(mutex);
            return drawn == i + 1;
        })) << i;
    }
    const VideoPipeline::Statistics statistics = playing.pipeline.statistics();
    EXPECT_EQ(statistics.skippedFrames, 0);
    EXPECT_EQ(statistics.lateFrames, 0);
    EXPECT_LE(statistics.allocatedImages, 8);
    std::lock_guard lock(mutex);
    EXPECT_EQ(onScreen.pixelColor(60, 60).red(), 255);
}

// Stopping wakes a worker blocked on a full queue and one decoding, at once and every time.
TEST(VideoPipeline, StopsWhileFullOrDecoding) {
    const auto plan = planOf(video(30, 30));
    for (int round = 0; round < 40; ++round) {
        Playing playing(plan, ticks(0.1 * round));
        if (round % 2 == 0) {
            ASSERT_TRUE(test::waitUntil([&] { return playing.pipeline.isPrimed(); }));
            // Taking keeps the worker going round its wait while the pipeline stops.
            std::thread taker([&] { playing.keepUp(3); });
            playing.pipeline.stop();
            taker.join();
        }
    }
}

// 10 s of 4K video with its only key frame at 0, and an all-intra proxy of its first 6.1 s at
// 1536x864: what the seek preview plays after a pause near the start.
struct ProxiedSource {
    QString source = test::MediaFixtures::make(
        QStringLiteral("pipeline-4k-gop300.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=size=3840x2160:rate=30:duration=10", "-c:v", "libx264",
         "-preset", "ultrafast", "-crf", "51", "-g", "300", "-keyint_min", "300", "-sc_threshold",
         "0", "-pix_fmt", "yuv420p"});
    QString proxy = test::MediaFixtures::make(QStringLiteral("pipeline-4k-gop300-proxy.mp4"),
                                              {"-i", source, "-t", "6.1", "-vf", "scale=1536:864",
                                               "-c:v", "libx264", "-preset", "ultrafast", "-crf",
                                               "40", "-g", "1", "-pix_fmt", "yuv420p"});
};

// The proxy's segment, then the source's from the proxy's end: the seek preview's item.
std::shared_ptr<const PlaybackPlan> proxiedPlan(const ProxiedSource& files, std::int64_t handover) {
    const int sourceTrack = MediaAsset::open(files.source).firstVideoTrack()->id;
    const int proxyTrack = MediaAsset::open(files.proxy).firstVideoTrack()->id;
    Composition composition;
    const int track = composition.addTrack(MediaType::video);
    composition.insertTimeRange(track, files.proxy, proxyTrack, {0, handover}, 0);
    composition.insertTimeRange(track, files.source, sourceTrack,
                                {handover, ticks(10.0) - handover}, handover);
    VideoComposition video;
    video.renderSize = QSize(1536, 864);
    video.frameDuration = frameTicks;
    auto item = PlayerItem::forComposition(std::move(composition), std::move(video));
    EXPECT_TRUE(test::waitUntil([&] { return item->status() != PlayerItem::Status::unknown; }));
    EXPECT_EQ(item->status(), PlayerItem::Status::readyToPlay) << item->errorText().toStdString();
    return item->plan();
}

// Playing on after a pause at 2 s goes from the proxy into the source at 6.1 s, in the middle of
// a group of pictures that started at 0. The source is opened and decoded up to there while the
// proxy plays, so every picture after the hand-over comes on time: none is skipped and none
// stands still more than two frame intervals. Held to the wall clock: it runs alone.
TEST(VideoPipeline, FromAProxyIntoALongGroupOfPicturesOf4KEveryPictureComesOnTime) {
    const ProxiedSource files;
    const std::int64_t handover = ticks(6.1);
    const auto plan = proxiedPlan(files, handover);
    ASSERT_TRUE(plan);
    const std::int64_t from = ticks(2.0);
    std::atomic<bool> started = false;
    QElapsedTimer wall;
    VideoPipeline pipeline(plan, from, [&] {
        return started ? std::min(from + ticks(wall.nsecsElapsed() / 1e9), plan->duration) : from;
    });
    // As the player does: the clock starts with the first pictures.
    pipeline.waitUntilPrimed(std::chrono::seconds(10));
    wall.start();
    started = true;
    // Every frame the pipeline hands over, taken as soon as it is due (a busy machine may make
    // the test itself late to take two at once: that is not the pipeline's doing).
    std::int64_t handedOver = 0;
    std::int64_t handedOverAfterHandover = 0;
    QElapsedTimer limit;
    limit.start();
    while (!pipeline.finished() && limit.elapsed() < 30000) {
        const std::int64_t now = from + ticks(wall.nsecsElapsed() / 1e9);
        while (const auto span = pipeline.frontSpan()) {
            if (span->start > now)
                break;
            const PlaybackFrames::Span taken = pipeline.take().span;
            ++handedOver;
            handedOverAfterHandover += taken.start >= handover ? 1 : 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(pipeline.finished());
    EXPECT_FALSE(pipeline.failure());
    // The pipeline's own counters: no frame came more than two frame intervals after its time
    // and none was passed over to catch up.
    const VideoPipeline::Statistics statistics = pipeline.statistics();
    EXPECT_EQ(statistics.lateFrames, 0);
    EXPECT_EQ(statistics.skippedFrames, 0);
    // 3.9 s of the source's 30 frames a second, of 8 s.
    EXPECT_EQ(handedOverAfterHandover, 117);
    EXPECT_EQ(handedOver, 240);
}

} // namespace
} // namespace morvane::av
