/*
 * Names cached audio by content keys and answers questions about media files from ffprobe's
 * output. A key starts from identity(), which reads the file's attributes, and goes through
 * hash(), so a changed size or modification time gives another key and the old cache entry is no
 * longer found. Stream, rate, channel and duration queries await probe(), which runs ffprobe only
 * when its in-memory cache has no answer for the file's current identity. They then read the JSON
 * through tolerant helpers that turn a missing or malformed field into "none", and each query
 * decides whether that is an error or a default.
 */
#include "audio/VideoAudioMixService.h"

#include "audio/VideoAudioDuckKey.h"
#include "audio/VideoAudioMixError.h"
#include "audio/VideoAudioRawKey.h"
#include "platform/FileFacts.h"
#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"
#include "platform/TemporaryFolder.h"
#include "platform/crypto/Digest.h"
#include "tools/FilePublishing.h"
#include "tools/ProcessRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <limits>
#include <map>
#include <mutex>

#include <locale.h>

namespace morvane::VideoAudioMixService {

namespace {

// Probe answers by the key of their file's identity: at most 32, the oldest dropped first.
class ProbeCache {
public:
    static constexpr std::size_t capacity = 32;

    // Returns a copy, so the caller's answer stays valid when another thread drops the entry. A
    // hit does not move the key in `order`: entries leave by age of insertion, not by last use.
    std::optional<Json> find(const QString& key) {
        const std::lock_guard lock(mutex);
        const auto found = answers.find(key);
        if (found == answers.end())
            return std::nullopt;
        return found->second;
    }

    void store(const QString& key, Json answer) {
        const std::lock_guard lock(mutex);
        // Two callers can miss on the same key and both run ffprobe. The second store replaces the
        // answer but must not queue the key again, or `order` would no longer match the map one to
        // one.
        if (answers.insert_or_assign(key, std::move(answer)).second)
            order.push_back(key);
        while (order.size() > capacity) {
            answers.erase(order.front());
            order.pop_front();
        }
    }

private:
    std::mutex mutex;
    std::map<QString, Json> answers;
    std::deque<QString> order;
};

ProbeCache& probeCache() {
    static ProbeCache cache;
    return cache;
}

QString lastComponent(const QString& path) {
    return QFileInfo(path).fileName();
}

// The stream objects of an answer, or none unless "streams" is an array of objects only.
std::vector<const Json*> streamObjects(const Json& answer) {
    const auto streams = answer.find("streams");
    if (streams == answer.end() || !streams->is_array())
        return {};
    // The pointers lead into `answer`, which the caller has to keep alive while it uses them.
    std::vector<const Json*> result;
    for (const Json& stream : *streams) {
        if (!stream.is_object())
            return {};
        result.push_back(&stream);
    }
    return result;
}

// A JSON number with an integral value.
std::optional<std::int64_t> integral(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        return std::nullopt;
    if (found->is_number_integer())
        return found->get<std::int64_t>();
    const double value = found->get<double>();
    // 2.0 passes as 2, while 2.5 gives none. The bound lies below the largest 64-bit integer,
    // about 9.22e18, so the cast that follows is defined.
    if (!std::isfinite(value) || value != std::trunc(value) || std::fabs(value) > 9.0e18)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

bool isAudio(const Json& stream) {
    const auto type = stream.find("codec_type");
    return type != stream.end() && type->is_string() && type->get<std::string>() == "audio";
}

// The first audio stream of an answer with index `streamIndex`, or none.
const Json* audioStream(const Json& answer, std::int64_t streamIndex) {
    for (const Json* stream : streamObjects(answer))
        if (integral(*stream, "index") == streamIndex && isAudio(*stream))
            return stream;
    return nullptr;
}

const VideoAudioMixError noAudioWithDuration() {
    return VideoAudioMixError(
        QStringLiteral("В файле не найдена аудиодорожка с доступной длительностью."));
}

bool isPositiveFinite(std::optional<double> value) {
    return value && std::isfinite(*value) && *value > 0;
}

} // namespace

QString defaultCacheDirectory() {
    // Computed on the first call; if that throws, the static stays uninitialised and the next call
    // tries again.
    static const QString folder =
        QDir(TemporaryFolder::path()).filePath(QStringLiteral("Morvane-AddedAudioCache"));
    return folder;
}

QCoro::Task<> yieldToOthers() {
    // Even a wait of zero suspends the coroutine until the event loop resumes it, so the calling
    // thread needs a running Qt event loop.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

std::int64_t rmsWindowCount(double duration) {
    // A started window counts as a whole one: 1.01 s is 50.5 steps and gives 51 windows. The
    // duration must be finite, since the cast has no defined result for infinity or not-a-number.
    return std::int64_t(std::ceil(duration / rmsStep));
}

QString hash(const Json& value) {
    return Digest::sha256(QByteArray::fromStdString(JsonWriter::write(value)));
}

FileIdentity identity(const QString& path) {
    const std::optional<FileFacts> facts = FileFacts::read(path);
    // A missing file and a folder end in the same error, which names only the last path component.
    // A file whose modification time is unknown is still accepted, with 0 in its place.
    if (!facts || !facts->isRegularFile)
        throw VideoAudioMixError(QStringLiteral("Аудиофайл недоступен: ") + lastComponent(path) +
                                 QStringLiteral(". Укажите исходник заново."));
    return {facts->resolvedPath, facts->size, facts->modificationTime.value_or(0)};
}

// The clip's position on the timeline and its ducking are not part of this key, so moving a clip
// leaves its raw rendering usable. Frames are turned into seconds in floating point, so an offset
// of 24000 frames enters the key as 0.5.
QString rawKey(const VideoAudioClip& clip) {
    const VideoAudioRawKey key{
        3, identity(clip.sourceURL().toLocalFile()), clip.sourceStreamIndex,
        static_cast<double>(clip.sourceOffsetFrame()) / VideoAudioClip::sampleRate,
        static_cast<double>(clip.audioFrameCount()) / VideoAudioClip::sampleRate};
    return hash(Json(key));
}

std::vector<VideoAudioDuckingSource> sortedSources(std::vector<VideoAudioDuckingSource> sources) {
    // Each source is hashed once up front instead of in every comparison, and the order depends
    // only on the sources' contents, not on how the caller listed them.
    std::vector<std::pair<QString, VideoAudioDuckingSource>> keyed;
    keyed.reserve(sources.size());
    for (const VideoAudioDuckingSource& source : sources)
        keyed.emplace_back(hash(Json(source)), source);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<VideoAudioDuckingSource> result;
    result.reserve(keyed.size());
    for (auto& [key, source] : keyed)
        result.push_back(std::move(source));
    return result;
}

bool preparedMatches(const VideoAudioPreparedClip& prepared, const VideoAudioClip& clip,
                     const QString& originalPath,
                     std::optional<std::int64_t> originalAudioStreamIndex, double sourceDuration) {
    if (!prepared.matches(clip) || !isUsableFile(prepared.path))
        return false;
    if (clip.ducking.source || clip.ducking.timeline)
        return false;
    // The key is worked out again from the files as they are now, so a source that changed since
    // the preparation no longer matches, and one that has disappeared throws from identity().
    QString expected = rawKey(clip);
    // Ducked sound also depends on the original video's stream and on where the clip lies against
    // it, so these join the raw key in a second key. With ducking on but no original stream known,
    // the raw key itself is expected.
    if (clip.ducking.enabled && originalAudioStreamIndex) {
        VideoAudioDuckKey duck;
        duck.version = 3;
        duck.raw = expected;
        duck.original = identity(originalPath);
        duck.stream = originalAudioStreamIndex;
        duck.sourceDuration = sourceDuration;
        duck.start = clip.start;
        duck.ducking = clip.ducking;
        expected = hash(Json(duck));
    }
    return expected == prepared.cacheKey;
}

QCoro::Task<Json> probe(QString path, QString ffprobe, CancellationTokenPtr token) {
    // The identity is read on every call, even when the answer is cached: this notices a changed
    // file, and a missing one throws here before ffprobe is started.
    const QString key = hash(Json(identity(path)));
    if (std::optional<Json> cached = probeCache().find(key))
        co_return std::move(*cached);
    const QStringList arguments = {QStringLiteral("-v"),
                                   QStringLiteral("error"),
                                   QStringLiteral("-show_format"),
                                   QStringLiteral("-show_streams"),
                                   QStringLiteral("-of"),
                                   QStringLiteral("json"),
                                   QFileInfo(path).absoluteFilePath()};
    // An absolute path also keeps a file name that begins with a dash from being taken for an
    // ffprobe option.
    const ProcessResult result = co_await ProcessRunner::run(ffprobe, arguments, token);
    const auto failed = [&] {
        return VideoAudioMixError(QStringLiteral("Не удалось прочитать аудиофайл: ") +
                                  lastComponent(path) + QStringLiteral(". ") +
                                  result.standardErrorString());
    };
    if (result.terminationStatus != 0)
        throw failed();
    Json answer = parseJson(
        std::string_view(result.standardOutput.constData(), result.standardOutput.size()));
    if (!answer.is_object())
        throw failed();
    // Only a successful run with an object as its answer gets here, so a failure is not remembered
    // and the next call runs ffprobe again.
    probeCache().store(key, answer);
    co_return answer;
}

std::optional<double> number(const Json* value) {
    if (!value)
        return std::nullopt;
    if (value->is_string()) {
        // The C locale is named explicitly because a process locale with a decimal comma would
        // stop reading "12.5" at the point. It is created once and kept for the life of the
        // process.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        const std::string text = value->get<std::string>();
        // strtod_l skips leading white space by itself, so " 12" has to be turned away here;
        // trailing characters are caught by the comparison of `end` below.
        if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())))
            return std::nullopt;
        errno = 0;
        char* end = nullptr;
        const double parsed = strtod_l(text.c_str(), &end, cLocale);
        // The whole text must be consumed: "48000 Hz" gives none. A value out of a double's range,
        // such as "1e999", is refused through ERANGE.
        if (end != text.c_str() + text.size() || errno == ERANGE)
            return std::nullopt;
        return parsed;
    }
    if (value->is_number())
        return value->get<double>();
    return std::nullopt;
}

QCoro::Task<std::vector<std::int64_t>> originalAudioStreamIndices(QString path, QString ffprobe,
                                                                  CancellationTokenPtr token) {
    const Json answer = co_await probe(path, ffprobe, token);
    std::vector<std::int64_t> indices;
    for (const Json* stream : streamObjects(answer))
        if (isAudio(*stream))
            if (const auto index = integral(*stream, "index"))
                indices.push_back(*index);
    co_return indices;
}

QCoro::Task<int> audioChannelCount(QString path, std::int64_t streamIndex, QString ffprobe,
                                   CancellationTokenPtr token) {
    const Json answer = co_await probe(path, ffprobe, token);
    if (const Json* stream = audioStream(answer, streamIndex)) {
        const auto channels = integral(*stream, "channels");
        // The upper limit keeps the narrowing to int exact. A missing stream and an unusable count
        // both fall through to the same error.
        if (channels && *channels > 0 && *channels <= std::numeric_limits<int>::max())
            co_return static_cast<int>(*channels);
    }
    throw VideoAudioMixError(QStringLiteral("Выбранная аудиодорожка недоступна."));
}

QCoro::Task<double> audioSampleRate(QString path, std::int64_t streamIndex, QString ffprobe,
                                    CancellationTokenPtr token) {
    const Json answer = co_await probe(path, ffprobe, token);
    const Json* stream = audioStream(answer, streamIndex);
    // Unlike audioChannelCount(), a missing stream is no error here: 0 stands for an unknown rate,
    // and callers must check for it before dividing.
    if (!stream)
        co_return 0.0;
    const auto found = stream->find("sample_rate");
    co_return number(found == stream->end() ? nullptr : &*found).value_or(0.0);
}

QCoro::Task<VideoAudioSourceInfo> inspect(QString path, QString ffprobe,
                                          CancellationTokenPtr token) {
    const Json answer = co_await probe(path, ffprobe, token);
    const auto streams = streamObjects(answer);
    const auto audio = std::find_if(streams.begin(), streams.end(),
                                    [](const Json* stream) { return isAudio(*stream); });
    if (audio == streams.end())
        throw noAudioWithDuration();
    const Json& stream = **audio;
    const auto index = integral(stream, "index");
    if (!index)
        throw noAudioWithDuration();
    const auto field = [](const Json& object, const char* key) -> const Json* {
        const auto found = object.find(key);
        return found == object.end() ? nullptr : &*found;
    };
    std::optional<double> duration = number(field(stream, "duration"));
    // The file's duration steps in only when the stream's is absent or unreadable, such as "N/A".
    // A stream duration that reads as 0 is not replaced and fails the check below.
    if (!duration) {
        const Json* format = field(answer, "format");
        duration =
            format && format->is_object() ? number(field(*format, "duration")) : std::nullopt;
    }
    if (!isPositiveFinite(duration))
        throw noAudioWithDuration();
    const Json* codec = field(stream, "codec_name");
    // Codec, rate and channels are descriptive only: unreadable ones become "unknown", 0 and 0
    // instead of failing the inspection.
    co_return VideoAudioSourceInfo{QDir::cleanPath(QFileInfo(path).absoluteFilePath()),
                                   *duration,
                                   *index,
                                   codec && codec->is_string()
                                       ? QString::fromStdString(codec->get<std::string>())
                                       : QStringLiteral("unknown"),
                                   number(field(stream, "sample_rate")).value_or(0),
                                   integral(stream, "channels").value_or(0)};
}

QCoro::Task<double> sourceDuration(QString path, QString ffprobe, CancellationTokenPtr token) {
    const Json answer = co_await probe(path, ffprobe, token);
    const auto format = answer.find("format");
    if (format != answer.end() && format->is_object()) {
        const auto found = format->find("duration");
        const std::optional<double> duration = number(found == format->end() ? nullptr : &*found);
        // number() lets infinity and not-a-number through, so the value is checked before it is
        // used as a length. Stream durations are not consulted here, unlike in inspect().
        if (isPositiveFinite(duration))
            co_return *duration;
    }
    throw VideoAudioMixError(QStringLiteral("Не удалось определить длительность исходного видео."));
}

} // namespace morvane::VideoAudioMixService
