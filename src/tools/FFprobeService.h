#pragma once

#include "editor/MediaInfo.h"
#include "platform/CancellationToken.h"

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

// The pure half of the operation: ffprobe's JSON ("-show_format -show_streams -of json").
MediaInfo mediaInfoFromJson(const QByteArray& json, std::optional<std::int64_t> fileSize);

// A rate or time base as ffprobe writes it: "30000/1001" → 29.97…. Only a text with exactly
// two readable parts, a positive numerator and a non-zero denominator is one ("0/0", "1/0",
// "0/1" and a bare "25" are none).
std::optional<double> rational(QStringView text);

} // namespace FFprobeService

} // namespace morvane
