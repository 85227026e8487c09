#pragma once

#include "media/render/VideoMediaPrepared.h"
#include "platform/CancellationToken.h"
#include "platform/av/AudioMix.h"
#include "speed/VideoSpeedClock.h"
#include "speed/render/VideoSpeedPreparationRequest.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

// One fragment with speed effects turned into retimed material: its clock, the retimed
// composition with its overlay tracks, the retimed sound mix and the cache files they read.
// What the speed preview plays and what the retimed export renders.
namespace morvane::VideoSpeedPreparation {

struct Prepared {
    Request request;
    VideoSpeedClock clock;
    VideoMediaComposition::Prepared media;
    av::AudioMix audioMix;
    // Every file the prepared sound reads (PCM files, then the clips' own files), each once.
    std::vector<QUrl> cacheURLs;
    // The PCM file of the first primary-soundtrack source, if any.
    std::optional<QUrl> primaryWaveformURL;
};

// "Morvane-SpeedAudioCache" in the private temporary folder, computed once; shared by every
// speed preparation. Throws TemporaryFolderError.
QString audioCache();

// Prepares the request: refuses an invalid clock or frame size (MorvaneError invalidRange,
// before any file is read) and sources that changed since the request was made; builds the main
// track from `base` (edited when the request has an edit), lengthened to the clock's duration,
// with the fragment's media overlays; prepares the sound from `source` in audioCache() (keeping
// `retaining` when pruning); retimes both; checks the sources once more and delivers. Progress
// 0, 0.2, 0.65 and 1, from any thread. Throws VideoAudioMixError "Исходные файлы изменились во
// время подготовки ускорения. Повторите подготовку.", the identity errors, the errors of the
// steps unchanged and CancelledError; nothing is delivered after a failure or cancellation.
QCoro::Task<Prepared> prepare(Request request, QString ffmpeg, QString ffprobe,
                              std::vector<QUrl> retaining, std::function<void(double)> onProgress,
                              CancellationTokenPtr token);

} // namespace morvane::VideoSpeedPreparation
