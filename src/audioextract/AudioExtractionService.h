#pragma once

#include "audioextract/AudioExtractionRequest.h"
#include "audioextract/AudioExtractionSource.h"
#include "platform/CancellationToken.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>

namespace morvane {

// The outside-program work of audio extraction: probing a chosen video for its audio streams,
// and writing the sound of one stream between two times as a stream copy or an MP3. Every
// program runs through ProcessRunner; both operations take the file's identity before and after
// their work and refuse a video that changed meanwhile.
namespace AudioExtractionService {

inline const QString changedDuringInspection =
    QStringLiteral("Видео изменилось во время проверки. Выберите его заново.");
inline const QString changedBeforeSaving =
    QStringLiteral("Исходное видео изменилось. Выберите его заново перед сохранением аудио.");
// The refusal of a destination whose extension is not the request's.
QString extensionMessage(const QString& extension);

// The video at `url` with links resolved, its facts, its identity and the channel count of its
// audio streams. Throws MorvaneError unsupportedFile (not a local file, no picture),
// processFailed ("ffprobe"), malformedProbeOutput (no list of streams), noAudioTrack;
// AudioExtractionError changedDuringInspection; JsonError for output that is not JSON;
// SourceIdentityError, FFprobeService's and the runner's errors, CancelledError.
QCoro::Task<AudioExtractionSource> inspect(QUrl url, QString ffprobe, CancellationTokenPtr token);

// Writes the request's sound to `outputURL` (links resolved) through a hidden file beside it,
// named ".Morvane-audio-<UUID>.<extension>", which replaces the destination in one rename when
// complete and is removed on every other way out: a failed or cancelled export leaves the
// destination as it was. `onProgress` gets 0 first, fractions up to 0.99 while ffmpeg runs (on
// the thread that runs this coroutine) and 1 once the file is in place. Throws MorvaneError
// invalidRange (request not valid), unsupportedFile (a source path that is not absolute, a
// destination that is not a local file),
// outputMatchesInput (destination is the source, before or after the run), processFailed
// ("ffmpeg"), malformedProbeOutput (ffmpeg wrote nothing); AudioExtractionError
// changedBeforeSaving or extensionMessage; TruncatedSourceError (the source's data ends before
// the range does), SourceIdentityError, FileSystemError, the runner's errors, CancelledError.
QCoro::Task<void> exportAudio(AudioExtractionRequest request, QString ffmpeg, QUrl outputURL,
                              std::function<void(double)> onProgress, CancellationTokenPtr token);

// The pure halves. ffprobe's listing of every stream's index, type and channels of `path`.
QStringList streamListingArguments(const QString& path);
// The listing's JSON as stream index → channels, for the audio streams whose integer index and
// channel count (1…64) it gives; a later stream of one index wins. Throws JsonError for text
// that is not JSON, MorvaneError malformedProbeOutput when it holds no list of stream objects.
std::map<int, int> audioChannels(const QByteArray& json);
// The ffmpeg arguments that write the request's sound to `output`, for a source whose picture
// begins at `pictureStart` (SoundInputSeek::pictureStart).
QStringList exportArguments(const AudioExtractionRequest& request, const QString& output,
                            std::optional<double> pictureStart);

} // namespace AudioExtractionService

} // namespace morvane
