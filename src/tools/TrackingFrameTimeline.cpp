/*
 * Lists the presentation times of the frames in a video range by running ffprobe twice and turning
 * its output into stamps. frames() checks its arguments, then streamFacts() reads the first run's
 * JSON; the time base, start time and margin found there set both the interval of the second run
 * and the conversion of its timestamps. relativeTimes() filters and orders these, and stamps()
 * relies on that order, since it takes each later command time from the previous frame.
 */
#include "tools/TrackingFrameTimeline.h"

#include "core/MorvaneError.h"
#include "platform/JsonReader.h"
#include "platform/NumberText.h"
#include "tools/DecimalText.h"
#include "tools/FFprobeService.h"
#include "tools/ProcessRunner.h"
#include "tools/TrackingFrameTimelineError.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace morvane::TrackingFrameTimeline {

namespace {

// None when the field is missing or is not a string, which lets streamFacts() try another field.
std::optional<double> rateOf(const Json& stream, const char* key) {
    const auto found = stream.find(key);
    if (found == stream.end() || !found->is_string())
        return std::nullopt;
    return FFprobeService::rational(QString::fromStdString(found->get<std::string>()));
}

// The whole text as a signed 64-bit decimal integer (a leading sign allowed).
std::optional<std::int64_t> timestamp(const QByteArray& field) {
    if (field.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qlonglong value = field.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

// The parameters are taken by value because a coroutine keeps its own copies of such parameters
// while suspended; references could outlive what they refer to.
QCoro::Task<ProcessResult> probe(QString ffprobe, QStringList arguments,
                                 CancellationTokenPtr token) {
    ProcessResult result = co_await ProcessRunner::run(ffprobe, arguments, token);
    if (result.terminationStatus != 0)
        throw MorvaneError::processFailed(QFileInfo(ffprobe).fileName(), result.terminationStatus,
                                          result.standardErrorString());
    // Stops a cancelled job between the two runs even when ffprobe finished normally. The exit
    // status is looked at first, so a result with a failing status is reported as that failure.
    token->checkCancellation();
    co_return result;
}

} // namespace

QString number(double value) {
    return QString::fromStdString(NumberText::general17(value));
}

TrackingStreamFacts streamFacts(const QByteArray& json) {
    const Json answer = parseJson(std::string_view(json.constData(), json.size()));
    const auto unavailable = [] {
        return TrackingFrameTimelineError(TrackingFrameTimelineError::Case::unavailable);
    };
    if (!answer.is_object())
        throw unavailable();
    const auto streams = answer.find("streams");
    if (streams == answer.end() || !streams->is_array() || streams->empty() ||
        !streams->front().is_object())
        throw unavailable();
    const Json& stream = streams->front();
    const std::optional<double> timeBase = rateOf(stream, "time_base");
    // Written as a negated comparison so that NaN is refused too; "<= 0" would let it through.
    if (!timeBase || !(*timeBase > 0))
        throw unavailable();

    TrackingStreamFacts facts;
    facts.timeBase = *timeBase;
    const auto format = answer.find("format");
    if (format != answer.end() && format->is_object()) {
        const auto start = format->find("start_time");
        if (start != format->end() && start->is_string())
            facts.startTime =
                DecimalText::parse(QString::fromStdString(start->get<std::string>())).value_or(0);
    }
    // Text that does not parse has already become 0; this catches infinity and NaN, which would
    // spoil every time computed from the start.
    if (!std::isfinite(facts.startTime))
        facts.startTime = 0;
    std::optional<double> rate = rateOf(stream, "avg_frame_rate");
    if (!rate)
        rate = rateOf(stream, "r_frame_rate");
    // At 25 frames per second 32 frames last 1.28 s, so the margin is 2 s; at 10 they last 3.2 s,
    // which is used. Rates under 0.001 get the value reached at 0.001, 32 / 0.001 = 32000, which
    // also avoids dividing by zero. Without a rate the default of 2 s stays.
    if (rate)
        facts.margin = *rate >= 0.001 ? std::max(32 / *rate, 2.0) : 32000;
    return facts;
}

std::vector<double> relativeTimes(const QByteArray& csv, const TrackingStreamFacts& facts,
                                  double inputStart, double duration) {
    const QString text = QStringDecoder(QStringDecoder::Utf8).decode(csv);
    // Invalid UTF-8 decodes to replacement characters and no longer matches the original bytes.
    // The whole output then counts as empty, and frames() reports the times as unavailable.
    const QByteArray checked = text.toUtf8() == csv ? csv : QByteArray();
    std::vector<double> times;
    for (const QByteArray& line : checked.split('\n')) {
        if (line.isEmpty())
            continue;
        // Only the text before the first comma is the timestamp. A frame whose timestamp is not an
        // integer, such as "N/A", is left out without an error.
        const qsizetype comma = line.indexOf(',');
        const auto value = timestamp(comma < 0 ? line : line.left(comma));
        if (!value)
            continue;
        // From timestamp units to seconds after the range's start: with a time base of 0.001, a
        // file start of 2 and an input start of 10, timestamp 12500 gives 12.5 - 2 - 10 = 0.5.
        const double t =
            facts.timeBase * static_cast<double>(*value) - facts.startTime - inputStart;
        // Rounding can put a frame that lies on a cut just before it. The tolerance gives such a
        // frame to the range that starts there, as time 0, and keeps it out of the range that ends
        // there.
        if (t >= -1e-9 && t < duration - 1e-9)
            times.push_back(std::max(t, 0.0));
    }
    // unique() removes only equal neighbours, so the sort has to come first.
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

std::vector<TrackingFrameStamp> stamps(const std::vector<double>& times, double displayStart) {
    std::vector<TrackingFrameStamp> result;
    result.reserve(times.size());
    // Times 0, 0.04 and 0.08 with a displayStart of 5 give display times 5, 5.04 and 5.08 and
    // command times 0, 0.02 and 0.06. Each later command thus applies before its frame and after
    // the one preceding it.
    for (std::size_t i = 0; i < times.size(); ++i)
        result.push_back(
            {times[i] + displayStart, times[i], i == 0 ? 0.0 : (times[i - 1] + times[i]) * 0.5});
    return result;
}

QCoro::Task<std::vector<TrackingFrameStamp>> frames(QString input, QString ffprobe,
                                                    int videoStreamIndex, double inputStart,
                                                    double duration, double displayStart,
                                                    CancellationTokenPtr token) {
    if (!std::isfinite(inputStart) || !std::isfinite(duration) || !std::isfinite(displayStart) ||
        inputStart < 0 || displayStart < 0 || !(duration > 0))
        throw MorvaneError(MorvaneError::Case::invalidRange);
    const QString stream = QString::number(videoStreamIndex);
    const QStringList factsArguments = {
        QStringLiteral("-v"),
        QStringLiteral("error"),
        QStringLiteral("-select_streams"),
        stream,
        QStringLiteral("-show_entries"),
        QStringLiteral("stream=time_base,avg_frame_rate,r_frame_rate:format=start_time"),
        QStringLiteral("-of"),
        QStringLiteral("json"),
        QFileInfo(input).absoluteFilePath()};
    const ProcessResult first = co_await probe(ffprobe, factsArguments, token);
    const TrackingStreamFacts facts = streamFacts(first.standardOutput);

    // The interval is on the file's own clock, so the start time is added here and subtracted
    // again in relativeTimes(). A file start of 1.5, an input start of 10, a duration of 4 and a
    // margin of 2 read from 9.5 to 17.5; relativeTimes() drops the frames outside the range.
    const double from = std::max(0.0, facts.startTime + inputStart - facts.margin);
    const double to = facts.startTime + inputStart + duration + facts.margin;
    // Frames are decoded to be listed: on every core, as ffmpeg itself decodes.
    const QStringList frameArguments = {QStringLiteral("-v"),
                                        QStringLiteral("error"),
                                        QStringLiteral("-threads"),
                                        QStringLiteral("0"),
                                        QStringLiteral("-select_streams"),
                                        stream,
                                        QStringLiteral("-read_intervals"),
                                        number(from) + u'%' + number(to),
                                        QStringLiteral("-show_frames"),
                                        QStringLiteral("-show_entries"),
                                        QStringLiteral("frame=best_effort_timestamp"),
                                        QStringLiteral("-of"),
                                        QStringLiteral("csv=p=0"),
                                        QFileInfo(input).absoluteFilePath()};
    const ProcessResult second = co_await probe(ffprobe, frameArguments, token);
    const std::vector<double> times =
        relativeTimes(second.standardOutput, facts, inputStart, duration);
    if (times.empty())
        throw TrackingFrameTimelineError(TrackingFrameTimelineError::Case::unavailable);
    // Counted after filtering, so frames read only because of the margin do not use up the limit.
    if (times.size() > maximumFrameCount)
        throw TrackingFrameTimelineError(TrackingFrameTimelineError::Case::tooManyFrames);
    token->checkCancellation();
    co_return stamps(times, displayStart);
}

} // namespace morvane::TrackingFrameTimeline
