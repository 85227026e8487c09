/*
 * Checks that a timeline of source, black and inserted media spans becomes a composition whose
 * tracks, timing, picture and sound are right. The tests build a timeline from fixtures, wait for
 * the prepared composition, and then either inspect its segments or read frames and samples
 * through a reader and compare them with the source. Times on the timeline follow from adding up
 * the spans in order, so the expected values are worked out from span lengths. Further tests cover
 * refusal, cancellation and when the external encoder is started.
 */
#include "support/TimelineMediaSupport.h"
#include "timeline/TimelineFixtures.h"

#include "core/MorvaneError.h"
#include "platform/CancellationToken.h"
#include "platform/CancelledError.h"
#include "platform/av/CompositionReader.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaTime.h"
#include "render/BaseTimelineService.h"
#include "support/AwaitTask.h"
#include "support/FakeProgram.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"
#include "support/PrivateTemporaryFolder.h"
#include "tools/ToolLocator.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using av::MediaTime::ticks;
using test::waitForTask;

// Uses the real tools unless a test passes its own set, and a token that is never cancelled.
av::Composition prepared(const QString& source, const BaseTimeline& timeline,
                         MediaTools tools = ToolLocator::locateMediaTools()) {
    return waitForTask(BaseTimelineService::prepare(source, timeline, std::move(tools),
                                                    CancellationToken::create()));
}

// The render size matches the 320x240 of the generated clips, so frames can be compared pixel by
// pixel with those read straight from the source.
av::CompositionReader readerOf(const av::Composition& composition) {
    av::VideoComposition video;
    video.renderSize = QSize(320, 240);
    video.frameDuration = av::MediaTime::ticksPerSecond / 30;
    return av::CompositionReader(composition, video, {});
}

// The mean square of 0.1 s of the composition's sound from `seconds`.
double loudness(av::CompositionReader& reader, double seconds) {
    // 4800 samples at 48000 per second are 0.1 s; a start of 4.5 s becomes sample 216000. If
    // nothing were read, the mean would be 0/0, and NaN fails the greater-than checks as it
    // should.
    const std::vector<float> samples = reader.readAudio(std::int64_t(seconds * 48000), 4800);
    double sum = 0;
    for (const float sample : samples)
        sum += double(sample) * sample;
    return sum / double(samples.size());
}

// 12 s of the standard picture and tone.
QString twelveSeconds() {
    // -g 12 forces a keyframe at least every 12 frames, 0.4 s at 30 frames per second, so frames
    // late in the file can be reached without decoding from the beginning.
    return test::MediaFixtures::make(
        QStringLiteral("twelve-seconds.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=12", "-f", "lavfi", "-i",
         "sine=frequency=1000:sample_rate=48000:duration=12", "-c:v", "libx264", "-g", "12",
         "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

// 3 s of picture whose sound begins 0.5 s after it.
QString lateAudio() {
    // -itsoffset affects only the input after it, here the sound. Its 2.5 s then end together with
    // the picture at 3 s. PCM has no encoder delay that could shift the start away from 0.5 s.
    return test::MediaFixtures::make(
        QStringLiteral("late-audio.mov"),
        {"-f",         "lavfi",
         "-i",         "testsrc2=s=320x240:r=30:d=3",
         "-itsoffset", "0.5",
         "-f",         "lavfi",
         "-i",         "sine=frequency=1000:sample_rate=48000:duration=2.5",
         "-map",       "0:v",
         "-map",       "1:a",
         "-c:v",       "libx264",
         "-g",         "12",
         "-pix_fmt",   "yuv420p",
         "-c:a",       "pcm_s16le"});
}

TEST(BaseTimelinePrepareTest, RefusesAnInvalidTimelineAndComposesNoTracksForNoSpans) {
    // The span ends at 1 s, before its start at 2 s.
    BaseTimeline broken = test::timeline(3, {test::sourceSpan(1, 2, 1)});
    try {
        prepared(test::MediaFixtures::standard(), broken);
        ADD_FAILURE() << "no refusal";
    } catch (const MorvaneError& error) {
        EXPECT_EQ(error.errorCase(), MorvaneError::Case::invalidRange);
    }
    // An empty timeline is valid: it gives no tracks at all, although the source has material.
    const av::Composition empty = prepared(test::MediaFixtures::standard(), test::timeline(3, {}));
    EXPECT_TRUE(empty.tracks().empty());
    EXPECT_EQ(empty.duration(), 0);
}

TEST(BaseTimelinePrepareTest, KeepsTheSourceTrackIdsOfEveryAudioStream) {
    const QString source = test::MediaFixtures::twoAudioStreams();
    const av::MediaAsset asset = av::MediaAsset::open(source);
    const av::Composition composition =
        prepared(source, test::timeline(3, {test::sourceSpan(1, 0, 1), test::sourceSpan(2, 2, 3)}));
    const std::vector<av::MediaTrack> audio = asset.tracks(av::MediaType::audio);
    ASSERT_EQ(audio.size(), 2u);
    // One video track and two audio tracks, with the video first and the audio in the order of the
    // source. Later tests take the sound from index 1 on the strength of this order.
    ASSERT_EQ(composition.tracks().size(), 3u);
    EXPECT_EQ(composition.tracks()[0].type, av::MediaType::video);
    EXPECT_EQ(composition.tracks()[0].id, asset.firstVideoTrack()->id);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(composition.tracks()[i + 1].type, av::MediaType::audio);
        EXPECT_EQ(composition.tracks()[i + 1].id, audio[i].id);
    }
    // The second between the two spans is left out, so 1 s + 1 s remain.
    EXPECT_EQ(composition.duration(), ticks(2));
}

TEST(BaseTimelinePrepareTest, PlacesAPieceFromLateInTheSourceAtItsDisplayTime) {
    const QString source = twelveSeconds();
    // The spans are placed in list order, not source order: 10–12 s is shown at 0–2 s and 0–1 s
    // follows at 2–3 s.
    const av::Composition composition = prepared(
        source, test::timeline(12, {test::sourceSpan(1, 10, 12), test::sourceSpan(2, 0, 1)}));
    const av::CompositionSegment& first = composition.tracks()[0].segments.front();
    EXPECT_EQ(first.target, (av::TimeRange{0, ticks(2)}));
    EXPECT_EQ(first.source.start, ticks(10));
    av::CompositionReader reader = readerOf(composition);
    // The last pair crosses into the second span: display time 2.5 is 0.5 s after its start, which
    // is 0.5 s in the source.
    for (const auto& [display, original] : {std::pair{0.5, 10.5}, {1.9, 11.9}, {2.5, 0.5}}) {
        SCOPED_TRACE(display);
        EXPECT_GE(test::psnr(reader.frameAt(ticks(display)), test::engineFrame(source, original)),
                  40);
    }
}

TEST(BaseTimelinePrepareTest, BlackBetweenPiecesIsBlackAndSilentAndTheEndIsPadded) {
    const QString source = test::MediaFixtures::standard();
    // 0–1 s of the source, 3 s of black, 2–3 s, then a second the file does not have.
    const av::Composition composition =
        prepared(source, test::timeline(4, {test::sourceSpan(1, 0, 1), test::blackSpan(2, 3),
                                            test::sourceSpan(3, 2, 3), test::sourceSpan(4, 3, 4)}));
    // 1 + 3 + 1 + 1 s. The last span counts in full even though the source has ended, so the
    // missing second must be padded and not dropped.
    EXPECT_EQ(composition.duration(), ticks(6));
    av::CompositionReader reader = readerOf(composition);
    // The first and last times lie 0.05 s inside the black stretch, where a neighbouring frame
    // held too long or shown too early would appear.
    for (const double time : {1.05, 2.5, 3.95}) {
        SCOPED_TRACE(time);
        const QImage frame = reader.frameAt(ticks(time));
        QImage black(frame.size(), frame.format());
        black.fill(Qt::black);
        EXPECT_LT(test::meanDifference(frame, black), 1);
    }
    // The third span starts at 1 + 3 = 4 s on the timeline, so 4.5 s shows the source at 2 + 0.5 =
    // 2.5 s.
    EXPECT_GE(test::psnr(reader.frameAt(ticks(4.5)), test::engineFrame(source, 2.5)), 40);
    // Every sample of the black stretch is silent; the pieces around it sound.
    const std::vector<float> black = reader.readAudio(48000, 3 * 48000);
    // The samples cover 1 s to 4 s and are compared with zero exactly, so even a faint remainder
    // of the neighbouring sound fails.
    EXPECT_TRUE(std::all_of(black.begin(), black.end(), [](float sample) { return sample == 0; }));
    EXPECT_GT(loudness(reader, 0.5), 0.001);
    EXPECT_GT(loudness(reader, 4.5), 0.001);
}

TEST(BaseTimelinePrepareTest, SoundThatStartsLateKeepsItsPlace) {
    const QString source = lateAudio();
    const av::MediaAsset asset = av::MediaAsset::open(source);
    // Confirms that the generated file really has its sound 0.5 s late; without that the checks
    // below would prove nothing.
    ASSERT_NEAR(asset.firstAudioTrack()->start, 0.5, 0.01);
    const av::Composition composition =
        prepared(source, test::timeline(3, {test::sourceSpan(1, 0, 2)}));
    const av::CompositionTrack& audio = composition.tracks()[1];
    // Looks for the first segment with real material, since something else may fill the time
    // before the sound begins.
    const auto material =
        std::find_if(audio.segments.begin(), audio.segments.end(), [](const auto& segment) {
            return segment.kind == av::CompositionSegment::Kind::media;
        });
    ASSERT_NE(material, audio.segments.end());
    // The span starts at 0 in both the source and the timeline, so the sound must sit at the same
    // time in each. Moving it to 0 would play it half a second early.
    EXPECT_EQ(material->target.start, material->source.start);
    EXPECT_NEAR(av::MediaTime::seconds(material->target.start), 0.5, 0.01);
    // The sound goes on to 3 s in the source but is cut where the span ends.
    EXPECT_EQ(material->target.end(), ticks(2));
}

TEST(BaseTimelinePrepareTest, OnlyInsertedMediaRunTheNormalisingProgram) {
    // Keeps the cache apart from other tests. A movie of the same picture already in it could be
    // reused, and the failing program would then not be started.
    test::PrivateTemporaryFolder temporary;
    QTemporaryDir programs;
    // Stands in for ffmpeg only; the other tools stay real. It exits with 1 and records its
    // arguments in a file beside itself, so that file tells whether it ran.
    test::FakeProgram failing;
    failing.exitCode = 1;
    failing.standardError = QStringLiteral("no encoder");
    MediaTools tools = ToolLocator::locateMediaTools();
    tools.ffmpeg = failing.write(programs.path(), QStringLiteral("ffmpeg"));

    const av::Composition plain =
        prepared(test::MediaFixtures::standard(),
                 test::timeline(3, {test::sourceSpan(1, 0, 1), test::blackSpan(2, 1)}), tools);
    EXPECT_EQ(plain.duration(), ticks(2));
    // No recorded arguments means that source and black spans were composed without starting the
    // program.
    EXPECT_FALSE(QFile::exists(*tools.ffmpeg + QStringLiteral(".args")));

    const BaseTimelineSource picture{test::squarePicture(), BaseTimelineSource::maximumDuration,
                                     true};
    try {
        prepared(test::MediaFixtures::standard(),
                 test::timeline(3, {test::sourceSpan(1, 0, 1), test::mediaSpan(2, 0, 1, picture)}),
                 tools);
        ADD_FAILURE() << "the picture was not normalised";
    } catch (const MorvaneError& error) {
        // The program's non-zero exit must reach the caller as processFailed instead of leaving a
        // composition without the picture.
        EXPECT_EQ(error.errorCase(), MorvaneError::Case::processFailed);
    }
    EXPECT_FALSE(test::FakeProgram::recordedArguments(*tools.ffmpeg).isEmpty());
}

TEST(BaseTimelinePrepareTest, ACancelledCallerGetsNoComposition) {
    const CancellationTokenPtr token = CancellationToken::create();
    // The token is cancelled before the call, which goes straight to the service because the
    // helper makes its own token.
    token->cancel();
    EXPECT_THROW(
        waitForTask(BaseTimelineService::prepare(test::MediaFixtures::standard(),
                                                 test::timeline(3, {test::sourceSpan(1, 0, 1)}),
                                                 ToolLocator::locateMediaTools(), token)),
        CancelledError);
}

} // namespace
} // namespace morvane
