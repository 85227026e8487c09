#pragma once

#include "core/MediaInfo.h"
#include "platform/CancellationToken.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace morvane {

// Media facts and key frames of a file, read with ffprobe through ProcessRunner.
namespace FFprobeService {

// The facts of `file`: its first real video stream (not a cover picture) with the size as
// displayed (a 90° rotation swaps width and height), rate, codecs, timeline start and every
// audio stream. Throws MorvaneError: processFailed (ffprobe exited non-zero), unsupportedFile
// (no video stream), malformedProbeOutput (no positive finite duration); JsonError for output
// that is not JSON; the runner's errors unchanged.
QCoro::Task<MediaInfo> mediaInfo(QString file, QString executable, CancellationTokenPtr token);

// The key-frame times of stream `streamIndex` (its absolute index in the file), minus
// `timelineStart` and never below 0, ascending, times closer than 1 µs merged. Throws
// MorvaneError processFailed or noKeyframes, or the runner's errors.
QCoro::Task<std::vector<double>> keyframes(QString file, QString executable,
                                           CancellationTokenPtr token, int streamIndex = 0,
                                           double timelineStart = 0);

// The pure halves of the two operations: ffprobe's JSON ("-show_format -show_streams -of
// json") and its packet listing ("pts_time,dts_time,flags" as CSV).
MediaInfo mediaInfoFromJson(const QByteArray& json, std::optional<std::int64_t> fileSize);
std::vector<double> keyframesFromCsv(const QByteArray& csv, double timelineStart);

// A rate or time base as ffprobe writes it: "30000/1001" → 29.97…. Only a text with exactly
// two readable parts, a positive numerator and a non-zero denominator is one ("0/0", "1/0",
// "0/1" and a bare "25" are none).
std::optional<double> rational(QStringView text);

} // namespace FFprobeService

} // namespace morvane
