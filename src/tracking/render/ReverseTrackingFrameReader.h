#pragma once

#include "platform/CancellationToken.h"
#include "platform/av/PacketIndex.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace morvane {

class TrackingCanvasSource;

// Reads a video's frames for tracking at an analysis frame rate: newest first for the backward
// tracker, or which source frames a forward run keeps. Which frames are taken is decided on the
// packet index alone; only those are decoded and drawn. Nothing is kept between calls.
namespace ReverseTrackingFrameReader {

// The most frames one chunk of `read` may take.
constexpr std::size_t maximumBufferedFrames = 60;
// The most frames `originalTimes` may list.
constexpr std::size_t maximumOriginalTimes = 299998;

struct Frame {
    // The presentation time of the source frame shown, seconds of the file.
    double time = 0;
    // Its canvas.
    QImage image;
};

// Cumulative counters of one `read`, reported after every chunk.
struct Statistics {
    std::int64_t chunks = 0;
    // The most frames drawn for one chunk.
    std::int64_t maximumBufferedFrames = 0;
    // Source frames that fell inside their chunk (and not after the latest time allowed).
    std::int64_t sourceSamples = 0;
    std::int64_t renderedFrames = 0;
};

// Selected frame times keyed by nanoseconds (rounded half away from zero).
using TimeTable = std::map<std::int64_t, double>;

std::int64_t timeKey(double seconds);

// The earliest frame of each 1/`analysisFrameRate` slot of [start, end), slots counted from
// `start`. MorvaneError(invalidRange) for times out of order or not finite, a rate outside
// 1…30, or a range of more than 299,998 slots or selected frames.
TimeTable originalTimes(const av::PacketIndex& index, double start, double end,
                        int analysisFrameRate, const CancellationTokenPtr& token = {});
// The listed time of a frame with the same nanosecond key.
std::optional<double> originalTime(double seconds, const TimeTable& table);

// Takes one frame; may throw, which ends the read.
using FrameHandler = std::function<void(Frame&&)>;
using StatisticsHandler = std::function<void(const Statistics&)>;

// The canvas frames of [start, end), newest first: the range is read in chunks of one second
// from its end back (the earliest chunk begins at `start`); of each chunk the latest frame of
// every 1/`analysisFrameRate` slot counted from the chunk's start, never a frame after
// `maximumSourceTime`, is drawn, and the chunk's frames are handed out before the chunk before
// it is read. MorvaneError(invalidRange) for times out of order or not finite, `end` after a
// year or more than 0.001 s after the file's end, a rate outside 1…30, a canvas over 960 pixels
// on a side or more than 60 frames in a chunk; frameUnavailable when a chosen frame cannot be
// decoded; CancelledError; and what `onFrame` throws.
void read(TrackingCanvasSource& source, double start, double end, int analysisFrameRate,
          std::optional<double> maximumSourceTime, const FrameHandler& onFrame,
          const StatisticsHandler& onStatistics, const CancellationTokenPtr& token = {});

} // namespace ReverseTrackingFrameReader

} // namespace morvane
