/*
 * Checks how a prepared timeline turns into sound and picture: volume steps and audio mixes,
 * slices, retiming, and the video composition that a compositor draws through. The audio tests
 * share a fixture with two camera pieces on one track and a clip on another, while the slice,
 * retiming and drawing tests start from one small timeline of base, black and overlay. Times are
 * written in seconds and turned into ticks, and time ranges are a start and a duration. The
 * drawing tests put their own renderer into a shared render state, so they can see what the
 * compositor hands over and hold it back in the middle of a frame.
 */
#include "media/render/VideoMediaPrepared.h"

#include "media/VideoMediaError.h"
#include "media/render/MediaRenderState.h"
#include "platform/av/Compositor.h"
#include "platform/av/MediaTime.h"

#include <gtest/gtest.h>

#include <QColor>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>

namespace morvane {
namespace {

using av::MediaTime::ticks;
using VideoMediaComposition::Prepared;
using VideoMediaComposition::VolumeStep;

VideoMediaOverlay sounding(double start, double end, double gain = 1) {
    VideoMediaOverlay overlay;
    overlay.kind = VideoMediaKind::video;
    overlay.start = start;
    overlay.end = end;
    overlay.audioGain = gain;
    return overlay;
}

TEST(VideoMediaPrepared, ConstantVolumesAreStepsWhereTheFirstStartingIntervalWins) {
    const float none = 0.25f;
    EXPECT_EQ(
        VideoMediaComposition::constantVolumeParameters(ticks(10), none,
                                                        {{4, 8, 0.8f}, {2, 5, 0.5f}}),
        (std::vector<VolumeStep>{{0, none}, {ticks(2), 0.5f}, {ticks(5), 0.8f}, {ticks(8), none}}));
    // An interval begun before zero is cut to start at 0, so no default step precedes it; one that
    // starts at 12 s, past the 10 s duration, leaves no step.
    EXPECT_EQ(VideoMediaComposition::constantVolumeParameters(ticks(10), none,
                                                              {{-1, 1, 0.5f}, {12, 14, 0.9f}}),
              (std::vector<VolumeStep>{{0, 0.5f}, {ticks(1), none}}));
    EXPECT_EQ(VideoMediaComposition::constantVolumeParameters(ticks(10), none, {}),
              (std::vector<VolumeStep>{{0, none}}));
}

class PreparedMixTest : public ::testing::Test {
protected:
    void SetUp() override {
        prepared.duration = ticks(10);
        camera = {sounding(2, 4, 0.5), sounding(6, 8, 2)};
        // Both pieces map to the same track, so its volume has to be joined from two overlays,
        // with silence between them.
        for (VideoMediaOverlay& piece : camera) {
            piece.webcamGroupID = group;
            prepared.mediaAudioTrackIDs[piece.id] = cameraTrack;
        }
        clip = sounding(1, 3, 0.7);
        prepared.mediaAudioTrackIDs[clip.id] = clipTrack;
    }

    // Not in time order, so the mix can't lean on a sorted list. The clip sits at index 1, which
    // the muting test below relies on.
    std::vector<VideoMediaOverlay> all() const { return {camera[1], clip, camera[0]}; }

    Prepared prepared;
    const QUuid group = QUuid::createUuid();
    const int cameraTrack = 5;
    const int clipTrack = 6;
    std::vector<VideoMediaOverlay> camera;
    VideoMediaOverlay clip;
};

TEST_F(PreparedMixTest, OverlaySoundIsHeardOnlyWhileItShowsAtItsGain) {
    av::AudioMix base;
    // Track 1 belongs to no overlay and must come through untouched; the camera track's 0.9 is
    // there to be replaced by the overlay's own gain.
    base.setVolume(1, 0.3f, 0);
    base.setVolume(cameraTrack, 0.9f, 0);
    const av::AudioMix mix = prepared.audioMix(base, all());

    EXPECT_FLOAT_EQ(mix.volume(1, ticks(5)), 0.3f) << "the base's own track kept";
    struct Heard {
        double at;
        float camera;
    };
    // 2.5 s and 7 s fall inside the pieces at 2–4 s and 6–8 s, 5 s in the gap between them. The
    // gain of 2 is expected unclamped.
    for (const Heard& heard : std::vector<Heard>{{0, 0}, {2.5, 0.5f}, {5, 0}, {7, 2}, {9, 0}}) {
        SCOPED_TRACE(heard.at);
        EXPECT_FLOAT_EQ(mix.volume(cameraTrack, ticks(heard.at)), heard.camera)
            << "replaced, not doubled";
    }
    EXPECT_FLOAT_EQ(mix.volume(clipTrack, ticks(2)), 0.7f);

    std::vector<VideoMediaOverlay> muted = all();
    // Only the camera pieces carry a group, so they are silenced by muting and the clip by being
    // disabled: two separate ways to the same silence.
    for (VideoMediaOverlay& overlay : muted)
        overlay.muted = overlay.webcamGroupID.has_value();
    muted[1].enabled = false;
    const av::AudioMix silent = prepared.audioMix(std::nullopt, muted);
    for (const double at : {0.0, 2.5, 7.0, 9.9})
        EXPECT_FLOAT_EQ(silent.volume(cameraTrack, ticks(at)), 0);
    EXPECT_FLOAT_EQ(silent.volume(clipTrack, ticks(2)), 0);
    EXPECT_FLOAT_EQ(prepared.audioMix(std::nullopt, {}).volume(clipTrack, 0), 0)
        << "a track without a known overlay is silent";
}

// A base track of 0–6 s with black after it, an overlay track over 1–3 s.
Prepared preparedOverBlack() {
    Prepared prepared;
    prepared.baseTrackID = prepared.asset.addTrack(av::MediaType::video);
    prepared.asset.insertTimeRange(prepared.baseTrackID, QStringLiteral("/base.mp4"), 1,
                                   {0, ticks(6)}, 0);
    prepared.asset.insertBlackTimeRange(prepared.baseTrackID, {ticks(6), ticks(2)});
    const int overlay = prepared.asset.addTrack(av::MediaType::video);
    // The clip's own 0–2 s is laid at 1 s, so it covers 1–3 s of the timeline.
    prepared.asset.insertTimeRange(overlay, QStringLiteral("/clip.mp4"), 1, {0, ticks(2)},
                                   ticks(1));
    prepared.mediaTrackIDs[QUuid::createUuid()] = overlay;
    prepared.baseRanges = {{0, ticks(6)}};
    prepared.duration = ticks(8);
    prepared.frameDuration = ticks(1.0 / 30);
    return prepared;
}

TEST(VideoMediaPrepared, SlicesKeepOnlyTheirRange) {
    const Prepared prepared = preparedOverBlack();
    // An empty range and one that starts before zero are both refused.
    for (const av::TimeRange wrong : {av::TimeRange{0, 0}, av::TimeRange{-1, ticks(1)}})
        EXPECT_THROW(prepared.sliced(wrong), VideoMediaError);

    // The slice covers 4–7 s: the base's last two seconds move to 0–2 s, and a second of black
    // follows. The segment still reads its file from 4 s, as only timeline positions shift.
    const Prepared tail = prepared.sliced({ticks(4), ticks(3)});
    EXPECT_EQ(tail.duration, ticks(3));
    EXPECT_EQ(tail.asset.duration(), ticks(3));
    EXPECT_EQ(tail.baseRanges, (std::vector<av::TimeRange>{{0, ticks(2)}}));
    EXPECT_TRUE(tail.mediaTrackIDs.empty()) << "the overlay's video is cut out";
    EXPECT_EQ(tail.asset.track(prepared.baseTrackID)->segments.front().source,
              (av::TimeRange{ticks(4), ticks(2)}));

    // A slice wholly past the end keeps its asked length, as one empty segment on the base track,
    // instead of failing.
    const Prepared past = prepared.sliced({ticks(20), ticks(2)});
    EXPECT_EQ(past.asset.duration(), ticks(2));
    EXPECT_TRUE(past.baseRanges.empty());
    EXPECT_TRUE(past.mediaTrackIDs.empty());
    const auto& only = past.asset.track(prepared.baseTrackID)->segments;
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only.front().kind, av::CompositionSegment::Kind::empty);

    EXPECT_EQ(prepared.sliced({ticks(1), ticks(1)}).mediaTrackIDs, prepared.mediaTrackIDs);
}

TEST(VideoMediaPrepared, RetimingStoresOnlyAClockThatChangesTime) {
    Prepared prepared = preparedOverBlack();
    // An entry is put in first, so that the empty map below shows that retiming drops it, even
    // with an identity clock.
    prepared.mediaAudioTrackIDs[QUuid::createUuid()] = 9;
    const VideoSpeedClock identity(8, {});
    const Prepared same = prepared.retimed(prepared.asset, identity);
    EXPECT_FALSE(same.speedClock);
    EXPECT_TRUE(same.mediaAudioTrackIDs.empty());
    EXPECT_EQ(same.baseRanges, prepared.baseRanges);

    VideoSpeedEffect faster;
    faster.start = 0;
    faster.end = 4;
    faster.rate = 2;
    const VideoSpeedClock clock(8, {faster});
    ASSERT_FALSE(clock.isIdentity());
    const Prepared quick = prepared.retimed(prepared.asset, clock);
    ASSERT_TRUE(quick.speedClock);
    ASSERT_EQ(quick.baseRanges.size(), 1u);
    // The base's end at 6 s must land where the clock itself puts it; the tolerance allows for
    // rounding to whole ticks.
    EXPECT_NEAR(av::MediaTime::seconds(quick.baseRanges.front().end()), clock.outputTime(6), 1e-6);
    EXPECT_EQ(quick.mediaTrackIDs, prepared.mediaTrackIDs);
}

QImage filled(QSize size, Qt::GlobalColor colour) {
    QImage image(size, QImage::Format_RGBA8888);
    image.fill(colour);
    return image;
}

TEST(VideoMediaPrepared, TheCompositorDrawsBlackOutsideTheBaseAndPassesOverlayFrames) {
    const Prepared prepared = preparedOverBlack();
    std::map<QUuid, QImage> given;
    auto state = std::make_shared<MediaRenderState>(
        [&given](const QImage& base, const std::map<QUuid, QImage>& frames, const auto&, double) {
            given = frames;
            return base;
        });
    const av::VideoComposition video = prepared.videoComposition(QSizeF(64, 36), state);
    EXPECT_EQ(video.renderSize, QSize(64, 36));
    EXPECT_EQ(video.frameDuration, prepared.frameDuration);
    const int overlayTrack = prepared.mediaTrackIDs.begin()->second;

    av::CompositorRequest request;
    request.renderSize = QSize(64, 36);
    request.time = ticks(2);
    request.sourceFrames[prepared.baseTrackID] = filled(request.renderSize, Qt::red);
    request.sourceFrames[overlayTrack] = filled(QSize(16, 16), Qt::green);
    EXPECT_EQ(video.compositor(request).pixelColor(5, 5), QColor(Qt::red));
    ASSERT_EQ(given.size(), 1u);
    EXPECT_EQ(given.begin()->first, prepared.mediaTrackIDs.begin()->first);
    EXPECT_EQ(state->cachedSources(2.0)->frames.size(), 1u);

    // 7 s lies past the base's 0–6 s, so black is expected although the request still carries the
    // red base frame.
    request.time = ticks(7);
    request.sourceFrames[overlayTrack] = std::nullopt;
    const QImage outside = video.compositor(request);
    EXPECT_EQ(outside.size(), QSize(64, 36));
    EXPECT_EQ(outside.pixelColor(5, 5), QColor(Qt::black));
    EXPECT_TRUE(given.empty()) << "no frame, no entry";

    // The composition shares this state, so the new renderer takes effect without building the
    // composition again.
    state->update([](const QImage&, const auto&, const auto&, double) { return QImage(); });
    EXPECT_TRUE(video.compositor(request).isNull()) << "an unusable result is not delivered";
}

TEST(VideoMediaPrepared, RenderSizesMustBeFiniteAndWithinLimits) {
    const Prepared prepared = preparedOverBlack();
    const auto state = std::make_shared<MediaRenderState>(MediaRenderState::Renderer());
    EXPECT_NO_THROW(prepared.videoComposition(QSizeF(32768, 32768), state));
    // 32768 a side is the largest size accepted; half a pixel, NaN and infinity are refused like
    // 32769.
    for (const QSizeF wrong :
         {QSizeF(32769, 10), QSizeF(10, 32769), QSizeF(0.5, 10), QSizeF(std::nan(""), 10),
          QSizeF(10, std::numeric_limits<double>::infinity())})
        EXPECT_THROW(prepared.videoComposition(wrong, state), VideoMediaError);
}

// The media compositor runs on the engine's render thread: a request in flight when everything
// pending is cancelled never reaches the screen, and the next one does.
TEST(VideoMediaPrepared, ARequestCancelledWhileDrawnIsNeverDelivered) {
    const Prepared prepared = preparedOverBlack();
    std::mutex mutex;
    std::condition_variable changed;
    bool drawing = false;
    bool released = false;
    auto state = std::make_shared<MediaRenderState>(
        [&](const QImage& base, const auto&, const auto&, double) {
            // The renderer reports that it has begun, then blocks until released. The flag stays
            // set, so later requests pass straight through.
            std::unique_lock lock(mutex);
            drawing = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
            return base;
        });
    av::Compositor compositor;
    compositor.setVideoComposition(prepared.videoComposition(QSizeF(32, 18), state));
    std::atomic<int> delivered = 0;
    std::atomic<std::int64_t> deliveredTime = -1;
    // The time is stored before the count goes up, so whoever sees the new count also sees its
    // time.
    const auto deliver = [&](QImage, std::int64_t time, std::uint64_t) {
        deliveredTime = time;
        ++delivered;
    };
    av::CompositorRequest request;
    request.renderSize = QSize(32, 18);
    request.time = ticks(1);
    compositor.startRequest(request, deliver);
    {
        // Cancelling has to wait until the renderer is running; otherwise the request might be
        // dropped before it was ever in flight.
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return drawing; });
    }
    compositor.cancelAllPending();
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    request.time = ticks(2);
    compositor.startRequest(request, deliver);
    // Waits at most 5 s (500 × 10 ms). The count of 1 and the time of 2 s together show that the
    // cancelled request at 1 s was not the one delivered.
    for (int i = 0; i < 500 && delivered == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(deliveredTime, ticks(2));

    // An unusable picture leaves the last one on screen.
    state->update([](const QImage&, const auto&, const auto&, double) { return QImage(); });
    request.time = ticks(3);
    compositor.startRequest(request, deliver);
    // A missing delivery gives no signal to wait for, so a wrong one gets 300 ms to turn up.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(delivered, 1);
}

} // namespace
} // namespace morvane
