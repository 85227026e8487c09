#pragma once

#include "audio/VideoAudioPCMSource.h"
#include "audio/VideoAudioWaveform.h"
#include "platform/CancellationToken.h"
#include "waveform/VideoAudioWaveformAsset.h"
#include "waveform/VideoAudioWaveformError.h"
#include "waveform/VideoAudioWaveformTrack.h"
#include "waveform/VideoAudioWaveformWindow.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>

namespace morvane::av {
class AudioStreamVisit;
}

// Turns sound into peak/RMS waveforms. Two inputs:
// - a prepared PCM file (any rate and up to 64 channels of float, read through libsndfile in
//   8,192-frame chunks into one buffer) at about 200 bins a second, stored in the process-wide
//   VideoAudioWaveformCache;
// - one audio track of an asset, decoded to 48 kHz float stereo and binned while it is decoded:
//   whole at about 1,000 bins a second, or a window of at most 32 s at a fixed number of frames
//   a bin, with 0.25 s decoded before the window and dropped. Never cached.
// Every refused input and unreadable result is WaveformError invalidAudio; errors of the files
// and the media engine pass through unchanged. Reads run on workers and check the token between
// chunks.
namespace morvane::VideoAudioWaveformService {

inline constexpr double longestDuration = 31'536'000;
inline constexpr std::int64_t longestWindow = 1'536'000;
inline constexpr std::int64_t preRoll = 12'000;
inline const QString previewKey = QStringLiteral("native-preview");

// The prepared-file reader: the whole file, N = min(32,768, ceil(seconds × 200) within 1…frames)
// bins. A non-finite sample adds nothing but counts in the channel divisor. Throws WaveformError
// for no frames, a rate outside 1…384,000, channels outside 1…64 or more than 365 days, and
// PcmFile::Error, CancelledError.
VideoAudioWaveform read(const VideoAudioPCMSource& source, const CancellationTokenPtr& token);

// The asset-track reader. Without a window: frames 0…max(1, duration × 48,000 rounded),
// min(32,768, frames, ceil(duration × 1,000)) bins. With one: its frames (at most 1,536,000,
// inside the duration) at `framesPerBin`. A forward-only cursor counts every frame once and
// never one before the window; bins whose frames never arrive stay zero. Throws WaveformError,
// MediaError, CancelledError.
VideoAudioWaveform readPreview(const Asset& asset, Track track, double duration,
                               std::optional<Window> window, const CancellationTokenPtr& token);

// readPreview() of a file already opened, for several reads of one file: each is a pass of
// `file` (one thread at a time).
VideoAudioWaveform readPreview(av::AudioStreamVisit& file, Track track, double duration,
                               std::optional<Window> window, const CancellationTokenPtr& token);

// The cache key of a prepared file: its key, stream, standardised path, size, inode and
// modification seconds joined by "|", so that a re-written file is read again. Throws
// FileSystemError when the file's attributes cannot be read.
QString cacheKey(const VideoAudioPCMSource& source);

// The prepared file's waveform through the shared cache. Refuses before any file access paths
// that are not absolute, an empty key or one over 512 characters, a stream outside 0…4,096 and
// a duration outside (0, 365 days].
QCoro::Task<VideoAudioWaveform> analyze(VideoAudioPCMSource source, CancellationTokenPtr token);

// readPreview on a worker; a caller cancelled meanwhile gets CancelledError even when the
// waveform arrived.
QCoro::Task<VideoAudioWaveform> analyzePreview(Asset asset, Track track, double duration,
                                               std::optional<Window> window,
                                               CancellationTokenPtr token);

} // namespace morvane::VideoAudioWaveformService
