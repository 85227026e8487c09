#pragma once

#include "audioreplace/AudioReplacementService.h"
#include "audioreplace/AudioReplacementServiceMatch.h"
#include "audioreplace/AudioReplacementServiceProfile.h"
#include "platform/CancellationToken.h"
#include "platform/WorkerTask.h"
#include "tools/ProcessResult.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <span>
#include <type_traits>
#include <vector>

namespace morvane {
class AudioReplacementSpectra;
}

// The audio-replacement service's own operations, shared by the analysis, the stitching and the
// webcam alignment of this folder and shown to nothing outside it. Everything but `run` is
// synchronous; callers run it off the GUI thread. Each throws CancelledError at its next check
// once `token` is cancelled, and never returns a partial result.
namespace morvane::AudioReplacementService {

// Runs `executable` with `arguments` and returns its result when it exits with 0. A token
// cancelled while the program ran wins over its status (CancelledError); another status
// throws MorvaneError::processFailed with the program's file name, the status and its standard
// error. A program that cannot be started throws the runner's error.
QCoro::Task<ProcessResult> run(QString executable, QStringList arguments,
                               CancellationTokenPtr token);

// The profile of the first `maximumDuration` seconds (finite, not negative) of the analysis
// signal at `path`. Throws FileSystemError when the file cannot be read, and
// AudioReplacementError "В аудиофайле нет декодированных сэмплов." when no sample is left.
Profile profile(const QString& path, double maximumDuration, const CancellationToken& token);

// profile() on a worker through work().
QCoro::Task<Profile> profiled(QString signal, double maximumDuration, CancellationTokenPtr token);

// Calls `onProgress`, when there is one, with the fraction and the text.
inline void report(const Progress& onProgress, double fraction, const QString& text) {
    if (onProgress)
        onProgress(fraction, text);
}

// The coarse search, at frame resolution (20 ms): where the candidate's profile lies in the
// reference's. Minimum score 0.4; no position for short or quiet material.
Match align(const Profile& reference, const Profile& candidate, const CancellationToken& token);

// The fine search, at sample resolution (0.25 ms), of the candidate's analysis signal in the
// first `duration` seconds of the reference's; the candidate's `rms` chooses the part of it
// that is searched. Minimum score 0.72; the absolute correlation also finds a candidate of
// inverted polarity. Throws FileSystemError for a file that cannot be read, and
// AudioReplacementError "Не удалось подготовить анализ звукового совпадения." when the
// transforms cannot be set up.
Match waveformMatch(const QString& referencePath, const QString& candidatePath, double duration,
                    const Profile& candidate, const CancellationToken& token);
// The same search on samples in memory; `reference` is already limited to what is searched.
// With `kept`, the transforms of the reference's blocks are taken from it and made into it (one
// value per reference); the result is the same.
Match waveformMatch(std::span<const float> reference, std::span<const float> candidate,
                    const std::vector<float>& candidateRms, const CancellationToken& token,
                    AudioReplacementSpectra* kept = nullptr);

// Whether the candidate's profile agrees with the reference's when candidate frame j lies on
// reference frame j + round(offset × 50): false when any candidate window falls outside the
// reference, when one side of a window is quiet and the other not, or when a loud window's
// bands disagree; true when at least one window agreed.
bool webcamAgreement(const Profile& reference, const Profile& candidate, double offset);

// The one way in which the service's heavy steps leave the calling thread: `body` runs on a
// worker with the token, which it polls. A token cancelled before the start runs nothing, and a
// result that arrives after a cancellation is dropped for CancelledError.
template <typename Body>
QCoro::Task<std::invoke_result_t<const Body&, const CancellationToken&>>
work(Body body, CancellationTokenPtr token) {
    token->checkCancellation();
    auto running = runOnWorker([body = std::move(body), token] { return body(*token); });
    auto result = co_await std::move(running);
    token->checkCancellation();
    co_return result;
}

// The analysis signal of stream `stream` of the file at `path` (see AudioReplacementSignal):
// the file "<sha-256 of identity:stream:analysis-v1>.f32" in `directory`, decoded by `ffmpeg`
// only when it is not there yet. The decode goes to a temporary "<UUID>.f32" beside it, removed
// on every way out, and is moved into place whole, so a reader never sees a partial signal and
// two decodes of one file at once both succeed. Throws identity()'s errors, MorvaneError of
// ffmpeg, FileSystemError and CancelledError.
QCoro::Task<QString> decodeAnalysis(QString path, std::int64_t stream, QString ffmpeg,
                                    QString directory, CancellationTokenPtr token);

// The two searches of the analysis, replaceable where a test must force their outcomes.
struct Matchers {
    std::function<Match(const Profile&, const Profile&, const CancellationToken&)> coarse = align;
    std::function<Match(const QString&, const QString&, double, const Profile&,
                        const CancellationToken&)>
        fine = [](const QString& reference, const QString& candidate, double duration,
                  const Profile& profile, const CancellationToken& token) {
            return waveformMatch(reference, candidate, duration, profile, token);
        };
};

// analyze() with the given searches.
QCoro::Task<AudioReplacementAnalysis> analyze(QUrl referenceURL, int referenceStreamIndex,
                                              double duration, std::vector<QUrl> audioURLs,
                                              QString ffmpeg, QString ffprobe,
                                              QString workDirectory, Progress onProgress,
                                              CancellationTokenPtr token, Matchers matchers);

// The fine search of the webcam alignment: the window file `window` searched in the first
// `cameraDuration` seconds of the camera's analysis signal `camera`, replaceable where a test
// must force its outcomes.
using WebcamSearch =
    std::function<Match(const QString& camera, const QString& window, double cameraDuration,
                        const Profile& windowProfile, const CancellationToken& token)>;

// waveformMatch of the window in the camera, the transforms of the camera's blocks kept for as
// long as the returned search lives (one camera signal per search).
WebcamSearch keepingSpectra();

// analyzeWebcam() with the given search.
QCoro::Task<std::vector<WebcamMatch>>
analyzeWebcam(QUrl referenceURL, int referenceStreamIndex, double duration, QUrl cameraURL,
              int cameraStreamIndex, double cameraDuration, QString ffmpeg, QString workDirectory,
              Progress onProgress, CancellationTokenPtr token, WebcamSearch search);

// Two webcam alignments are the same when their deltas (camera time − screencast time) differ
// by at most this many seconds.
inline constexpr double sameWebcamAlignment = 0.04;

// Appends `entry` to the stretches in time order, or lengthens the last one with it when both
// have one status, touch (within 1 ms) and either both lack a position or the entry continues
// the last one's alignment; a lengthened stretch keeps the smaller confidence.
void appendWebcamEntry(std::vector<WebcamMatch>& list, const WebcamMatch& entry);

// Extends the matched stretches of `entries` (the screencast's time line, in order) through the
// neighbouring stretches in steps of 0.5 s for as long as the camera's sound still agrees with
// the screencast's, up to the next stretch of the same alignment and never outside the camera
// file, and returns the list with the extended stretches laid over it. Reads both analysis
// signals (screencast `referencePath`, camera `cameraPath`) whole, and of the profiles only the
// RMS. Throws FileSystemError for a signal that cannot be read, and CancelledError.
std::vector<WebcamMatch> webcamContinuity(const std::vector<WebcamMatch>& entries,
                                          const QString& referencePath, const QString& cameraPath,
                                          const Profile& reference, const Profile& camera,
                                          double duration, double cameraDuration,
                                          const CancellationToken& token);

} // namespace morvane::AudioReplacementService
