/*
 * Checks which frame of a file is found for a time and a limit: the one on screen at that time, as
 * long as it starts before the limit. Most tests use one-off calls of
 * SourceAnalysisVideoFrame::image, and one sends a single Reader through the file in a row and
 * compares its pictures with those calls. The counted clip's pictures tell their frame number, so
 * the image is checked as well as the reported time. The rest covers refused times, late streams,
 * rotation, size bounds and uneven frame rates.
 */
#include "tracking/render/SourceAnalysisVideoFrame.h"

#include "platform/av/MediaAsset.h"
#include "platform/av/PacketIndex.h"
#include "support/MediaFixtures.h"
#include "support/MorvaneErrorExpectation.h"
#include "tracking/render/TrackingClips.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace morvane;

namespace {

constexpr double frame = 1.0 / 30;

TEST(SourceAnalysisVideoFrameTest, GivesTheFrameShownAtTheTimeAndNeverOneAtTheLimit) {
    struct Case {
        const char* label;
        double at;
        double before;
        int expected;
    };
    // At 30 frames a second, 0.05 s is 1.5 frames in, so frame 1 is still shown. With the limit at
    // 1.0, the time 0.999 gives frame 29 (0.967 s); frame 30 starts exactly at the limit and must
    // not be taken, however near it is.
    const Case cases[] = {
        {"between two frames", 0.05, 2, 1},
        {"on a frame's time", 12 * frame, 2, 12},
        {"just before the next frame", 13 * frame - 1e-4, 2, 12},
        {"the frame at the limit is refused", 0.999, 1.0, 29},
        {"the last frame", 1.99, 2, 59},
        {"the first frame", 0, 0.01, 0},
    };
    const QString clip = test::TrackingClips::counted();
    for (const Case& c : cases) {
        const SourceAnalysisVideoFrame::Frame found =
            SourceAnalysisVideoFrame::image(clip, QSize(), c.at, c.before);
        EXPECT_NEAR(found.actualTime, c.expected * frame, 1e-6) << c.label;
        EXPECT_NEAR(test::TrackingClips::countedFrame(found.image), c.expected, 0.6) << c.label;
        EXPECT_EQ(found.image.size(), QSize(160, 120)) << c.label;
    }
}

// One reader going on through the file, staying on a frame, and going back gives each time the
// frame a fresh look gives.
TEST(SourceAnalysisVideoFrameTest, AReaderGivesTheSameFramesInARowForwardAndBack) {
    struct Step {
        double at;
        double before;
        int expected;
    };
    // The order matters, since the reader keeps its place between steps: it goes on from frame 1
    // to 12, stays on 12, skips ahead to 40, goes back to 29, and later falls from the last frame
    // to the first.
    const Step steps[] = {{0.05, 2, 1},        {12 * frame, 2, 12}, {13 * frame - 1e-4, 2, 12},
                          {40 * frame, 2, 40}, {0.999, 1.0, 29},    {1.99, 2, 59},
                          {0, 0.01, 0},        {45 * frame, 2, 45}};
    const QString clip = test::TrackingClips::counted();
    SourceAnalysisVideoFrame::Reader reader(clip, QSize());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at);
        const SourceAnalysisVideoFrame::Frame found = reader.image(step.at, step.before);
        EXPECT_NEAR(found.actualTime, step.expected * frame, 1e-6);
        EXPECT_NEAR(test::TrackingClips::countedFrame(found.image), step.expected, 0.6);
        // The pictures must be equal pixel for pixel, so the way the reader got to a frame may not
        // show in its image.
        EXPECT_EQ(found.image,
                  SourceAnalysisVideoFrame::image(clip, QSize(), step.at, step.before).image);
    }
    // The limit lies after the time, so the pair is well formed; it is the end of the clip that
    // rules it out.
    test::expectMorvaneError([&] { reader.image(2.5, 3); }, MorvaneError::Case::invalidRange,
                             "past the end");
}

TEST(SourceAnalysisVideoFrameTest, RefusesUnusableTimesBeforeOpeningTheFile) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QString missing = QStringLiteral("/nonexistent/clip.mp4");
    // The pairs are an equal time and limit, a negative time, NaN on either side, and a time after
    // its limit. NaN needs its own cases because every ordered comparison with it is false, so a
    // plain `at >= before` would let it through. The file does not exist, so an invalid range can
    // be reported only if the times are checked first.
    const std::pair<double, double> times[] = {{1, 1}, {-0.1, 1}, {nan, 1}, {0, nan}, {2, 1}};
    for (const auto& [at, before] : times)
        test::expectMorvaneError(
            [&] { SourceAnalysisVideoFrame::image(missing, QSize(), at, before); },
            MorvaneError::Case::invalidRange);
}

TEST(SourceAnalysisVideoFrameTest, RefusesTimesOutsideTheFile) {
    const QString clip = test::TrackingClips::counted();
    const double duration = av::MediaAsset::open(clip).duration();
    // The end is exclusive: the duration itself is already no valid time, even with a later limit.
    test::expectMorvaneError(
        [&] { SourceAnalysisVideoFrame::image(clip, QSize(), duration, duration + 1); },
        MorvaneError::Case::invalidRange, "at the end");
    test::expectMorvaneError(
        [&] { SourceAnalysisVideoFrame::image(clip, QSize(), 1, duration + 0.002); },
        MorvaneError::Case::invalidRange, "limit after the end");
    // The limit has a small margin past the end, for 0.0009 s is accepted where 0.002 s was
    // refused.
    EXPECT_NEAR(SourceAnalysisVideoFrame::image(clip, QSize(), 1, duration + 0.0009).actualTime,
                1.0, 1e-6);
    // A sound file of 2 s, so that the times 0 and 1 lie inside it and the lack of a video track
    // is what gets refused.
    const QString tone =
        test::MediaFixtures::make(QStringLiteral("tracking-tone.m4a"),
                                  {QStringLiteral("-f"), QStringLiteral("lavfi"),
                                   QStringLiteral("-i"), QStringLiteral("sine=duration=2")});
    test::expectMorvaneError([&] { SourceAnalysisVideoFrame::image(tone, QSize(), 0, 1); },
                             MorvaneError::Case::invalidRange, "no picture");
}

TEST(SourceAnalysisVideoFrameTest, AStreamThatStartsLateGivesItsFirstFrameBeforeTheLimit) {
    const QString clip = test::TrackingClips::countedLate();
    const SourceAnalysisVideoFrame::Frame found =
        SourceAnalysisVideoFrame::image(clip, QSize(), 0.2, 2);
    // Nothing is shown yet at 0.2 s, so the first frame, at 0.5 s, is given although it starts
    // after the time asked for. With the limit at 0.4 that frame comes too late; the times
    // themselves are valid, so the error is a missing frame and not an invalid range.
    EXPECT_NEAR(found.actualTime, 0.5, 0.002);
    EXPECT_NEAR(test::TrackingClips::countedFrame(found.image), 0, 0.6);
    test::expectMorvaneError([&] { SourceAnalysisVideoFrame::image(clip, QSize(), 0.2, 0.4); },
                             MorvaneError::Case::frameUnavailable);
}

TEST(SourceAnalysisVideoFrameTest, TurnsRotatedRecordingsUprightAndBoundsTheSize) {
    const SourceAnalysisVideoFrame::Frame rotated =
        SourceAnalysisVideoFrame::image(test::MediaFixtures::rotated90(), QSize(), 1, 2);
    EXPECT_EQ(rotated.image.size(), QSize(240, 320));

    const SourceAnalysisVideoFrame::Frame small =
        SourceAnalysisVideoFrame::image(test::MediaFixtures::standard(), QSize(64, 10), 1, 2);
    // The longer side of the requested size bounds the longer side of the picture, and the shape
    // is kept: 64 by 10 gives 64 by 48, not a picture 10 pixels high.
    EXPECT_EQ(small.image.size(), QSize(64, 48));

    // The bound is the longer side of the size: 2 by 0 gives 2. An empty size or one of 1 by 1
    // falls back to 1920, and 8000 is cut to 4096.
    EXPECT_EQ(SourceAnalysisVideoFrame::maximumDimension(QSize()), 1920);
    EXPECT_EQ(SourceAnalysisVideoFrame::maximumDimension(QSize(1, 1)), 1920);
    EXPECT_EQ(SourceAnalysisVideoFrame::maximumDimension(QSize(8000, 100)), 4096);
    EXPECT_EQ(SourceAnalysisVideoFrame::maximumDimension(QSize(2, 0)), 2);
}

TEST(SourceAnalysisVideoFrameTest, InAVariableRateVideoGivesTheFrameWhoseIntervalHoldsTheTime) {
    const QString clip = test::MediaFixtures::variableFrameRate();
    const av::MediaAsset asset = av::MediaAsset::open(clip);
    const auto index = asset.packetIndex(asset.firstVideoTrack()->id);
    for (const double at : {0.2, 0.35, 0.5, 0.69, 0.71, 2.5}) {
        const double time = SourceAnalysisVideoFrame::image(clip, QSize(), at, 3).actualTime;
        // The expected frame comes from the packet index, as frame numbers cannot be worked out
        // from a time when the intervals differ. The index counts in the stream's own units, hence
        // the conversion to stream time and back to seconds.
        const auto shown = index->frameAt(index->streamTime(at));
        ASSERT_TRUE(shown);
        EXPECT_NEAR(time, index->seconds(index->entries()[*shown].pts), 1e-9) << at;
        EXPECT_LE(time, at) << at;
    }
}

} // namespace
