// The hand-over between a tracker thread and the mask analysis beside it.
#include "tracking/render/TrackedCanvasFeed.h"
#include "platform/CancelledError.h"

#include <gtest/gtest.h>

#include <thread>

using namespace morvane;

namespace {

QImage canvasOf(int frame) {
    QImage canvas(4, 4, QImage::Format_RGBA8888);
    canvas.fill(QColor(frame, 0, 0));
    return canvas;
}

// A tracker stepping through file frames 0…count − 1 at 30 a second: one sample per frame, and
// one kept sample before its start.
void track(TrackedCanvasFeed& feed, int count) {
    const std::vector<ReframeSample> kept{{-0.5, 0.1, 0.1, true, std::nullopt}};
    std::vector<ReframeSample> followed;
    for (int frame = 0; frame < count; ++frame) {
        followed.push_back({frame / 30.0, 0.5, 0.5, frame % 2 == 0, std::nullopt});
        const QImage canvas = canvasOf(frame);
        feed.offer({canvas, std::size_t(frame), kept, followed});
    }
}

} // namespace

TEST(TrackedCanvasFeed, EachTakeWaitsForTheTrackPastItsTimeAndGetsOnlyTheWantedCanvases) {
    TrackedCanvasFeed feed(1);
    feed.want({3, 6, 6, 9});
    std::thread tracker([&feed] { track(feed, 12); });

    std::vector<ReframeSample> track;
    const auto take = [&](double time, std::optional<std::size_t> frame) {
        TrackedCanvasFeed::Taken taken = feed.take(time, frame, {});
        track.insert(track.end(), taken.samples.begin(), taken.samples.end());
        EXPECT_GT(track.back().time, time);
        EXPECT_FALSE(taken.tracked);
        return taken.canvas;
    };
    const auto third = take(0.1, 3);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->pixelColor(0, 0).red(), 3);
    // A frame the tracker stepped through but nobody asked for is not kept.
    EXPECT_FALSE(take(0.15, 4));
    EXPECT_EQ(take(0.2, 6)->pixelColor(0, 0).red(), 6);
    // Asked twice, the canvas is still there.
    EXPECT_EQ(take(0.2, 6)->pixelColor(0, 0).red(), 6);
    EXPECT_EQ(take(0.3, 9)->pixelColor(0, 0).red(), 9);
    tracker.join();

    VideoBlurRegion region;
    region.samples = CowVector<ReframeSample>(track);
    feed.finish(region);
    const TrackedCanvasFeed::Taken last = feed.take(1e9, std::nullopt, {});
    ASSERT_TRUE(last.tracked);
    EXPECT_EQ(last.tracked->samples, region.samples);
    // What the tracker added after the takes' times comes with the last take.
    track.insert(track.end(), last.samples.begin(), last.samples.end());
    // The kept sample first, then one per frame, each handed on once.
    ASSERT_EQ(track.size(), 13u);
    EXPECT_EQ(track.front().time, -0.5);
    for (std::size_t i = 1; i < track.size(); ++i)
        EXPECT_EQ(track[i].confident, (i - 1) % 2 == 0);
}

TEST(TrackedCanvasFeed, ClosingFreesATrackerThatWaitsAndATokenEndsATake) {
    // The analysis ends early, before it took anything: the tracker runs on to its end.
    TrackedCanvasFeed closed(1);
    std::thread tracker([&closed] { track(closed, 20); });
    closed.want({1, 2, 3, 4, 5});
    closed.close();
    tracker.join();

    // A take waiting for a track that does not come ends with the token.
    TrackedCanvasFeed waiting;
    waiting.want({});
    const CancellationTokenPtr token = CancellationToken::create();
    std::thread canceller([&token] { token->cancel(); });
    EXPECT_THROW(waiting.take(5, std::nullopt, token), CancelledError);
    canceller.join();
}
