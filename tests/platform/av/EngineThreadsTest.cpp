// The engine's own threads driven straight from the test thread, with no Qt event loop and no
// queued call between them: the decode pipelines, the audio queue between the decode and the
// output threads, the seek worker and the compositor. The thread sanitizer run checks these
// hand-offs (Qt's own queued calls are invisible to it, so tests through the player cannot).
#include "platform/av/AudioGraph.h"
#include "platform/av/AudioPipeline.h"
#include "platform/av/CapturingAudioOutput.h"
#include "platform/av/Compositor.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaTime.h"
#include "platform/av/SeekWorker.h"
#include "platform/av/VideoPipeline.h"
#include "support/MediaFixtures.h"
#include "support/ToneAnalysis.h"

#include <QColor>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace morvane::av {
namespace {

using namespace std::chrono_literals;

// A file's plan made on the test thread, as the player item makes it for a file.
std::shared_ptr<const PlaybackPlan> planFor(const QString& path) {
    // The file must have a video track; a sound track is optional. Each track keeps its file id in
    // the composition, so the same id names both the target and the source of an insertion.
    const MediaAsset asset = MediaAsset::open(path);
    auto plan = std::make_shared<PlaybackPlan>();
    const TimeRange whole{0, MediaTime::ticks(asset.duration())};
    const MediaTrack* picture = asset.firstVideoTrack();
    plan->composition.addTrack(MediaType::video, picture->id);
    plan->composition.insertTimeRange(picture->id, path, picture->id, whole, 0);
    plan->baseTrack = picture->id;
    plan->video.renderSize = picture->naturalSize();
    // Rounded to whole ticks. The seek test counts its frames in steps of this length.
    plan->frameDuration = std::llround(MediaTime::ticksPerSecond / picture->frameRate);
    if (const MediaTrack* sound = asset.firstAudioTrack()) {
        plan->composition.addTrack(MediaType::audio, sound->id);
        plan->composition.insertTimeRange(sound->id, path, sound->id, whole, 0);
    }
    plan->duration = whole.duration;
    return plan;
}

// Values handed from an engine thread to the test thread.
template <typename Value> class Mailbox {
public:
    void post(Value value) {
        {
            // The lock ends before the notification, so a woken waiter does not run straight into
            // a mutex that is still held.
            std::lock_guard lock(mutex);
            values.push_back(std::move(value));
        }
        arrived.notify_all();
    }
    // Waits until `done` holds for the values posted so far; false after 60 s.
    template <typename Predicate> bool waitFor(Predicate done) {
        // The predicate is tested before the first wait, so values posted earlier count. It runs
        // with the mutex held and must not call back into the mailbox, which would deadlock.
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, 60s, [&] { return done(values); });
    }
    // Gives a copy and leaves the values in place, so later calls see them again and posting can
    // go on meanwhile.
    std::vector<Value> taken() {
        std::lock_guard lock(mutex);
        return values;
    }

private:
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Value> values;
};

TEST(EngineThreads, VideoPipelineHandsEveryFrameOverInOrder) {
    const auto plan = planFor(test::MediaFixtures::standard());
    // The clock follows the frames taken, so the pipeline is never late and skips nothing.
    std::atomic<std::int64_t> clock{0};
    VideoPipeline pipeline(plan, 0, [&] { return clock.load(); });
    std::vector<PlaybackFrames::Span> spans;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    // The deadline turns a pipeline that hangs into a failed expectation after the loop.
    while (!pipeline.finished() && std::chrono::steady_clock::now() < deadline) {
        // No span at the front means that no frame is ready yet, not that the video has ended;
        // finished() tells that.
        if (!pipeline.frontSpan()) {
            std::this_thread::sleep_for(1ms);
            continue;
        }
        PlaybackFrames::Frames frames = pipeline.take();
        spans.push_back(frames.span);
        clock = frames.span.start;
        ASSERT_TRUE(frames.request.sourceFrames.at(*plan->baseTrack).has_value());
    }
    ASSERT_TRUE(pipeline.finished());
    ASSERT_EQ(spans.size(), 90u) << "3 s at 30 frames per second";
    EXPECT_EQ(spans.front().start, 0);
    // Each span must begin exactly where the one before it ended, which rules out gaps, overlaps
    // and swapped frames.
    for (std::size_t i = 1; i < spans.size(); ++i)
        EXPECT_EQ(spans[i].start, spans[i - 1].end) << i;
    EXPECT_EQ(pipeline.statistics().skippedFrames, 0);
}

TEST(EngineThreads, SoundReachesTheOutputThreadThroughTheBlockQueue) {
    const auto plan = planFor(test::MediaFixtures::standard());
    auto output = std::make_unique<CapturingAudioOutput>();
    // Moving the pointer into the graph leaves the object where it is, so this reference stays
    // good for as long as the graph keeps the output.
    CapturingAudioOutput& capture = *output;
    AudioGraph graph(std::move(output));
    const std::uint64_t epoch = graph.beginEpoch();
    const auto wanted = MediaTime::ticks(1.5);
    {
        // The inner scope destroys the pipeline before the samples are examined and while the
        // graph it refers to still exists.
        AudioPipeline pipeline(plan, 0, 1.0, graph, epoch, [] { return true; });
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        // Nothing may have been heard yet, in which case the time counts as 0.
        while (graph.heardTime().value_or(0) < wanted &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
    }
    ASSERT_GE(graph.heardTime().value_or(0), wanted);
    const std::vector<float> samples = capture.captured();
    // The recording may begin with silence from before the first block arrived, so the analysis
    // starts at the first frame above the threshold.
    const auto first = test::firstLoudFrame(samples, 0.05f);
    ASSERT_TRUE(first);
    EXPECT_NEAR(test::dominantFrequency(samples, AudioOutput::sampleRate, *first, 24000), 1000, 1);
}

TEST(EngineThreads, SeekWorkerDeliversTheNewestOfOvertakingRequests) {
    const auto plan = planFor(test::MediaFixtures::standard());
    Mailbox<SeekWorker::Result> results;
    SeekWorker worker([&](SeekWorker::Result result) { results.post(std::move(result)); });
    const std::int64_t frame = plan->frameDuration;
    // Asks for frames 4, 8 and so on up to 80 without waiting. Requests in between may be dropped,
    // but generation 20 must arrive.
    for (std::uint64_t generation = 1; generation <= 20; ++generation)
        worker.request({generation, plan, std::int64_t(generation * 4) * frame});
    ASSERT_TRUE(results.waitFor(
        [](const auto& got) { return !got.empty() && got.back().generation == 20; }));
    // The last field steps from the given time by whole frames: -1 from frame 80 must give frame
    // 79.
    worker.request({21, plan, 80 * frame, 0, 0, -1});
    ASSERT_TRUE(results.waitFor(
        [](const auto& got) { return !got.empty() && got.back().generation == 21; }));

    const auto delivered = results.taken();
    // Strictly rising generations mean that no result came twice or after a newer one.
    for (std::size_t i = 1; i < delivered.size(); ++i)
        EXPECT_LT(delivered[i - 1].generation, delivered[i].generation) << i;
    for (const auto& result : delivered) {
        ASSERT_FALSE(result.error);
        EXPECT_TRUE(result.frames.request.sourceFrames.at(*plan->baseTrack).has_value());
    }
    // Generation 21 was requested only after 20 had arrived, so there are at least two results and
    // the last but one belongs to generation 20.
    EXPECT_EQ(delivered[delivered.size() - 2].time, 80 * frame);
    EXPECT_EQ(delivered.back().time, 79 * frame) << "one frame back from frame 80";
}

TEST(EngineThreads, CompositorDeliversOnlyCurrentPicturesWhileAnotherThreadCancels) {
    // Each picture is painted with its request's time, so a picture that reaches the wrong
    // request shows.
    const auto shade = [](std::int64_t time) { return int(time % 250); };
    VideoComposition video;
    video.renderSize = QSize(64, 36);
    video.compositor = [&](const CompositorRequest& request) {
        QImage image(request.renderSize, QImage::Format_RGBA8888);
        image.fill(QColor(shade(request.time), 0, 0));
        return image;
    };
    struct Delivered {
        std::int64_t time;
        std::uint64_t generation;
        int red;
    };
    Mailbox<Delivered> pictures;
    // Declared after the mailbox and so destroyed before it, because the deliveries post there.
    Compositor compositor;
    compositor.setVideoComposition(video);
    const auto deliver = [&](QImage image, std::int64_t time, std::uint64_t generation) {
        // The picture has one colour, so a single pixel tells which request painted it: time 300
        // gives a red of 300 % 250 = 50.
        pictures.post({time, generation, QColor(image.pixel(0, 0)).red()});
    };

    std::atomic<bool> requesting{true};
    // Cancels without a pause, so that cancellations fall at arbitrary points among the 400
    // requests. Any of those may therefore stay undelivered.
    std::thread canceller([&] {
        while (requesting)
            compositor.cancelAllPending();
    });
    for (std::int64_t time = 1; time <= 400; ++time)
        compositor.startRequest({time, {}, video.renderSize}, deliver);
    // The order matters: once the thread is joined nothing cancels any more, so the generation
    // read next is final and the request for time 1000 has to be delivered.
    requesting = false;
    canceller.join();
    const std::uint64_t generation = compositor.generation();
    compositor.startRequest({1000, {}, video.renderSize}, deliver);
    ASSERT_TRUE(
        pictures.waitFor([](const auto& got) { return !got.empty() && got.back().time == 1000; }));

    for (const Delivered& picture : pictures.taken()) {
        EXPECT_EQ(picture.red, shade(picture.time)) << picture.time;
        // No picture can belong to a later generation than the one read after the last
        // cancellation.
        EXPECT_LE(picture.generation, generation);
    }
    EXPECT_EQ(pictures.taken().back().generation, generation);
}

} // namespace
} // namespace morvane::av
