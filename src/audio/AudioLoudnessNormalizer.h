#pragma once

#include "platform/CancellationToken.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace morvane {

// Brings every audio stream of a finished media file to one loudness in two passes: each stream
// is measured on its own by ffmpeg's loudnorm, then one run corrects them all, copies the first
// video stream and writes the sound as 48 kHz stereo 32-bit float PCM (so the output is a .mkv,
// .mov or .caf, never the user's MP4). A stream is corrected by the one gain that brings it to the
// target loudness; where that gain would take its true peak past the target peak, a true-peak
// limiter holds its peaks under it. The gain stays the same from the first sample to the last, so
// that pauses keep their distance from the speech around them and two streams of one sound come
// out alike. loudnorm's own dynamic mode, which it falls into for such a stream, follows the
// short-term loudness instead: it raises the pauses of speech by several dB, and two streams of
// one sound that begin at other times come out apart. The limiter takes a little loudness off with
// the peaks (about 0.4 LU of speech for 4 dB of peaks).
// Both runs decode without "-xerror": a damaged sound frame (a recording whose last frame is cut,
// which every player plays) is concealed instead of failing the file, and the padding to the
// file's length keeps the sound's length. Holds no state between calls.
namespace AudioLoudnessNormalizer {

// loudnorm with the targets, which measures every stream: integrated loudness -16 LUFS, true
// peak -1.5 dBTP, loudness range 11 LU.
inline const QString target = QStringLiteral("loudnorm=I=-16:TP=-1.5:LRA=11");
inline constexpr double targetLoudness = -16;
inline constexpr double targetPeak = -1.5;

// Resampled to 48 kHz following the timestamps from a first sample at 0, then made stereo.
inline const QString preparation =
    QStringLiteral("aresample=48000:async=1:first_pts=0,aformat=channel_layouts=stereo");

// Normalises `input` into `output` with the ffmpeg at `executable`: a probe by the located
// ffprobe, one measurement per audio stream, then one correction run; a file without sound is
// copied. `duration` stands for the file's length when its own cannot be read; every stream is
// padded or cut to that length. `onProgress` (any thread, may be empty) gets 0…0.5 over the
// measurements, 0.5…1 over the correction and 1 at the end. Throws MorvaneError missingTool
// ("ffprobe"), processFailed, malformedProbeOutput, nlohmann's parse errors, FileSystemError
// when the copy fails, and CancelledError. Deletes nothing: a partial output is the caller's.
QCoro::Task<void> normalize(QString executable, QString input, QString output, double duration,
                            std::function<void(double)> onProgress, CancellationTokenPtr token);

// The second-pass filter of one stream from the log of its measurement (the JSON object between
// the last "{" and the last "}"): "anull" for a silent stream, `target` when only the
// integrated loudness is -inf, else "volume=" the gain to the target loudness in dB, followed by
// the true-peak limiter when the measured true peak plus that gain passes its ceiling, 0.3 dB
// under the target peak.
// Throws MorvaneError malformedProbeOutput (the loudness or the peak missing, no plain number or
// not finite) and nlohmann's parse errors.
QString filter(const QString& measurement);

} // namespace AudioLoudnessNormalizer

} // namespace morvane
