#include "merge/VideoMergeService.h"

#include "core/MorvaneError.h"
#include "merge/VideoMergeError.h"
#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"
#include "tools/FFprobeService.h"
#include "tools/FileSystemError.h"
#include "tools/OutputGuard.h"
#include "tools/ProcessRunner.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <sys/stat.h>

namespace morvane::VideoMergeService {

namespace {

using Nanoseconds = std::chrono::sys_time<std::chrono::nanoseconds>;

// The fields of ffprobe's stream descriptions that must agree for a stream copy.
constexpr std::array videoKeys{"codec_name",
                               "profile",
                               "level",
                               "width",
                               "height",
                               "pix_fmt",
                               "sample_aspect_ratio",
                               "field_order",
                               "r_frame_rate",
                               "avg_frame_rate",
                               "time_base",
                               "has_b_frames",
                               "color_range",
                               "color_space",
                               "color_transfer",
                               "color_primaries",
                               "chroma_location",
                               "extradata_hash"};
constexpr std::array audioKeys{"codec_name", "profile",        "sample_fmt", "sample_rate",
                               "channels",   "channel_layout", "time_base",  "extradata_hash"};

// What stat(2) says of a file, or the errno of its failure.
struct FileState {
    int error = 0;
    struct stat facts {};
};

FileState examine(const QString& path) {
    FileState state;
    if (::stat(QFile::encodeName(path).constData(), &state.facts) != 0)
        state.error = errno;
    return state;
}

// The modification time to the nanosecond. The clock spans about 292 years either side of
// 1970; a time beyond (a file system may hold one) is pinned to its end instead of overflowing.
Nanoseconds modificationTime(const struct stat& facts) {
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
    const std::int64_t seconds = facts.st_mtim.tv_sec;
    if (seconds > limit)
        return Nanoseconds::max();
    if (seconds < -limit)
        return Nanoseconds::min();
    return Nanoseconds(std::chrono::seconds(seconds) +
                       std::chrono::nanoseconds(facts.st_mtim.tv_nsec));
}

// A member set to null is absent, as everywhere the editor reads JSON.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

// A JSON text as it stands; any other value in its canonical JSON form, so numbers read as
// decimal text and integers have no fraction (13, not 13.0).
QString valueText(const Json& value) {
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string&>());
    return QString::fromStdString(JsonWriter::write(value));
}

std::optional<int> integer(const Json* value) {
    if (!value || !value->is_number())
        return std::nullopt;
    try {
        return decode<int>(*value);
    } catch (const JsonError&) {
        return std::nullopt; // a fraction or a number out of range
    }
}

template <std::size_t count>
MergeStream signature(const Json& stream, const std::array<const char*, count>& keys) {
    MergeStream result;
    result.index = integer(member(stream, "index")).value_or(-1);
    for (const char* key : keys)
        if (const Json* value = member(stream, key))
            result.properties.emplace(QString::fromLatin1(key), valueText(*value));
    return result;
}

// Degrees of display rotation as ffprobe writes them: the first display matrix's, else an older
// "rotate" tag's, else "0".
QString rotation(const Json& stream) {
    if (const Json* sideData = member(stream, "side_data_list"); sideData && sideData->is_array())
        for (const Json& entry : *sideData)
            if (const Json* degrees = member(entry, "rotation"); degrees && degrees->is_number())
                return valueText(*degrees);
    if (const Json* tags = member(stream, "tags"))
        if (const Json* rotate = member(*tags, "rotate"); rotate && rotate->is_string())
            return valueText(*rotate);
    return QStringLiteral("0");
}

bool hasCodecType(const Json& stream, const char* type) {
    const Json* codecType = member(stream, "codec_type");
    return codecType && codecType->is_string() && codecType->get_ref<const std::string&>() == type;
}

std::optional<int> initialAudioIndex(const std::vector<AudioTrack>& tracks) {
    if (tracks.empty())
        return std::nullopt;
    const auto marked = std::find_if(tracks.begin(), tracks.end(),
                                     [](const AudioTrack& track) { return track.isDefault; });
    return marked != tracks.end() ? marked->id : tracks.front().id;
}

MorvaneError malformed() {
    return MorvaneError(MorvaneError::Case::malformedProbeOutput);
}

} // namespace

QCoro::Task<MergeSource> inspect(QUrl url, MediaTools tools, CancellationTokenPtr token) {
    if (!tools.ffprobe)
        throw MorvaneError::missingTool(QStringLiteral("ffprobe"));
    if (!url.isLocalFile())
        throw MorvaneError(MorvaneError::Case::unsupportedFile);
    // Absolute, so that ffprobe can never read the path as an option or a protocol.
    const QString path = OutputGuard::resolvedPath(url.toLocalFile());
    const FileState state = examine(path);
    if (state.error != 0)
        throw FileSystemError(path, state.error, FileSystemError::Operation::read);
    if (!S_ISREG(state.facts.st_mode))
        throw MorvaneError(MorvaneError::Case::unsupportedFile);

    MergeSource source;
    source.id = QUuid::createUuid();
    source.url = QUrl::fromLocalFile(path);
    source.fileSize = static_cast<std::int64_t>(state.facts.st_size);
    source.modified = modificationTime(state.facts);
    QCoro::Task<MediaInfo> probing = FFprobeService::mediaInfo(path, *tools.ffprobe, token);
    source.info = co_await std::move(probing);
    source.audioIndex = initialAudioIndex(source.info.audioTracks);

    // Built before the co_await: g++ 12 cannot keep a braced list of string literals alive
    // across a suspension.
    const QStringList arguments{QStringLiteral("-v"),
                                QStringLiteral("error"),
                                QStringLiteral("-show_streams"),
                                QStringLiteral("-show_data_hash"),
                                QStringLiteral("sha256"),
                                QStringLiteral("-of"),
                                QStringLiteral("json"),
                                path};
    const ProcessResult result = co_await ProcessRunner::run(*tools.ffprobe, arguments, token);
    if (result.terminationStatus != 0)
        throw malformed();
    const QByteArray& output = result.standardOutput;
    const Json document = parseJson(std::string_view(output.constData(), output.size()));
    const Json* streams = member(document, "streams");
    if (!streams || !streams->is_array() ||
        !std::all_of(streams->begin(), streams->end(),
                     [](const Json& stream) { return stream.is_object(); }))
        throw malformed();

    const int videoIndex = source.info.videoStreamIndex;
    const auto video = std::find_if(streams->begin(), streams->end(), [videoIndex](const Json& s) {
        return integer(member(s, "index")) == videoIndex;
    });
    if (video == streams->end())
        throw malformed();
    source.video = signature(*video, videoKeys);
    source.video.properties.emplace(QStringLiteral("rotation"), rotation(*video));

    for (const Json& stream : *streams)
        if (hasCodecType(stream, "audio"))
            source.audio.push_back(signature(stream, audioKeys));
    co_return source;
}

void validateUnchanged(const MergeSource& source) {
    const FileState state = examine(source.url.toLocalFile());
    if (state.error != 0 || static_cast<std::int64_t>(state.facts.st_size) != source.fileSize ||
        modificationTime(state.facts) != source.modified)
        throw VideoMergeError::changedSource(source.url.fileName());
}

} // namespace morvane::VideoMergeService
