#pragma once

#include "core/MediaInfo.h"
#include "platform/CancellationToken.h"
#include "tools/KeyframeTimes.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace morvane {

// Media facts of a file, read with ffprobe through ProcessRunner.
namespace FFprobeService {

// The facts of `file`: its first real video stream (not a cover picture) with the size as
// displayed (a 90° rotation swaps width and height), rate, codecs, timeline start and every
// audio stream. Throws MorvaneError: processFailed (ffprobe exited non-zero), unsupportedFile
// (no video stream), malformedProbeOutput (no positive finite duration); JsonError for output
// that is not JSON; the runner's errors unchanged.
QCoro::Task<MediaInfo> mediaInfo(QString file, QString executable, CancellationTokenPtr token);

// The last key frame of stream `streamIndex` shown at or before `time` (seconds from the file's
// timeline start, as the editor's key-frame list gives them): where a stream copy from `time`
// really starts. No value when the stream has none there. Throws MorvaneError processFailed,
// unsupportedFile, malformedProbeOutput and the runner's errors.
QCoro::Task<std::optional<KeyframeTimes>> keyframeBefore(QString file, QString executable,
                                                         int streamIndex, double time,
                                                         CancellationTokenPtr token);

// The pure halves of the operations: ffprobe's JSON ("-show_format -show_streams -of
// json"), and its packet listing ("pts_time,dts_time,flags" as CSV) read up to a time: its last
// key frame shown at or before `time`.
MediaInfo mediaInfoFromJson(const QByteArray& json, std::optional<std::int64_t> fileSize);
std::optional<KeyframeTimes> keyframeBeforeFromCsv(const QByteArray& csv, double timelineStart,
                                                   double time);

// A rate or time base as ffprobe writes it: "30000/1001" → 29.97…. Only a text with exactly
// two readable parts, a positive numerator and a non-zero denominator is one ("0/0", "1/0",
// "0/1" and a bare "25" are none).
std::optional<double> rational(QStringView text);

} // namespace FFprobeService

} // namespace morvane
