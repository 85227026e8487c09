/*
 * Runs ffprobe and turns its output into a MediaInfo, or into the times of the last key frame
 * shown at or before a given moment. The coroutines build the arguments, wait for ProcessRunner
 * and check the exit status before they parse; the parsing is done by mediaInfoFromJson() and
 * keyframeBeforeFromCsv(), which start no process. The JSON helpers answer none for a member that
 * is absent or of the wrong type, and the parser decides for each field whether to fall back or to
 * reject the file. The key frame search probes the file first, because it needs the start of its
 * timeline.
 */
#include "tools/FFprobeService.h"

#include "core/MorvaneError.h"
#include "platform/JsonReader.h"
#include "tools/DecimalText.h"
#include "tools/FFmpegExporter.h"
#include "tools/ProcessRunner.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <sys/stat.h>

namespace morvane::FFprobeService {

namespace {

// The pointer leads into `object` itself, so it must not outlive that document. A non-object gives
// null, which lets lookups be chained without checking each level.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

std::optional<QString> textMember(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return text(value->get<std::string>());
}

// A text is read as a decimal number (and nothing else is tried when it does not read); a
// JSON number gives its value.
std::optional<double> number(const Json* value) {
    if (!value)
        return std::nullopt;
    if (value->is_string())
        return DecimalText::parse(text(value->get<std::string>()));
    if (value->is_number())
        return value->get<double>();
    return std::nullopt;
}

// Only a string can hold a fraction such as "30000/1001"; a JSON number gives none here.
std::optional<double> rational(const Json* value) {
    if (!value || !value->is_string())
        return std::nullopt;
    return FFprobeService::rational(text(value->get<std::string>()));
}

// A JSON number with an integral value that fits; texts and Booleans are no integers.
std::optional<int> integer(const Json* value) {
    if (!value || !value->is_number())
        return std::nullopt;
    if (value->is_number_integer()) {
        // Large unsigned values are compared as unsigned: 18446744073709551615 read as a signed
        // 64-bit integer would become -1 and pass the range check.
        if (value->is_number_unsigned()) {
            const auto v = value->get<std::uint64_t>();
            if (v > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
                return std::nullopt;
            return static_cast<int>(v);
        }
        const auto v = value->get<std::int64_t>();
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            return std::nullopt;
        return static_cast<int>(v);
    }
    const double v = value->get<double>();
    // 1920.0 gives 1920, while 29.97 gives none. The range is tested before the cast, since
    // converting a double that does not fit into an int is undefined behaviour.
    if (!std::isfinite(v) || std::trunc(v) != v || v < std::numeric_limits<int>::min() ||
        v > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(v);
}

// A stream without a disposition, or without this flag in it, counts as ordinary video.
bool isAttachedPicture(const Json& stream) {
    const Json* disposition = member(stream, "disposition");
    const auto attached =
        disposition ? integer(member(*disposition, "attached_pic")) : std::nullopt;
    return attached && *attached != 0;
}

bool hasCodecType(const Json& stream, const char* type) {
    return textMember(stream, "codec_type") == QString::fromLatin1(type);
}

// Degrees of display rotation: the display matrix first, then the older "rotate" tag.
double rotation(const Json& stream) {
    // The first entry with a readable rotation decides, even when it is 0; the tag is consulted
    // only when no entry has one.
    if (const Json* sideData = member(stream, "side_data_list"); sideData && sideData->is_array())
        for (const Json& entry : *sideData)
            if (const auto degrees = number(member(entry, "rotation")))
                return *degrees;
    const Json* tags = member(stream, "tags");
    return tags ? number(member(*tags, "rotate")).value_or(0) : 0;
}

bool turnsSideways(double degrees) {
    const double whole = std::round(degrees); // halves away from zero
    // A value no 64-bit integer holds can only come from a broken tag: no rotation then.
    if (!std::isfinite(whole) || std::abs(whole) >= 9.2e18)
        return false;
    // The remainder keeps its sign, hence the absolute value: -90 gives -90, 270 gives 90 and both
    // are sideways, while 180 gives 0 and is not.
    return std::llabs(static_cast<long long>(whole) % 180) == 90;
}

// `id` is the stream's index among all streams of the file, `ordinal` its position among the audio
// streams alone. Without an index there is no track; the other fields have fallbacks or stay
// unset.
std::optional<AudioTrack> audioTrack(const Json& stream, int ordinal) {
    const auto index = integer(member(stream, "index"));
    if (!index)
        return std::nullopt;
    const Json emptyObject = Json::object();
    const Json* tagsMember = member(stream, "tags");
    const Json& tags = tagsMember ? *tagsMember : emptyObject;
    AudioTrack track;
    track.id = *index;
    track.ordinal = ordinal;
    track.codec = textMember(stream, "codec_name").value_or(QStringLiteral("unknown"));
    track.name = textMember(tags, "title").value_or(QStringLiteral("Аудиодорожка"));
    // "und" is the standard code for an undetermined language, so it is treated like a missing
    // tag.
    if (const auto language = textMember(tags, "language"); language && *language != u"und")
        track.language = language;
    const Json* disposition = member(stream, "disposition");
    track.isDefault = disposition && integer(member(*disposition, "default")) == 1;
    return track;
}

// stat() follows symbolic links, so a file opened through a link reports its own size, not the
// link's. A failure only leaves the size unknown.
std::optional<std::int64_t> fileSizeOf(const QString& path) {
    struct stat facts {};
    if (::stat(QFile::encodeName(path).constData(), &facts) != 0)
        return std::nullopt;
    return facts.st_size;
}

void checkStatus(const ProcessResult& result) {
    if (result.terminationStatus != 0)
        throw MorvaneError::processFailed(QStringLiteral("ffprobe"), result.terminationStatus,
                                          result.standardErrorString());
}

} // namespace

// Throws unsupportedFile when there is no usable video stream and malformedProbeOutput when there
// is no usable duration; other missing fields get default values.
MediaInfo mediaInfoFromJson(const QByteArray& json, std::optional<std::int64_t> fileSize) {
    const Json document = parseJson(std::string_view(json.constData(), json.size()));
    const Json* streams = member(document, "streams");
    // Every element must be an object, so the code below can treat each as a stream. An empty
    // array passes here and is turned away by the search for a video stream.
    if (!streams || !streams->is_array() ||
        !std::all_of(streams->begin(), streams->end(),
                     [](const Json& stream) { return stream.is_object(); }))
        throw MorvaneError(MorvaneError::Case::unsupportedFile);

    // Cover art is listed as a video stream too. Skipping it means that a music file whose only
    // picture is its cover is rejected as unsupported.
    const auto video = std::find_if(streams->begin(), streams->end(), [](const Json& stream) {
        return hasCodecType(stream, "video") && !isAttachedPicture(stream);
    });
    if (video == streams->end())
        throw MorvaneError(MorvaneError::Case::unsupportedFile);
    const Json emptyObject = Json::object();
    const Json* formatMember = member(document, "format");
    const Json& format = formatMember && formatMember->is_object() ? *formatMember : emptyObject;

    MediaInfo info;
    // The container's duration comes first, the video stream's only when that one is missing or
    // unreadable, such as "N/A". A duration that reads as 0 or "inf" is not replaced but rejected
    // below.
    auto duration = number(member(format, "duration"));
    if (!duration)
        duration = number(member(*video, "duration"));
    if (!duration || !std::isfinite(*duration) || !(*duration > 0))
        throw MorvaneError(MorvaneError::Case::malformedProbeOutput);
    info.duration = *duration;

    // An average of "0/0" reads as none and lets the second rate take over. With neither, the rate
    // stays 0, meaning unknown, and a frame is taken to last 1/30 s; "25/1" gives 0.04 s.
    auto rate = rational(member(*video, "avg_frame_rate"));
    if (!rate)
        rate = rational(member(*video, "r_frame_rate"));
    info.nominalFrameRate = rate.value_or(0);
    info.frameDuration = info.nominalFrameRate > 0 ? 1 / info.nominalFrameRate : 1.0 / 30;

    info.width = integer(member(*video, "width")).value_or(0);
    info.height = integer(member(*video, "height")).value_or(0);
    // The size is kept as displayed: a 1920x1080 stream turned by -90 degrees becomes 1080x1920.
    if (turnsSideways(rotation(*video)))
        std::swap(info.width, info.height);

    info.fileSize = fileSize;

    // These pointers lead into `document`, which stays alive and unchanged until the function
    // returns.
    std::vector<const Json*> audioStreams;
    for (const Json& stream : *streams)
        if (hasCodecType(stream, "audio"))
            audioStreams.push_back(&stream);

    info.videoCodec = textMember(*video, "codec_name").value_or(QStringLiteral("—")).toUpper();
    // Upper-casing comes after the fallback, so the words for a file without sound are upper-cased
    // too.
    info.audioCodec =
        (audioStreams.empty() ? std::nullopt : textMember(*audioStreams.front(), "codec_name"))
            .value_or(QStringLiteral("нет аудио"))
            .toUpper();
    info.videoStreamIndex = integer(member(*video, "index")).value_or(0);
    info.timelineStart = number(member(format, "start_time")).value_or(0);

    // The ordinal counts every audio stream, including one dropped for lacking an index: if the
    // second of three is dropped, the others keep 0 and 2. Numbering only the kept tracks would
    // shift the later ones.
    for (std::size_t ordinal = 0; ordinal < audioStreams.size(); ++ordinal)
        if (auto track = audioTrack(*audioStreams[ordinal], static_cast<int>(ordinal)))
            info.audioTracks.push_back(std::move(*track));
    return info;
}

// Keeps the key frame with the latest shown time that is not after `time`. All lines are scanned,
// because packets come in decoding order and their presentation times need not rise.
std::optional<KeyframeTimes> keyframeBeforeFromCsv(const QByteArray& csv, double timelineStart,
                                                   double time) {
    std::optional<KeyframeTimes> found;
    for (const QByteArray& line : csv.split('\n')) {
        // presentation time, decoding time, flags
        const QList<QByteArray> fields = line.trimmed().split(',');
        // The flags of a key packet contain "K". The length test also passes over the empty piece
        // that split() leaves after the last line feed.
        if (fields.size() < 3 || !fields[2].contains('K'))
            continue;
        const auto presentation = DecimalText::parse(QString::fromLatin1(fields[0]));
        const auto decoding = DecimalText::parse(QString::fromLatin1(fields[1]));
        if (!decoding && !presentation)
            continue;
        // Either time stands in for the other when only one is readable. With a timeline start of
        // 1.4, "3.400000,3.320000,K__" gives 2.0 shown and 1.92 decoded.
        const KeyframeTimes key{(presentation ? *presentation : *decoding) - timelineStart,
                                (decoding ? *decoding : *presentation) - timelineStart};
        // Times are written with six decimals: one the caller took from such a text matches.
        if (key.shown <= time + 0.000002 && (!found || key.shown > found->shown))
            found = key;
    }
    return found;
}

QCoro::Task<MediaInfo> mediaInfo(QString file, QString executable, CancellationTokenPtr token) {
    // An absolute path can never be taken for an option or a protocol ("-x", "concat:…").
    const QString path = QFileInfo(file).absoluteFilePath();
    // Built before the co_await: g++ 12 cannot keep a braced list of string literals alive
    // across a suspension.
    const QStringList arguments = {QStringLiteral("-v"),
                                   QStringLiteral("error"),
                                   QStringLiteral("-show_format"),
                                   QStringLiteral("-show_streams"),
                                   QStringLiteral("-of"),
                                   QStringLiteral("json"),
                                   path};
    const ProcessResult result = co_await ProcessRunner::run(executable, arguments, token);
    checkStatus(result);
    // The size is read from the same absolute path that ffprobe was given.
    co_return mediaInfoFromJson(result.standardOutput, fileSizeOf(path));
}

QCoro::Task<std::optional<KeyframeTimes>> keyframeBefore(QString file, QString executable,
                                                         int streamIndex, double time,
                                                         CancellationTokenPtr token) {
    QCoro::Task<MediaInfo> probing = mediaInfo(file, executable, token);
    // ffprobe's intervals and packet times are in the file's own timestamps, while `time` counts
    // from the timeline start; this offset converts between them.
    const double start = (co_await std::move(probing)).timelineStart;
    // ffprobe starts reading at a key frame near the start of the window. The last 10 s are read
    // first; when the key frame lies further back, everything up to the time.
    const std::array<double, 2> windows{10.0, time};
    for (const double window : windows) {
        // With a start of 1.4 and a time of 25, the first pass reads "16.400000%26.401000" and the
        // second "%26.401000", where nothing before the percent sign means from the beginning. The
        // extra millisecond keeps a packet lying exactly at the time inside the interval.
        const QString interval =
            (window < time ? FFmpegExporter::number(start + time - window) : QString()) + u'%' +
            FFmpegExporter::number(start + time + 0.001);
        const QStringList arguments = {QStringLiteral("-v"),
                                       QStringLiteral("error"),
                                       QStringLiteral("-select_streams"),
                                       QString::number(streamIndex),
                                       QStringLiteral("-read_intervals"),
                                       interval,
                                       QStringLiteral("-show_entries"),
                                       QStringLiteral("packet=pts_time,dts_time,flags"),
                                       QStringLiteral("-of"),
                                       QStringLiteral("csv=p=0"),
                                       QFileInfo(file).absoluteFilePath()};
        const ProcessResult result = co_await ProcessRunner::run(executable, arguments, token);
        checkStatus(result);
        // A key frame found in the short window needs no second pass: anything the longer one adds
        // lies further back.
        if (const auto key = keyframeBeforeFromCsv(result.standardOutput, start, time))
            co_return key;
        // For a time of 10 s or less the first pass already began at the start of the file, so a
        // second would read the same packets again.
        if (window >= time)
            break;
    }
    co_return std::nullopt;
}

// Needs exactly two readable numbers, the first above zero and the second not zero: "30000/1001"
// gives about 29.97, while "0/0" and a plain "25" give none.
std::optional<double> rational(QStringView text) {
    std::vector<double> parts;
    for (const QStringView part : text.split(u'/', Qt::SkipEmptyParts))
        if (const auto read = DecimalText::parse(part))
            parts.push_back(*read);
    if (parts.size() != 2 || parts[1] == 0 || !(parts[0] > 0))
        return std::nullopt;
    return parts[0] / parts[1];
}

} // namespace morvane::FFprobeService
