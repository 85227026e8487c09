/*
 * Checks that a clip's frames can be read backwards, in chunks of at most a second laid out from
 * the end of the range, with the right times, order, counts and refusals. Most tests open the
 * counted clip through countedSource and pass it to readAll, which gathers frames and statistics
 * reports in one Reading. The counted clip's pictures tell their own frame number, so a decoded
 * image can be checked against the time that comes with it. The number of frames noted at each
 * report shows where a chunk's frames begin.
 */
#include "tracking/render/ReverseTrackingFrameReader.h"

#include "core/MorvaneError.h"
#include "support/MorvaneErrorExpectation.h"
#include "tracking/render/TrackingCanvasSource.h"
#include "tracking/render/TrackingClips.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

using namespace morvane;

namespace {

constexpr double frame = 1.0 / 30;

TrackingCanvasState canvasOf(QSize size) {
    TrackingCanvasState canvas;
    canvas.sourceWidth = size.width();
    canvas.sourceHeight = size.height();
    return canvas;
}

// The clip has 30 frames a second, so frame n is shown at n / 30 s. Its 160 by 120 pictures stay
// well below the 960 pixels allowed here for the longer side.
TrackingCanvasSource countedSource() {
    return TrackingCanvasSource(test::TrackingClips::counted(), canvasOf(QSize(160, 120)), 960, 30);
}

// What one read handed out: the frames, and the number of frames delivered before each
// statistics report.
struct Reading {
    std::vector<ReverseTrackingFrameReader::Frame> frames;
    std::vector<ReverseTrackingFrameReader::Statistics> statistics;
    std::vector<std::size_t> framesBeforeReport;
};

Reading readAll(TrackingCanvasSource& source, double start, double end, int rate,
                std::optional<double> latest = std::nullopt) {
    Reading reading;
    ReverseTrackingFrameReader::read(
        source, start, end, rate, latest,
        [&](ReverseTrackingFrameReader::Frame&& frame) {
            reading.frames.push_back(std::move(frame));
        },
        [&](const ReverseTrackingFrameReader::Statistics& statistics) {
            reading.statistics.push_back(statistics);
            // A chunk's report comes before its frames, so this count is also the index of the
            // chunk's first frame in `frames`.
            reading.framesBeforeReport.push_back(reading.frames.size());
        });
    return reading;
}

TEST(ReverseTrackingFrameReaderTest, ReadsOneSecondChunksFromTheEndNewestFirst) {
    TrackingCanvasSource source = countedSource();
    const Reading reading = readAll(source, 0, 1.75, 30);
    // Chunks [0.75, 1.75) then [0, 0.75): every frame once, newest first.
    ASSERT_EQ(reading.statistics.size(), 2u);
    // Frame 52, at 1.733 s, is the last before the end at 1.75 s; frames 0 to 52 make 53.
    ASSERT_EQ(reading.frames.size(), 53u);
    // The later chunk holds frames 23 (0.767 s) to 52, which makes 30; the other 23 frames follow
    // the second report.
    EXPECT_EQ(reading.framesBeforeReport, (std::vector<std::size_t>{0, 30}));
    for (std::size_t i = 0; i < reading.frames.size(); ++i) {
        const int expected = 52 - int(i);
        EXPECT_NEAR(reading.frames[i].time, expected * frame, 1e-9);
        // The time and the picture are checked apart, so a right time on another frame's image
        // fails too.
        EXPECT_NEAR(test::TrackingClips::countedFrame(reading.frames[i].image), expected, 0.6);
    }
    EXPECT_EQ(reading.statistics.back().chunks, 2);
    EXPECT_EQ(reading.statistics.back().sourceSamples, 53);
    EXPECT_EQ(reading.statistics.back().renderedFrames, 53);
    // The peak is that of the fullest chunk, not the sum of both: 30 frames, not 53.
    EXPECT_EQ(reading.statistics.back().maximumBufferedFrames, 30);
}

TEST(ReverseTrackingFrameReaderTest, ChunksTileTheRangeFromItsEnd) {
    struct Case {
        double start;
        double end;
        std::vector<double> chunkStarts;
    };
    // Whole seconds are cut off from the end and the remainder falls to the chunk at the start: 0
    // to 1.95 gives [0.95, 1.95) and then [0, 0.95).
    const Case cases[] = {
        {0.2, 0.9, {0.2}},
        {0, 1.95, {0.95, 0}},
        {0.1, 1.6, {0.6, 0.1}},
    };
    TrackingCanvasSource source = countedSource();
    for (const Case& c : cases) {
        const Reading reading = readAll(source, c.start, c.end, 10);
        ASSERT_EQ(reading.statistics.size(), c.chunkStarts.size()) << c.start << "–" << c.end;
        // Lives outside the chunk loop on purpose: the times must fall strictly across a chunk
        // boundary as well, so a frame delivered by both neighbours would fail.
        double previous = c.end;
        for (std::size_t chunk = 0; chunk < c.chunkStarts.size(); ++chunk) {
            const std::size_t first = reading.framesBeforeReport[chunk];
            const std::size_t last = chunk + 1 < c.chunkStarts.size()
                                         ? reading.framesBeforeReport[chunk + 1]
                                         : reading.frames.size();
            for (std::size_t i = first; i < last; ++i) {
                EXPECT_GE(reading.frames[i].time, c.chunkStarts[chunk] - 1e-9);
                EXPECT_LT(reading.frames[i].time, previous);
                previous = reading.frames[i].time;
            }
        }
    }
}

TEST(ReverseTrackingFrameReaderTest, ReadTakesTheLatestFrameOfASlotAndTheForwardListTheEarliest) {
    TrackingCanvasSource source = countedSource();
    // Slots of 0.1 s from 0.5: three frames each.
    const Reading reading = readAll(source, 0.5, 1.0, 10);
    std::vector<double> times;
    for (const auto& one : reading.frames)
        times.push_back(std::round(one.time * 30));
    // The slot from 0.9 to 1.0 holds frames 27, 28 and 29. Reading gives 29, the newest, while the
    // forward list below gives 27 for the same slot.
    EXPECT_EQ(times, (std::vector<double>{29, 26, 23, 20, 17}));

    const ReverseTrackingFrameReader::TimeTable listed =
        ReverseTrackingFrameReader::originalTimes(source.index(), 0.5, 1.0, 10);
    std::vector<double> earliest;
    for (const auto& [key, time] : listed) {
        earliest.push_back(std::round(time * 30));
        // A listed time finds itself, but a time 2 nanoseconds later finds nothing. Look up a time
        // as the list gave it, not one worked out again with a larger rounding error.
        EXPECT_EQ(ReverseTrackingFrameReader::originalTime(time, listed), time);
        EXPECT_FALSE(ReverseTrackingFrameReader::originalTime(time + 2e-9, listed));
    }
    EXPECT_EQ(earliest, (std::vector<double>{15, 18, 21, 24, 27}));
}

TEST(ReverseTrackingFrameReaderTest, NoFrameAfterTheLatestTimeIsCountedOrDelivered) {
    TrackingCanvasSource source = countedSource();
    // The latest time, frame 45 at 1.5 s, lies inside the range. That frame still counts, so
    // frames 30 to 45 make 16; frames from 46 on are missing from the sample count as well as from
    // the delivery.
    const Reading reading = readAll(source, 1.0, 1.9, 30, 45 * frame);
    ASSERT_FALSE(reading.frames.empty());
    EXPECT_NEAR(reading.frames.front().time, 45 * frame, 1e-9);
    EXPECT_EQ(reading.frames.size(), 16u);
    EXPECT_EQ(reading.statistics.back().sourceSamples, 16);
}

TEST(ReverseTrackingFrameReaderTest, RefusesWhatItCannotRead) {
    TrackingCanvasSource counted = countedSource();
    const auto reads = [&](TrackingCanvasSource& source, double start, double end, int rate) {
        // The returned function refers to the source, so it must be called while that source is
        // alive.
        return [&source, start, end, rate] { readAll(source, start, end, rate); };
    };
    const double duration = counted.duration();
    // An end slightly past the duration is accepted: 0.0009 s over passes, 0.002 s over is
    // refused. The duration is asked of the source rather than taken as 2 s, since the margin is
    // so small.
    EXPECT_NO_THROW(reads(counted, 1.5, duration + 0.0009, 30)());
    test::expectMorvaneError(reads(counted, 1.5, duration + 0.002, 30),
                             MorvaneError::Case::invalidRange, "after the end");
    test::expectMorvaneError(reads(counted, 1, 1, 30), MorvaneError::Case::invalidRange, "empty");
    test::expectMorvaneError(reads(counted, -0.5, 1, 30), MorvaneError::Case::invalidRange,
                             "negative");
    test::expectMorvaneError(reads(counted, 0, 1, 31), MorvaneError::Case::invalidRange, "rate");

    const QString wide = test::TrackingClips::movingSquare().make();
    TrackingCanvasSource largest(wide, canvasOf(QSize(1280, 720)), 960, 30);
    // 1280 by 720 is scaled by 960 / 1280, so the height becomes 540.
    EXPECT_EQ(largest.size(), QSize(960, 540));
    EXPECT_NO_THROW(reads(largest, 0, 0.2, 30)());
    // A source with the larger bound can be made; it is the read that refuses it. The same clip
    // and range passed above with 960, so the bound alone decides.
    TrackingCanvasSource tooLarge(wide, canvasOf(QSize(1280, 720)), 961, 30);
    test::expectMorvaneError(reads(tooLarge, 0, 0.2, 30), MorvaneError::Case::invalidRange,
                             "961 pixels");

    // 10000 s at 30 a second asks for 300000 slots. The list function has this limit itself,
    // without a read.
    test::expectMorvaneError(
        [] { ReverseTrackingFrameReader::originalTimes(countedSource().index(), 0, 10000.0, 30); },
        MorvaneError::Case::invalidRange, "too many frames listed");
}

TEST(ReverseTrackingFrameReaderTest, AnErrorFromTheHandlerEndsTheRead) {
    TrackingCanvasSource source = countedSource();
    int frames = 0;
    int reports = 0;
    // The range would take two chunks, [0.9, 1.9) and [0, 0.9). The exception leaves the read as
    // it was thrown, after the first chunk's report and first frame, and neither a further frame
    // nor the second report follows.
    EXPECT_THROW(ReverseTrackingFrameReader::read(
                     source, 0, 1.9, 30, std::nullopt,
                     [&](ReverseTrackingFrameReader::Frame&&) {
                         ++frames;
                         throw std::runtime_error("stop");
                     },
                     [&](const ReverseTrackingFrameReader::Statistics&) { ++reports; }),
                 std::runtime_error);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(reports, 1);
}

} // namespace
