#pragma once

#include "audio/VideoAudioWaveform.h"
#include "audioextract/AudioExtractionSource.h"
#include "platform/CancellationToken.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace morvane {

// The waveform of one audio stream of a probed video over the whole video, for placing IN and
// OUT by the sound. The stream is decoded in process to 48 kHz float stereo, chunk by chunk,
// straight into the bins: nothing is written to disk and an hour of sound costs one decoder's
// buffers. The bins are those of a prepared file of the same sound (VideoAudioWaveformService):
// round(duration × 48,000) frames (at least 1), min(32,768, ceil(seconds × 200)) bins.
namespace AudioExtractionWaveformService {

inline const QString sourceChanged =
    QStringLiteral("Исходное видео изменилось. Выберите его заново, чтобы обновить аудиоволну.");
inline const QString durationMismatch =
    QStringLiteral("Длительность аудиоволны не совпала с видео. Повторите анализ.");

// Whether `waveform` is valid and lasts `duration` seconds to within 0.001 s.
bool matchesDuration(const VideoAudioWaveform& waveform, double duration);

// The decoding and binning, on the calling thread, testing `token` between chunks. Throws
// MorvaneError noAudioTrack when the file has no audio stream of that index, MediaError,
// CancelledError.
VideoAudioWaveform read(const AudioExtractionSource& source, int audioStreamIndex,
                        const CancellationTokenPtr& token);

// read() on a worker, with the checks around it. Throws MorvaneError noAudioTrack (not an
// absolute local path, no positive finite duration, no such stream), AudioExtractionError
// sourceChanged (the file's identity is not the source's, before or after reading) or
// durationMismatch, SourceIdentityError, MediaError, CancelledError.
QCoro::Task<VideoAudioWaveform> analyze(AudioExtractionSource source, int audioStreamIndex,
                                        CancellationTokenPtr token);

} // namespace AudioExtractionWaveformService

} // namespace morvane
