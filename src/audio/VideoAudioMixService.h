#pragma once

#include "audio/FileIdentity.h"
#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioDuckingSource.h"
#include "audio/VideoAudioPreparedClip.h"
#include "platform/CancellationToken.h"
#include "platform/Json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace morvane {

// The audio engine's services: content keys of the added-audio cache and the probing of audio
// sources. Stateless apart from the in-memory probe cache.
namespace VideoAudioMixService {

// The key of any key record or JSON-encodable value: SHA-256 of its compact canonical JSON
// (keys sorted at every level, absent optionals left out) as 64 lower-case hex digits. Throws
// JsonError for a value that cannot be encoded (a non-finite number).
QString hash(const Json& value);

// The identity of a regular file (links resolved, path standardised, size, modification time;
// the content is never read). Throws VideoAudioMixError "Аудиофайл недоступен: <name>.
// Укажите исходник заново." with the last path component as passed when the file cannot be
// examined or is no regular file.
FileIdentity identity(const QString& path);

// Side-chain sources in their fixed order: by the key of each source, stable.
std::vector<VideoAudioDuckingSource> sortedSources(std::vector<VideoAudioDuckingSource> sources);

// Whether a clip prepared earlier can be reused for `clip`: same id, same preparation, a usable
// file (over 64 bytes), no ducking source or timeline, and the cache key it was named after is
// the one the clip needs now (its raw key, or with ducking on and a known original stream its
// version-3 ducked key). Throws the errors of identity().
bool preparedMatches(const VideoAudioPreparedClip& prepared, const VideoAudioClip& clip,
                     const QString& originalPath,
                     std::optional<std::int64_t> originalAudioStreamIndex, double sourceDuration);

// ffprobe's whole answer ("-show_format -show_streams -of json") for the file at `path`, kept
// in memory (at most 32 answers) while the file's identity stays the same. Throws the
// identity() error, VideoAudioMixError "Не удалось прочитать аудиофайл: <name>. <stderr>" for a
// failed run or an answer that is not an object, JsonError for output that is not JSON, and
// the runner's errors.
QCoro::Task<Json> probe(QString path, QString ffprobe, CancellationTokenPtr token);

// A number in a probe answer: a text that reads wholly as a C-locale floating number
// (hexadecimal, infinity and not-a-number forms included; no surrounding space), or a JSON
// number; otherwise none.
std::optional<double> number(const Json* value);

// The absolute indices of the file's audio streams, in file order (possibly none).
QCoro::Task<std::vector<std::int64_t>> originalAudioStreamIndices(QString path, QString ffprobe,
                                                                  CancellationTokenPtr token);

// The channel count (at least 1) of audio stream `streamIndex`. Throws VideoAudioMixError
// "Выбранная аудиодорожка недоступна." when the first stream with that index is no audio
// stream with a positive integral channel count, and the errors of probe().
QCoro::Task<int> audioChannelCount(QString path, std::int64_t streamIndex, QString ffprobe,
                                   CancellationTokenPtr token);

} // namespace VideoAudioMixService

} // namespace morvane
