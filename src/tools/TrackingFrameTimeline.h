#pragma once

#include "platform/CancellationToken.h"
#include "tools/TrackingFrameStamp.h"
#include "tools/TrackingStreamFacts.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <vector>

namespace morvane {

// The exact presentation times of the source frames of one exported range, read with ffprobe,
// so that per-frame commands of the export stages hit the source's real frames.
namespace TrackingFrameTimeline {

inline constexpr std::size_t maximumFrameCount = 1000000;

// The frames of video stream `videoStreamIndex` (absolute index) of `input` whose times fall in
// [inputStart, inputStart + duration) of the file's own clock (less 1 ns at both ends), each
// with time = relativeTime + displayStart; sorted, without duplicates. Two ffprobe runs: the
// stream's time base and rates with the file's start time, then the frame timestamps of the
// range with a margin of 32 frames (at least 2 s). Throws MorvaneError invalidRange for
// non-finite or negative times or a duration ≤ 0 (before anything runs), processFailed for a
// failed ffprobe, JsonError for output that is not JSON, TrackingFrameTimelineError, and the
// runner's errors; CancelledError after each run.
QCoro::Task<std::vector<TrackingFrameStamp>> frames(QString input, QString ffprobe,
                                                    int videoStreamIndex, double inputStart,
                                                    double duration, double displayStart,
                                                    CancellationTokenPtr token);

// "%.17g" without a locale: the exact form of frame times in expressions and cache keys
// (0.1 → "0.10000000000000001", 2 → "2").
QString number(double value);

// The pure halves of frames(): the stream facts of the first run's JSON (throws JsonError or
// TrackingFrameTimelineError unavailable), the timestamps of the second run's CSV as relative
// times inside [0, duration) (sorted, without duplicates, possibly empty), and the stamps.
TrackingStreamFacts streamFacts(const QByteArray& json);
std::vector<double> relativeTimes(const QByteArray& csv, const TrackingStreamFacts& facts,
                                  double inputStart, double duration);
std::vector<TrackingFrameStamp> stamps(const std::vector<double>& times, double displayStart);

} // namespace TrackingFrameTimeline

} // namespace morvane
