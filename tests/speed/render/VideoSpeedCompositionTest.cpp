#include "speed/render/VideoSpeedComposition.h"

#include "platform/CancelledError.h"
#include "platform/av/MediaTime.h"
#include "speed/VideoSpeedCompositionError.h"
#include "support/AwaitTask.h"
#include "support/HeldWorkers.h"
#include "support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace morvane;
using namespace morvane::test;
using av::MediaTime::ticks;
using Case = VideoSpeedCompositionError::Case;

namespace {

VideoSpeedEffect effect(double start, double end, double rate, double ramps = 0) {
    VideoSpeedEffect e;
    e.start = start;
    e.end = end;
    e.rate = rate;
    e.entryRate = 1;
    e.exitRate = 1;
    e.rampIn = ramps;
    e.rampOut = ramps;
    e.entryCurve = VideoSpeedCurve::smooth;
    e.exitCurve = VideoSpeedCurve::smooth;
    return e;
}

// A prepared composition whose main track (id 1) is `seconds` of empty time and whose overlay
// tracks (ids 2…) hold empty time over each overlay's range.
VideoMediaComposition::Prepared prepared(double seconds,
                                         const std::vector<VideoMediaOverlay>& media = {},
                                         const std::vector<int>& tracks = {}) {
    VideoMediaComposition::Prepared result;
    result.asset.addTrack(av::MediaType::video, 1);
    result.asset.insertEmptyTimeRange(1, {0, ticks(seconds)});
    result.baseTrackID = 1;
    for (std::size_t i = 0; i < media.size(); ++i) {
        const int track = tracks[i];
        if (!result.asset.track(track))
            result.asset.addTrack(av::MediaType::video, track);
        result.asset.insertEmptyTimeRange(
            track, {ticks(media[i].start), ticks(media[i].end) - ticks(media[i].start)});
        result.mediaTrackIDs[media[i].id] = track;
    }
    result.duration = ticks(seconds);
    return result;
}

VideoMediaOverlay overlay(double start, double end) {
    VideoMediaOverlay o;
    o.kind = VideoMediaKind::video;
    o.sourcePath = QStringLiteral("/nonexistent/inset.mp4");
    o.sourceDuration = 100;
    o.sourceWidth = 320;
    o.sourceHeight = 240;
    o.start = start;
    o.end = end;
    return o;
}

VideoAudioClip clip(const QString& path, double start, double end, double gain = 1) {
    VideoAudioClip c;
    c.id = QUuid::createUuid();
    c.name = QStringLiteral("Музыка");
    c.sourcePath = path;
    c.sourceDuration = 10;
    c.start = start;
    c.end = end;
    c.gain = gain;
    return c;
}

// 10 s of a 1 kHz tone as 48 kHz stereo float CAF, laid on the clip's source axis.
QString tenSecondsOfTone() {
    return MediaFixtures::make(QStringLiteral("speed-tone-10s.caf"),
                               {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                QStringLiteral("sine=frequency=1000:sample_rate=48000:duration=10"),
                                QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-c:a"),
                                QStringLiteral("pcm_f32le")});
}

VideoSpeedComposition::Result build(const VideoMediaComposition::Prepared& base,
                                    const std::vector<VideoMediaOverlay>& media,
                                    const VideoSpeedClock& clock,
                                    const std::vector<VideoSpeedComposition::Audio>& audio = {}) {
    return VideoSpeedComposition::build(base, media, clock, audio, *CancellationToken::create());
}

Case failure(const std::function<void()>& run) {
    try {
        run();
    } catch (const VideoSpeedCompositionError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "no VideoSpeedCompositionError";
    return Case::invalidAudio;
}

// The output lengths (seconds) of the material pieces of a track.
std::vector<av::CompositionSegment> pieces(const av::Composition& composition, int track) {
    return composition.track(track)->segments;
}

} // namespace

TEST(VideoSpeedComposition, RefusesWhatCannotBeRetimedBeforeAnyWork) {
    const QUrl pcm = QUrl::fromLocalFile(QStringLiteral("/nonexistent/a.caf"));
    std::vector<VideoSpeedComposition::Audio> tooMany;
    for (int i = 0; i < 130; ++i)
        tooMany.emplace_back(clip(QStringLiteral("/a.wav"), 0, 1), pcm, std::nullopt, false,
                             std::nullopt);
    const VideoSpeedComposition::Audio twice(clip(QStringLiteral("/a.wav"), 0, 1), pcm,
                                             std::nullopt, false, std::nullopt);
    VideoMediaOverlay broken = overlay(3, 2);
    struct Row {
        std::string name;
        VideoSpeedClock clock;
        std::vector<VideoMediaOverlay> media;
        std::vector<VideoSpeedComposition::Audio> audio;
    };
    const std::vector<Row> rows{
        {"invalid clock", VideoSpeedClock(10, {effect(5, 4, 2)}), {}, {}},
        {"no output", VideoSpeedClock(0, {}), {}, {}},
        {"invalid overlays", VideoSpeedClock(10, {effect(2, 4, 2)}), {broken}, {}},
        {"130 sources", VideoSpeedClock(10, {effect(2, 4, 2)}), {}, tooMany},
        {"one clip id twice", VideoSpeedClock(10, {effect(2, 4, 2)}), {}, {twice, twice}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(failure([&] { build(prepared(10), row.media, row.clock, row.audio); }),
                  Case::invalidClock)
            << row.name;
    }
    VideoMediaComposition::Prepared soundOnly;
    soundOnly.asset.addTrack(av::MediaType::audio, 1);
    EXPECT_EQ(failure([&] { build(soundOnly, {}, VideoSpeedClock(10, {effect(2, 4, 2)})); }),
              Case::unavailableTrack);
}

TEST(VideoSpeedComposition, CutPointsAreSortedSnappedAndCollapsed) {
    const double ulp = std::nextafter(10.0, 11.0) - 10.0;
    struct Row {
        std::string name;
        std::vector<double> values;
        double start;
        double end;
        std::vector<double> cuts;
    };
    const std::vector<Row> rows{
        {"bounds only", {}, 2, 10, {2, 10}},
        {"sorted inside", {7, 3, 5}, 2, 10, {2, 3, 5, 7, 10}},
        {"neighbours within 8 ulp collapse",
         {5, 5 + 7 * ulp, 5 + 20 * ulp},
         2,
         10,
         {2, 5, 5 + 20 * ulp, 10}},
        {"near the bounds snap onto them", {2 + 3 * ulp, 10 - 5 * ulp}, 2, 10, {2, 10}},
        {"outside dropped", {1, 11, std::nan(""), INFINITY}, 2, 10, {2, 10}},
        {"small windows use the spacing at 1", {0.5, 0.5 + 1e-16}, 0, 0.75, {0, 0.5, 0.75}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(VideoSpeedComposition::canonical(row.values, row.start, row.end), row.cuts)
            << row.name;
}

TEST(VideoSpeedComposition, UnderARampTheMainTrackBreaksAtEverySample) {
    // 2× from 2 to 6 s with 1 s smooth ramps; the overlay at 1–8 s is kept at normal speed.
    VideoMediaOverlay kept = overlay(1, 8);
    VideoSpeedEffect speedUp = effect(2, 6, 2, 1);
    speedUp.excludedObjectIDs = {kept.id};
    const VideoSpeedClock clock(10, {speedUp});
    const VideoSpeedComposition::Result result = build(prepared(10, {kept}, {2}), {kept}, clock);
    const av::Composition& made = result.prepared.asset;

    const auto main = pieces(made, 1);
    const std::optional<std::vector<VideoSpeedClock::Sample>> samples =
        clock.mappingSamples(VideoSpeedComposition::maximumOutputStep, 32'768);
    ASSERT_TRUE(samples);
    std::size_t insideRamp = 0;
    const av::TimeRange ramps[] = {
        {ticks(clock.outputTime(2)), ticks(clock.outputTime(3)) - ticks(clock.outputTime(2))},
        {ticks(clock.outputTime(5)), ticks(clock.outputTime(6)) - ticks(clock.outputTime(5))}};
    for (const av::CompositionSegment& piece : main)
        for (const av::TimeRange& ramp : ramps)
            if (ramp.contains(piece.target.start)) {
                ++insideRamp;
                EXPECT_LE(piece.target.duration, ticks(1.0 / 120) + 1);
            }
    EXPECT_GT(insideRamp, 2 * 60u);
    EXPECT_NEAR(av::MediaTime::seconds(made.track(1)->segments.back().target.end()),
                clock.outputDuration(), 1e-6);
    // Neighbouring pieces share their bound: no gap, no overlap.
    for (std::size_t i = 1; i < main.size(); ++i)
        EXPECT_EQ(main[i].target.start, main[i - 1].target.end());

    // The excluded overlay runs at normal speed throughout: its pieces break only where its
    // track, segments and range do, and each keeps equal local and output lengths.
    std::vector<av::CompositionSegment> inset;
    for (const av::CompositionSegment& piece : pieces(made, 2))
        if (piece.target.start >= ticks(clock.outputTime(1)) - 1)
            inset.push_back(piece);
    // One piece of 7 s, then the padding up to the output's end.
    ASSERT_EQ(inset.size(), 2u);
    EXPECT_NEAR(av::MediaTime::seconds(inset[0].target.duration), 7, 1e-6);
    EXPECT_EQ(inset[1].target.end(), ticks(clock.outputDuration()));
}

TEST(VideoSpeedComposition, WebcamPiecesOnTwoTracksShareTheAnchorOfTheRecording) {
    // Pieces of one recording at 2–3 s (track 2) and 5–7 s (track 3), excluded from a 2× effect
    // over 1–9 s of a 20 s clock: both advance with output time from the group's earliest
    // start, 2 s.
    const QUuid group = QUuid::createUuid();
    VideoMediaOverlay first = overlay(2, 3);
    VideoMediaOverlay second = overlay(5, 7);
    first.webcamGroupID = second.webcamGroupID = group;
    VideoSpeedEffect speedUp = effect(1, 9, 2);
    speedUp.excludedObjectIDs = {group};
    const VideoSpeedClock clock(20, {speedUp});
    const std::vector<VideoMediaOverlay> media{first, second};
    const VideoSpeedComposition::Result result = build(prepared(20, media, {2, 3}), media, clock);
    // The second track's material (its piece authored at 5–7 s, local time from the anchor 2)
    // starts where the object's local time reaches 5: 3 s of output after the anchor's output.
    const auto second_ = pieces(result.prepared.asset, 3);
    const auto material = std::find_if(second_.begin(), second_.end(),
                                       [](const auto& piece) { return piece.target.start > 0; });
    ASSERT_NE(material, second_.end());
    const double anchorOutput = clock.outputTime(2);
    EXPECT_NEAR(av::MediaTime::seconds(material->target.start), anchorOutput + 3, 1e-6);
    EXPECT_NEAR(av::MediaTime::seconds(material->target.duration), 2, 1e-6);
}

TEST(VideoSpeedComposition, SoundSourcesGetTracksAndVolumesOnOutputTime) {
    const QUrl pcm = QUrl::fromLocalFile(tenSecondsOfTone());
    const VideoSpeedClock clock(10, {effect(2, 6, 2)});
    VideoAudioClip plain = clip(pcm.toLocalFile(), 0, 8, 0.5);
    VideoAudioClip disabled = clip(pcm.toLocalFile(), 0, 8);
    disabled.enabled = false;
    // Its window begins after the 10 s the file holds: no span reaches the material.
    VideoAudioClip pastTheFile = clip(pcm.toLocalFile(), 8, 9);
    pastTheFile.sourceOffset = 12;
    pastTheFile.sourceDuration = 20;
    // The gain falls linearly over the first 20 ms step and then holds: each pair of cut points
    // (every 20 ms) gets exactly one ramp.
    VideoAudioClip linear = clip(pcm.toLocalFile(), 7, 9);
    const VideoAudioDuckingEnvelope straight(0.02, {1.0f, 0.0f});
    const std::vector<VideoSpeedComposition::Audio> audio{
        {plain, pcm, std::nullopt, false, std::nullopt},
        {disabled, pcm, std::nullopt, false, std::nullopt},
        {pastTheFile, pcm, std::nullopt, false, std::nullopt},
        {linear, pcm, std::nullopt, false, straight},
    };
    const VideoSpeedComposition::Result result = build(prepared(10), {}, clock, audio);

    ASSERT_EQ(result.audioTrackIDs.size(), 2u);
    const int plainTrack = result.audioTrackIDs.at(plain.id);
    EXPECT_EQ(result.audioMix.settingsOf(plainTrack),
              (std::vector<av::AudioMix::Setting>{{0, 0, 0.5f, 0.5f}}));
    // 8 s of the clip on 6 s of output: 2–6 s of source play in 2 s.
    const auto& plainPieces = result.prepared.asset.track(plainTrack)->segments;
    EXPECT_EQ(plainPieces.front().target.start, 0);
    EXPECT_NEAR(av::MediaTime::seconds(plainPieces.back().target.end()), 6, 1e-6);

    const auto ramps = result.audioMix.settingsOf(result.audioTrackIDs.at(linear.id));
    ASSERT_EQ(ramps.size(), 100u);
    EXPECT_NEAR(av::MediaTime::seconds(ramps.front().start), clock.outputTime(7), 1e-6);
    EXPECT_NEAR(av::MediaTime::seconds(ramps.front().duration), 0.02, 1e-6);
    EXPECT_FLOAT_EQ(ramps.front().from, 1.0f);
    for (std::size_t i = 0; i < ramps.size(); ++i) {
        EXPECT_NEAR(ramps[i].to, 0.0f, 1e-6) << i;
        if (i > 0) {
            EXPECT_EQ(ramps[i].start, ramps[i - 1].start + ramps[i - 1].duration) << i;
        }
    }

    // The whole composition lasts the output: 10 s with 4 s at 2×.
    EXPECT_EQ(result.prepared.asset.duration(), ticks(clock.outputDuration()));
}

TEST(VideoSpeedComposition, AnEnvelopeBeyondTheRemainingBudgetFailsBeforeItsRamps) {
    // 140 s of sound with a 1 ms envelope step asks for 140,000 ramp points.
    const QString path = MediaFixtures::make(
        QStringLiteral("speed-silence-140s.wav"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("anullsrc=r=48000:cl=mono"), QStringLiteral("-t"), QStringLiteral("140"),
         QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")});
    VideoAudioClip longClip = clip(path, 0, 140);
    longClip.sourceDuration = 140;
    const VideoAudioDuckingEnvelope fine(0.001, {1.0f, 0.5f});
    const VideoSpeedClock clock(150, {effect(2, 6, 2)});
    EXPECT_EQ(failure([&] {
                  build(prepared(150), {}, clock,
                        {{longClip, QUrl::fromLocalFile(path), std::nullopt, false, fine}});
              }),
              Case::tooManySegments);
}

TEST(VideoSpeedComposition, ShortTracksArePaddedLongOnesCut) {
    // The main track ends at 6 s; the overlay track runs to 12 s on a clock of 10 s.
    VideoMediaComposition::Prepared base = prepared(6);
    base.asset.addTrack(av::MediaType::video, 2);
    base.asset.insertEmptyTimeRange(2, {0, ticks(12)});
    const VideoSpeedClock clock(10, {effect(2, 4, 2)});
    const VideoSpeedComposition::Result result = build(base, {}, clock);
    for (int track : {1, 2})
        EXPECT_EQ(result.prepared.asset.track(track)->segments.back().target.end(),
                  ticks(clock.outputDuration()))
            << track;
}

TEST(VideoSpeedComposition, ACancelledBuildDeliversNothing) {
    const VideoSpeedClock clock(10, {effect(2, 6, 2, 1)});
    auto token = CancellationToken::create();
    token->cancel();
    EXPECT_THROW(VideoSpeedComposition::build(prepared(10), {}, clock, {}, *token), CancelledError);
    // Cancelled while the worker builds: the caller gets cancellation, not the result.
    auto running = CancellationToken::create();
    test::HeldWorkers held;
    QCoro::Task<VideoSpeedComposition::Result> task =
        VideoSpeedComposition::prepare(prepared(10), {}, clock, {}, running);
    running->cancel();
    held.letGo();
    EXPECT_THROW(waitForTask(std::move(task)), CancelledError);
}
