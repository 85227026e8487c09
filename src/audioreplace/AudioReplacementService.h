#pragma once

#include "audioreplace/AudioReplacementAnalysis.h"
#include "audioreplace/WebcamMatch.h"
#include "platform/CancellationToken.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

// The alignment of separately recorded sound to the video's own sound, and the stitching of the
// aligned recordings into the replacement sound. Nothing is kept between calls but the analysis
// signals in the folder the caller passes.
namespace morvane::AudioReplacementService {

// A fraction 0…1 and a Russian status text; called from any thread.
using Progress = std::function<void(double, const QString&)>;

// Where every recording of `audioURLs` (file URLs, the user's order; repeated files after
// standardising count once) starts on the video's time line, from the sound of stream
// `referenceStreamIndex` of `referenceURL`, the video's `duration` seconds long. The analysis
// signals are cached in `workDirectory` (made when missing), so files analysed before are not
// decoded again. A recording that cannot be analysed is a `failed` record with the reason.
// Throws AudioReplacementError for a duration outside 0…86,400 s, a reference without sound or
// one changed meanwhile; the reference's errors (identity, MorvaneError of ffmpeg, the profile),
// FileSystemError when the folder cannot be made, and CancelledError: no partial result.
QCoro::Task<AudioReplacementAnalysis> analyze(QUrl referenceURL, int referenceStreamIndex,
                                              double duration, std::vector<QUrl> audioURLs,
                                              QString ffmpeg, QString ffprobe,
                                              QString workDirectory, Progress onProgress,
                                              CancellationTokenPtr token);

// Stitches the plan of `analysis` into a 48 kHz stereo 32-bit float WAV (RF64 beyond 4 GiB) of
// exactly the plan's duration at `outputURL`, which must not exist yet: every piece cut from its
// source, every source levelled whole by the loudness normaliser (one gain to -16 LUFS, its peaks
// held under the ceiling), joined by short crossfades where both sides have material and 3 ms
// fades elsewhere. `fillGapsFromOriginal` lets the stretches without a recording keep the
// video's own sound. Returns `outputURL`. Throws
// AudioReplacementError (gaps not confirmed, nothing to stitch, a changed source, an existing
// output, a piece that came out wrong), MorvaneError (missingTool, processFailed), the probe's,
// the loudness normaliser's, PcmFile's and the file system's errors, and CancelledError; the
// output then stays absent and the work folder is gone.
QCoro::Task<QUrl> render(AudioReplacementAnalysis analysis, QUrl outputURL,
                         bool fillGapsFromOriginal, QString ffmpeg, Progress onProgress,
                         CancellationTokenPtr token);

// Which moment of the separately recorded camera file `cameraURL` (sound stream
// `cameraStreamIndex`, `cameraDuration` seconds) belongs to each moment of the screencast
// (stream `referenceStreamIndex` of `referenceURL`, `duration` seconds), found by the sound both
// share: stretches in time order that cover 0 to `duration` without gaps, each `matched` with
// the camera's time at its start, or `silent`, `ambiguous` or `unmatched`. The screencast is
// searched in windows of 8 s, split further where the camera's sound is not found, and the
// matched stretches are then extended through quiet and weak parts while the camera agrees.
// The analysis signals are cached in `workDirectory` (made when missing); the windows' files
// there are removed on every way out. Progress comes from the workers. Throws
// AudioReplacementError for a duration outside 0…86,400 s or a file changed meanwhile, the
// identity's, the decode's and the profiles' errors, FileSystemError, and CancelledError.
QCoro::Task<std::vector<WebcamMatch>>
analyzeWebcam(QUrl referenceURL, int referenceStreamIndex, double duration, QUrl cameraURL,
              int cameraStreamIndex, double cameraDuration, QString ffmpeg, QString workDirectory,
              Progress onProgress, CancellationTokenPtr token);

} // namespace morvane::AudioReplacementService
