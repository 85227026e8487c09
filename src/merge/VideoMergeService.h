#pragma once

#include "merge/MergeSource.h"
#include "merge/VideoMergePlan.h"
#include "platform/CancellationToken.h"
#include "tools/MediaTools.h"

#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>

namespace morvane {

// Inspection of the videos to join, the check that they are still the files inspected, and the
// export of a join plan into one file. Stateless: several calls may run at once.
namespace VideoMergeService {

// Reads one video file into a MergeSource with a fresh id: links in its path are resolved first,
// then its media facts and its streams are probed with two ffprobe runs one after the other. The
// main video stream keeps 18 fields and its rotation, every audio stream 8 fields, each as the
// text of ffprobe's value; the sound chosen at first is the default-marked audio stream's, else
// the first one's.
// Throws MorvaneError missingTool ("ffprobe") when `tools` has none; unsupportedFile for a URL
// that is no local file or a path that is no regular file (both before any program runs);
// FileSystemError when the file's attributes cannot be read; the media probe's errors unchanged;
// malformedProbeOutput when the stream probe fails or lists no streams or not the probed video
// stream; JsonError for output that is not JSON; CancelledError when `token` is cancelled (the
// running ffprobe is stopped).
QCoro::Task<MergeSource> inspect(QUrl url, MediaTools tools, CancellationTokenPtr token);

// Returns when the file of `source` still has the size and modification time (to the
// nanosecond) it had at inspection. Throws VideoMergeError changedSource with the file's name
// when it differs, is gone or cannot be examined.
void validateUnchanged(const MergeSource& source);

// Writes `plan` as one video file at `output` with the ffmpeg at `ffmpeg`. Every source becomes
// a part in a work folder ".Тромбалка-сборка-<UUID>" beside the output, one after another: a
// stream copy, or a re-encode to the plan's frame with float PCM sound, levelled by the loudness
// normaliser when the plan asks; the parts are then joined by stream copy (their PCM encoded to
// AAC once) and the result is moved onto `output`, never replacing a file there. The work
// folder is removed on every way out and noted beforehand (AbandonedWork), so that the next
// start removes it after a crash. Nothing appears at `output` unless the export succeeds.
//
// `onProgress` (may be empty) gets rising fractions on the caller's thread: 0…0.9 over the
// parts, each source's share by its length in the plan (35 % of a levelled part for its first
// step), 0.9…1 over the join, and exactly 1 at the end.
//
// Before anything is written: VideoMergeError changedSource for a source changed since its
// inspection, MorvaneError outputMatchesInput for an output that is a source under any name
// (hard links too), VideoMergeError outputExists for anything at `output` (a dangling link too),
// TruncatedSourceError for a source whose data ends before its length, and FileSystemError when
// the work folder cannot be made (a missing or read-only folder).
// Later: changedSource again before each part; MorvaneError processFailed ("ffmpeg") for a
// failing run; the normaliser's and the process runner's errors; MorvaneError
// malformedProbeOutput for an empty result; outputExists when a file appeared at `output`
// meanwhile (it stays untouched); FileSystemError (with its errno) when a work file cannot be
// written or removed or the result cannot be moved; CancelledError when `token` is cancelled.
QCoro::Task<void> exportPlan(QString ffmpeg, VideoMergePlan plan, QString output,
                             std::function<void(double)> onProgress, CancellationTokenPtr token);

} // namespace VideoMergeService

} // namespace morvane
