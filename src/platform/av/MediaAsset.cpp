/*
 * Turns a media file's container header into a MediaAsset, a list of tracks with times in seconds
 * from the media's start, and remembers it per file identity in a process-wide table guarded by a
 * mutex. Opening by path consults that table first and, on a miss, goes through read() to
 * describe(); opening with a caller's context goes straight to describe(). Both then hand the
 * result to remember() if the file's facts can be read. Packets are consulted only afterwards, by
 * packetIndex() and the readableEnd functions, which rely on the stream indexes and the end that
 * describe() stored.
 */
#include "platform/av/MediaAsset.h"

#include "platform/FileFacts.h"
#include "platform/av/AvHandles.h"
#include "platform/av/FrameConverter.h"
#include "platform/av/MediaError.h"
#include "platform/av/PacketIndexReader.h"
#include "platform/av/RefusedPictureSize.h"
#include "platform/av/StreamDecoder.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <numeric>

namespace morvane::av {
namespace {

// Gives 0, 90, 180 or 270, the nearest quarter turn. A stream without a display matrix counts as
// upright.
int rotationOf(const AVStream* stream) {
    const auto* matrix = reinterpret_cast<const int32_t*>(
        av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (!matrix)
        return 0;
    // The matrix turns counter-clockwise; showing the picture upright turns it back.
    const double angle = -av_display_rotation_get(matrix);
    // libavutil answers NaN for a singular matrix, and lround() of that has no defined result.
    if (!std::isfinite(angle))
        return 0;
    // The remainder keeps its sign in C++, so 4 is added before the second one: a matrix turning
    // by 90 gives angle -90, quarter -1, then (-1 + 4) % 4 * 90 = 270.
    const int quarter = int(std::lround(angle / 90.0)) % 4;
    return (quarter + 4) % 4 * 90;
}

// Callers sort out AV_NOPTS_VALUE first; here it would pass as a huge negative time.
double toSeconds(std::int64_t value, AVRational base) {
    return double(value) * av_q2d(base);
}

bool limitedYCbCr(const AVCodecParameters& parameters) {
    const AVPixFmtDescriptor* format =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(parameters.format));
    // Fewer than three components means no separate colour planes to convert (grey, for one). The
    // descriptor is null when the stream's format is unknown.
    if (!format || format->nb_components < 3 ||
        (format->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL |
                          AV_PIX_FMT_FLAG_BAYER)) != 0)
        return false;
    // A range left unspecified counts as limited; only an explicit full-range tag or a format that
    // is full range by itself rules it out.
    return parameters.color_range != AVCOL_RANGE_JPEG &&
           !FrameConverter::isFullRangeFormat(parameters.format);
}

// Both BT.601 variants share one name. An absent tag stays distinct from "other", which stands for
// a tag that is present but is neither BT.601 nor BT.709.
QString taggedMatrix(AVColorSpace space) {
    switch (space) {
    case AVCOL_SPC_UNSPECIFIED:
    case AVCOL_SPC_RESERVED:
        return {};
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return QStringLiteral("bt601");
    case AVCOL_SPC_BT709:
        return QStringLiteral("bt709");
    default:
        return QStringLiteral("other");
    }
}

QString tag(const AVDictionary* metadata, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    return entry ? QString::fromUtf8(entry->value) : QString();
}

// The facts of the files opened so far, by file identity. A session opens few files; a table
// that reaches the limit is emptied before it takes the next one.
constexpr std::size_t openedFactsLimit = 256;
// Held only while the table is searched or changed, never while a file is read, so a slow file
// does not block other openings. Two threads may therefore probe the same new file at once, and
// the later result replaces the earlier.
std::mutex openedMutex;
std::map<FileFacts::Identity, MediaAsset> openedFacts;

} // namespace

std::vector<int> MediaAsset::trackIds(const std::vector<int>& streamIds) {
    std::vector<int> sorted = streamIds;
    std::sort(sorted.begin(), sorted.end());
    // The choice is made for all streams together, since mixing own ids with numbered ones could
    // make two collide. Ids {256, 257} are kept, while {0, 1} and {1, 1} both become {1, 2}.
    // Duplicates are neighbours only in the sorted copy; the result keeps the streams' order.
    const bool ownIds = std::all_of(sorted.begin(), sorted.end(), [](int id) { return id > 0; }) &&
                        std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
    if (ownIds)
        return streamIds;
    std::vector<int> numbered(streamIds.size());
    std::iota(numbered.begin(), numbered.end(), 1);
    return numbered;
}

MediaAsset MediaAsset::open(const QString& path) {
    const std::optional<FileFacts> facts = FileFacts::read(path);
    // Without facts there is no identity to remember the asset under.
    if (!facts)
        return read(path);
    const FileFacts::Identity identity = facts->identity();
    std::optional<MediaAsset> known;
    {
        // The entry is copied out under the lock, because another thread may empty the table while
        // the header is being read below.
        std::lock_guard lock(openedMutex);
        if (const auto found = openedFacts.find(identity); found != openedFacts.end())
            known = found->second;
    }
    if (known) {
        // The header alone is read again: a file spoilt in place keeps its identity but no
        // longer opens.
        const RefusedPictureSize refused;
        StreamDecoder::openHeader(path, refused);
        known->file = path;
        return std::move(*known);
    }
    // The facts were taken before this reading, so if the file changes meanwhile the result stays
    // under the old identity. If read() throws, nothing is remembered.
    MediaAsset asset = read(path);
    remember(*facts, asset);
    return asset;
}

MediaAsset MediaAsset::open(const QString& path, const AVFormatContext& opened,
                            const RefusedPictureSize& refused) {
    MediaAsset asset = describe(path, opened, refused);
    if (const std::optional<FileFacts> facts = FileFacts::read(path))
        remember(*facts, asset);
    return asset;
}

void MediaAsset::remember(const FileFacts& facts, const MediaAsset& asset) {
    std::lock_guard lock(openedMutex);
    if (openedFacts.size() >= openedFactsLimit)
        openedFacts.clear();
    openedFacts.insert_or_assign(facts.identity(), asset);
}

MediaAsset MediaAsset::read(const QString& path) {
    // Must outlive the opening: describe() asks it about pictures that the probing left without a
    // size.
    const RefusedPictureSize refused;
    const FormatContextPtr format = StreamDecoder::openInput(path, refused);
    return describe(path, *format, refused);
}

MediaAsset MediaAsset::describe(const QString& path, const AVFormatContext& format,
                                const RefusedPictureSize& refused) {
    MediaAsset asset;
    asset.file = path;
    // The origin comes first because the container's end and each known track start are measured
    // from it. A media start of 10,000,000 microseconds gives 10.0.
    asset.origin =
        double(StreamDecoder::mediaStart(format, AVRational{1, AV_TIME_BASE})) / AV_TIME_BASE;
    asset.jumps = format.iformat->flags & AVFMT_TS_DISCONT;
    const double formatDuration =
        format.duration == AV_NOPTS_VALUE ? 0.0 : double(format.duration) / AV_TIME_BASE;
    // Matroska's segment duration runs from timestamp 0, so a late start lies inside it;
    // libavformat's own estimate for other containers runs from the start.
    const bool durationCountsStart = std::strncmp(format.iformat->name, "matroska", 8) == 0;
    // With an origin of 10 s, a Matroska duration of 13 s and another container's duration of 3 s
    // both give an end of 3 s.
    const double containerEnd = formatDuration - (durationCountsStart ? asset.origin : 0.0);

    std::vector<int> streamIds;
    for (unsigned i = 0; i < format.nb_streams; ++i)
        streamIds.push_back(format.streams[i]->id);
    const std::vector<int> ids = trackIds(streamIds);
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream* stream = format.streams[i];
        const AVCodecParameters* parameters = stream->codecpar;
        MediaTrack track;
        track.id = ids[i];
        track.streamIndex = int(i);
        track.codec = QString::fromUtf8(avcodec_get_name(parameters->codec_id));
        track.start = stream->start_time == AV_NOPTS_VALUE
                          ? 0.0
                          : toSeconds(stream->start_time, stream->time_base) - asset.origin;
        // A track without its own duration is taken to last until the container's end: starting at
        // 0.5 s in a container ending at 3 s, it gets 2.5 s. The floor of 0 covers a start beyond
        // that end or an unknown container duration.
        track.duration = stream->duration == AV_NOPTS_VALUE
                             ? std::max(0.0, containerEnd - track.start)
                             : toSeconds(stream->duration, stream->time_base);
        track.language = tag(stream->metadata, "language");
        track.title = tag(stream->metadata, "title");
        switch (parameters->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            // Cover art is coded as a video stream; leaving here keeps it from being marked as
            // video, though it still enters the track list below.
            if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
                break;
            track.type = MediaType::video;
            track.codedSize = QSize(parameters->width, parameters->height);
            // A picture FFmpeg refused while probing is left without a size.
            if (track.codedSize.isEmpty())
                refused.check(path);
            // INT64_MAX lifts the limit on the pixel count, so only libavutil's own bounds on the
            // dimensions decide.
            if (av_image_check_size2(unsigned(parameters->width), unsigned(parameters->height),
                                     INT64_MAX, AV_PIX_FMT_NONE, 0, nullptr) < 0)
                throw MediaError(
                    MediaError::Case::pictureTooLarge, path,
                    QStringLiteral("%1 × %2").arg(parameters->width).arg(parameters->height));
            track.rotation = rotationOf(stream);
            // An unknown rate has a zero in it, which must not reach the division.
            if (stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0)
                track.frameRate = av_q2d(stream->avg_frame_rate);
            track.limitedYCbCr = limitedYCbCr(*parameters);
            track.taggedMatrix = taggedMatrix(parameters->color_space);
            break;
        case AVMEDIA_TYPE_AUDIO:
            track.type = MediaType::audio;
            track.sampleRate = parameters->sample_rate;
            track.channels = parameters->ch_layout.nb_channels;
            break;
        default:
            break;
        }
        asset.allTracks.push_back(track);
        // Tracks that are neither picture nor sound do not stretch the media's length.
        if (track.type != MediaType::other)
            asset.end = std::max(asset.end, track.end());
    }
    if (asset.end <= 0)
        asset.end = std::max(0.0, containerEnd);
    return asset;
}

std::vector<MediaTrack> MediaAsset::tracks(MediaType type) const {
    std::vector<MediaTrack> result;
    std::copy_if(allTracks.begin(), allTracks.end(), std::back_inserter(result),
                 [type](const MediaTrack& track) { return track.type == type; });
    return result;
}

// The pointer leads into this asset's own list and is valid only while that list lives unchanged.
// Ids are distinct by trackIds(), so the first match is the only one.
const MediaTrack* MediaAsset::track(int id) const {
    const auto found = std::find_if(allTracks.begin(), allTracks.end(),
                                    [id](const MediaTrack& track) { return track.id == id; });
    return found == allTracks.end() ? nullptr : &*found;
}

const MediaTrack* MediaAsset::firstVideoTrack() const {
    const auto found = std::find_if(allTracks.begin(), allTracks.end(), [](const auto& track) {
        return track.type == MediaType::video;
    });
    return found == allTracks.end() ? nullptr : &*found;
}

const MediaTrack* MediaAsset::firstAudioTrack() const {
    const auto found = std::find_if(allTracks.begin(), allTracks.end(), [](const auto& track) {
        return track.type == MediaType::audio;
    });
    return found == allTracks.end() ? nullptr : &*found;
}

std::shared_ptr<const PacketIndex>
MediaAsset::packetIndex(int trackId, const CancellationTokenPtr& token) const {
    const MediaTrack* video = track(trackId);
    if (!video || video->type != MediaType::video)
        throw MediaError(MediaError::Case::noVideoTrack, file);
    // The index is loaded by the container's stream index, which can differ from the track id: id
    // 257 may be stream 1.
    return PacketIndex::load(file, video->streamIndex, token);
}

double MediaAsset::readableEnd(const CancellationTokenPtr& token) const {
    const MediaTrack* video = firstVideoTrack();
    if (!video)
        return end;
    return readableEnd(packetIndex(video->id, token)->readable(), *video);
}

std::optional<double> MediaAsset::readableEndAtHand(const PayloadSkippingInput& input,
                                                    const CancellationTokenPtr& token) const {
    const MediaTrack* video = firstVideoTrack();
    if (!video)
        return end;
    const std::optional<PacketIndex::ReadableEnd> readable =
        PacketIndexReader::readableEndAtHand(input, video->streamIndex, token);
    // No value means that the packet index is needed, unlike a file without video, which has its
    // answer in the header's end.
    if (!readable)
        return std::nullopt;
    return readableEnd(*readable, *video);
}

// Take an end of 10 s at 25 frames a second, so a frame of 0.04 s. Packets reaching 9.97 s leave
// the end at 10, and packets reaching 10.2 s move it to 10.2. If they reach only 6 s and the
// shortest stream stops at 5.5 s, the answer is 5.5. An infinite reach keeps the header's end.
double MediaAsset::readableEnd(const PacketIndex::ReadableEnd& readable,
                               const MediaTrack& video) const {
    // Containers round their duration: a shortfall within a frame is no missing part.
    const double frame = video.frameRate > 0 ? 1 / video.frameRate : 0.1;
    // Packets read to the end say how far a whole file reaches more exactly than an estimate
    // from its header (MPEG transport streams, Matroska).
    if (readable.furthest >= end - frame)
        return std::isfinite(readable.furthest) ? std::max(end, readable.furthest) : end;
    // Past where the sound or the picture breaks off, the rest cannot be played or cut.
    return std::clamp(readable.shortest, 0.0, readable.furthest);
}

} // namespace morvane::av
