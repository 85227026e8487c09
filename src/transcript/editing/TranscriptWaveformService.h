#pragma once

#include "audio/VideoAudioWaveform.h"
#include "platform/CancellationToken.h"
#include "tools/MediaTools.h"
#include "transcript/TranscriptWaveformContext.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>

// The waveform behind hand-marking in the transcript editor: the sound of one display-time
// window of the edited main track at one bin per millisecond (at most
// VideoAudioWaveform::maximumBins bins, never more bins than frames).
namespace morvane::TranscriptWaveformService {

inline const QString sourceChanged =
    QStringLiteral("Исходник изменился. Откройте монтаж по тексту заново.");
inline const QString workFolderPrefix = QStringLiteral("Morvane-TranscriptWaveform-");
// How far the rendered sound may be off the window, in seconds.
inline constexpr double lengthTolerance = 0.002;

// Renders the window's sound of the edited track (BaseTimelineService::audioReference of the
// timeline cut to the window) into a work folder "Morvane-TranscriptWaveform-…" of the private
// temporary folder, reads it on a worker and removes the folder on every way out. The source's
// identity is checked before rendering and again after reading. Throws TranscriptMontageError
// sourceChanged (an invalid timeline, a negative stream, another identity), the errors of the
// identity, MorvaneError invalidRange (a window that is invalid, ends after the timeline or
// cannot be cut out), the rendering's errors, the errors of read() and CancelledError.
QCoro::Task<VideoAudioWaveform> analyze(TranscriptWaveformContext context, MediaTools tools,
                                        CancellationTokenPtr token);

// The waveform of a rendered window: n = min(maximumBins, ceil(window × 1000) within 1…frames)
// bins, frame p in bin min(p × n div frames, n − 1), keyed by the context's cache key. Throws
// MorvaneError noAudioTrack for a file without frames, with a rate that is not positive, with
// channels outside 1…64, off the window by more than lengthTolerance, or that ends early;
// PcmFile::Error when it cannot be opened or read; CancelledError.
VideoAudioWaveform read(const QString& path, const TranscriptWaveformContext& context,
                        const CancellationTokenPtr& token);

} // namespace morvane::TranscriptWaveformService
