#pragma once

#include "merge/MergeSource.h"
#include "platform/CancellationToken.h"
#include "tools/MediaTools.h"

#include <QUrl>

#include <qcoro/qcorotask.h>

namespace morvane {

// Inspection of the videos to join and the check that they are still the files inspected.
// Stateless: several calls may run at once.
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

} // namespace VideoMergeService

} // namespace morvane
