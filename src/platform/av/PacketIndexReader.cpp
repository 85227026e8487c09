#include "platform/av/PacketIndexReader.h"

#include "platform/av/MatroskaBlocks.h"
#include "platform/av/MediaError.h"
#include "platform/av/PacketTiming.h"
#include "platform/av/PayloadSkippingInput.h"
#include "platform/av/SharedDemuxer.h"
#include "platform/av/StreamDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

namespace morvane::av {
namespace {

bool isPictureOrSound(const AVStream* stream) {
    const AVMediaType type = stream->codecpar->codec_type;
    return type == AVMEDIA_TYPE_AUDIO ||
           (type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC));
}

// How H.264 and HEVC pictures are stored in MP4: NAL units, each after its length.
struct NalLayout {
    int lengthSize = 4;
    bool hevc = false;
};

std::optional<NalLayout> nalLayoutOf(const AVCodecParameters* parameters) {
    const std::uint8_t* config = parameters->extradata;
    const int size = parameters->extradata_size;
    // The decoder configuration records (avcC, hvcC), version 1.
    if (parameters->codec_id == AV_CODEC_ID_H264 && size >= 7 && config[0] == 1)
        return NalLayout{(config[4] & 3) + 1, false};
    if (parameters->codec_id == AV_CODEC_ID_HEVC && size >= 23 && config[0] == 1)
        return NalLayout{(config[21] & 3) + 1, true};
    return std::nullopt;
}

// libavformat runs its H.264 and HEVC parser over every packet, and the packets' key flags are
// the parser's: it reads every NAL unit up to the first slice and that slice's header (its
// reference list and weight tables included). Those bytes of a sample are read; the rest is
// picture data.
std::int64_t parsedLength(const PayloadSkippingInput& input, const AVIndexEntry& sample,
                          NalLayout layout) {
    constexpr std::int64_t sliceHeader = 512;
    constexpr std::int64_t firstRead = 64;
    const int headSize = layout.lengthSize + 2;
    // Most samples start with a slice, whose head is among the bytes read at once here.
    const QByteArray first =
        input.peek(sample.pos, int(std::min<std::int64_t>(sample.size, firstRead)));
    std::int64_t offset = 0;
    while (offset + headSize <= sample.size) {
        QByteArray later;
        const std::uint8_t* at = nullptr;
        if (offset + headSize <= first.size()) {
            at = reinterpret_cast<const std::uint8_t*>(first.constData()) + offset;
        } else {
            later = input.peek(sample.pos + offset, headSize);
            if (later.size() < headSize)
                break;
            at = reinterpret_cast<const std::uint8_t*>(later.constData());
        }
        std::int64_t nalSize = 0;
        for (int k = 0; k < layout.lengthSize; ++k)
            nalSize = nalSize << 8 | at[k];
        const std::uint8_t header = at[layout.lengthSize];
        const int type = layout.hevc ? (header >> 1) & 0x3f : header & 0x1f;
        const bool slice = layout.hevc ? type < 32 : type >= 1 && type <= 5;
        const std::int64_t start = offset + layout.lengthSize;
        if (slice)
            return std::min<std::int64_t>(sample.size, start + std::min(nalSize, sliceHeader));
        offset = start + nalSize;
    }
    return sample.size;
}

// Whether the payloads of a video stream's packets can be left unread when only their times and
// flags are wanted: the demuxer has them from an MP4 or QuickTime sample table, and the pictures
// are H.264 or HEVC (whose slice headers are found through the layout of their NAL units) or
// ProRes (of which nothing is parsed).
bool skipsPayloads(const PayloadSkippingInput& input, const AVStream* video) {
    const AVFormatContext* format = input.format();
    if (std::strncmp(format->iformat->name, "mov,", 4) != 0)
        return false;
    // A fragmented file lists its samples as it goes (no sample count in its header).
    if (video->nb_frames <= 0 || avformat_index_get_entries_count(video) <= 0)
        return false;
    switch (video->codecpar->codec_id) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC:
        return nalLayoutOf(video->codecpar).has_value();
    case AV_CODEC_ID_PRORES:
        return true;
    default:
        return false;
    }
}

// The byte ranges of a video stream's packets that nothing reads when only their times and
// flags are wanted (see skipsPayloads).
std::optional<std::vector<std::pair<std::int64_t, std::int64_t>>>
unreadPayloads(const PayloadSkippingInput& input, AVStream* video) {
    if (!skipsPayloads(input, video))
        return std::nullopt;
    const std::optional<NalLayout> layout = nalLayoutOf(video->codecpar);
    const int count = avformat_index_get_entries_count(video);
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    ranges.reserve(std::size_t(count));
    for (int k = 0; k < count; ++k)
        if (const AVIndexEntry* sample = avformat_index_get_entry(video, k)) {
            const std::int64_t parsed = layout ? parsedLength(input, *sample, *layout) : 0;
            ranges.emplace_back(sample->pos + parsed, sample->pos + sample->size);
        }
    return ranges;
}

// Whether every sample the sound and picture streams' tables list lies inside the file.
bool holdsEverySample(const PayloadSkippingInput& input) {
    const AVFormatContext* format = input.format();
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* stream = format->streams[i];
        if (!isPictureOrSound(stream))
            continue;
        const int count = avformat_index_get_entries_count(stream);
        for (int k = 0; k < count; ++k)
            if (const AVIndexEntry* sample = avformat_index_get_entry(stream, k);
                sample && sample->pos + sample->size > input.size())
                return false;
    }
    return true;
}

// Where a stream's table says its part inside the file ends, in the stream's time base: the
// time of its first sample that lies past the file's end. None when every sample is inside.
std::optional<std::int64_t> tableEnd(const PayloadSkippingInput& input, AVStream* stream) {
    const int count = avformat_index_get_entries_count(stream);
    for (int k = 0; k < count; ++k)
        if (const AVIndexEntry* sample = avformat_index_get_entry(stream, k);
            sample && sample->pos + sample->size > input.size())
            return sample->timestamp;
    return std::nullopt;
}

// The end of the last packet read of each sound and picture stream, in seconds of the file's own
// timestamps: a packet ends at its pts (its dts without one) plus its duration.
class StreamEnds {
public:
    void note(const AVFormatContext& format, const AVPacket& packet) {
        const AVStream* stream = format.streams[packet.stream_index];
        const std::int64_t start = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
        if (start == AV_NOPTS_VALUE || stream->discard == AVDISCARD_ALL)
            return;
        const double end =
            double(start + std::max<std::int64_t>(packet.duration, 0)) * av_q2d(stream->time_base);
        const auto [known, added] = ends.emplace(packet.stream_index, end);
        if (!added)
            known->second = std::max(known->second, end);
    }
    void set(int stream, double end) { ends[stream] = end; }
    bool has(int stream) const { return ends.contains(stream); }
    // The furthest and the shortest end from the media's start; none without a packet.
    std::optional<PacketIndex::ReadableEnd> readable(const AVFormatContext& format) const {
        if (ends.empty())
            return std::nullopt;
        const double mediaStart =
            double(StreamDecoder::mediaStart(format, AVRational{1, AV_TIME_BASE})) / AV_TIME_BASE;
        const auto [shortest, longest] =
            std::minmax_element(ends.begin(), ends.end(),
                                [](const auto& a, const auto& b) { return a.second < b.second; });
        return PacketIndex::ReadableEnd{longest->second - mediaStart,
                                        shortest->second - mediaStart};
    }

private:
    std::map<int, double> ends;
};

// The readable end of a file that holds every sample its tables list.
constexpr PacketIndex::ReadableEnd wholeFile{std::numeric_limits<double>::infinity(),
                                             std::numeric_limits<double>::infinity()};

// Matroska's last packets are found through its seek index: the read begins this many seconds
// before the end, and four times as far each time a stream has no packet there, up to the last
// window (past it, reading every packet costs little more).
constexpr double tailSeconds = 1;
constexpr double lastTailSeconds = 64;

std::int64_t frameDurationOf(const AVStream* stream) {
    for (const AVRational rate : {stream->avg_frame_rate, stream->r_frame_rate})
        if (rate.num > 0 && rate.den > 0)
            return std::max<std::int64_t>(1, av_rescale_q(1, av_inv_q(rate), stream->time_base));
    return 1;
}

// What the index keeps of a video packet. A packet whose position the demuxer does not tell is
// filed under the last one it told (`lastPosition`, which it updates).
PacketTiming timingOf(const AVPacket& packet, std::int64_t& lastPosition) {
    PacketTiming timing;
    if (packet.pts != AV_NOPTS_VALUE)
        timing.pts = packet.pts;
    if (packet.dts != AV_NOPTS_VALUE)
        timing.dts = packet.dts;
    timing.duration = packet.duration;
    timing.key = packet.flags & AV_PKT_FLAG_KEY;
    if (packet.pos >= 0)
        lastPosition = packet.pos;
    timing.position = lastPosition;
    return timing;
}

// A demuxer of its own on the file `opened` holds, which knows what probing the file taught the
// input's demuxer of its codecs (the samples in a sound frame, which time the packets Matroska
// gives no duration), so that its packets are timed as the index's are. Null when the two
// disagree on the streams.
std::unique_ptr<SharedDemuxer> probedDemuxer(const PayloadSkippingInput& opened) {
    const AVFormatContext* header = opened.format();
    auto demuxer = std::make_unique<SharedDemuxer>(opened);
    AVFormatContext* format = demuxer->format();
    if (format->nb_streams != header->nb_streams)
        return nullptr;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (avcodec_parameters_copy(format->streams[i]->codecpar, header->streams[i]->codecpar) < 0)
            return nullptr;
    return demuxer;
}

bool isMatroska(const AVFormatContext& format) {
    return std::strncmp(format.iformat->name, "matroska", 8) == 0;
}

// The last packets of a Matroska file: the readable end they give (its index would give the
// same, as every stream's last packets lie among them) and the video stream's packets among them,
// from a key frame on, in file order.
struct MatroskaTail {
    PacketIndex::ReadableEnd end;
    std::vector<PacketTiming> pictures;
};

// Read through a demuxer of its own (probedDemuxer), sought through the file's seek index or,
// for a file without one, through the key frames `seekPoints` names (from its blocks' heads), as
// a seek index would name them. None when the file's end cannot be sought (neither of those, no
// duration) or when a stream has no packet near it.
std::optional<MatroskaTail>
matroskaTail(const PayloadSkippingInput& opened, int streamIndex, const CancellationTokenPtr& token,
             const std::vector<MatroskaBlocks::SeekPoint>* seekPoints = nullptr) {
    const AVFormatContext* header = opened.format();
    if (!isMatroska(*header) || header->duration == AV_NOPTS_VALUE || header->duration <= 0)
        return std::nullopt;
    // Without a seek index the demuxer reaches the end by reading every cluster.
    const bool indexed = MatroskaBlocks::hasSeekIndex(opened);
    if (!indexed && !seekPoints)
        return std::nullopt;
    const std::unique_ptr<SharedDemuxer> demuxer = probedDemuxer(opened);
    if (!demuxer)
        return std::nullopt;
    AVFormatContext* format = demuxer->format();
    if (!indexed)
        for (const MatroskaBlocks::SeekPoint& point : *seekPoints)
            if (av_add_index_entry(format->streams[streamIndex], point.cluster, point.pts, 0, 0,
                                   AVINDEX_KEYFRAME) < 0)
                return std::nullopt;
    // The media's start and the duration are the probed input's: the header alone tells neither.
    const std::int64_t start = header->start_time == AV_NOPTS_VALUE ? 0 : header->start_time;
    // Matroska's segment duration runs from timestamp 0, not from the media's start.
    const std::int64_t end = header->duration;
    // To the cue at or before the target: reading goes on from its key frame. The demuxer reads
    // the seek index at its first seek; without one a seek reads the file up to its target: to
    // the start (or to 0, before which no seek goes), that is its first packets.
    const auto seek = [format](std::int64_t target) {
        return avformat_seek_file(format, -1, std::numeric_limits<std::int64_t>::min(), target,
                                  target, 0) >= 0;
    };
    if (!seek(std::max<std::int64_t>(start, 0)) ||
        avformat_index_get_entries_count(format->streams[streamIndex]) <= 0)
        return std::nullopt;
    std::vector<int> counted;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const bool reads = isPictureOrSound(format->streams[i]);
        format->streams[i]->discard = reads ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        if (reads)
            counted.push_back(int(i));
    }
    PacketPtr packet(av_packet_alloc());
    for (double window = tailSeconds; window <= lastTailSeconds; window *= 4) {
        const std::int64_t target = end - std::int64_t(window * AV_TIME_BASE);
        if (target <= start || !seek(target))
            return std::nullopt;
        StreamEnds ends;
        std::vector<PacketTiming> pictures;
        std::int64_t lastPosition = -1;
        int code = 0;
        while ((code = av_read_frame(format, packet.get())) >= 0) {
            ends.note(*format, *packet);
            if (packet->stream_index == streamIndex && !(packet->flags & AV_PKT_FLAG_DISCARD))
                pictures.push_back(timingOf(*packet, lastPosition));
            av_packet_unref(packet.get());
            checkCancellation(token);
        }
        if (code != AVERROR_EOF)
            return std::nullopt;
        if (std::all_of(counted.begin(), counted.end(),
                        [&](int stream) { return ends.has(stream); }))
            return MatroskaTail{*ends.readable(*header), std::move(pictures)};
    }
    return std::nullopt;
}

// The first `count` packets of the video stream as the demuxer gives them (fewer in a shorter
// stream), through a demuxer of its own (probedDemuxer).
std::optional<std::vector<PacketTiming>> firstPictures(const PayloadSkippingInput& opened,
                                                       int streamIndex, std::size_t count,
                                                       const CancellationTokenPtr& token) {
    const std::unique_ptr<SharedDemuxer> demuxer = probedDemuxer(opened);
    if (!demuxer)
        return std::nullopt;
    AVFormatContext* format = demuxer->format();
    for (unsigned i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard = int(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    std::vector<PacketTiming> pictures;
    std::int64_t lastPosition = -1;
    PacketPtr packet(av_packet_alloc());
    while (pictures.size() < count && av_read_frame(format, packet.get()) >= 0) {
        if (packet->stream_index == streamIndex && !(packet->flags & AV_PKT_FLAG_DISCARD))
            pictures.push_back(timingOf(*packet, lastPosition));
        av_packet_unref(packet.get());
        checkCancellation(token);
    }
    return pictures;
}

// The packets read from the heads are checked against the demuxer's at both ends of the stream:
// this many at its start (and every packet the tail's window holds at its end).
constexpr std::size_t checkedFirstPictures = 48;

bool sameTimings(const PacketTiming& a, const PacketTiming& b) {
    return a.pts == b.pts && a.duration == b.duration && a.key == b.key && a.position == b.position;
}

// The index of a Matroska file's video stream from the heads of its blocks (MatroskaBlocks),
// without making a packet, with the readable end its last packets give. None where the file
// does not allow it or where the demuxer's own first and last packets tell otherwise.
std::shared_ptr<const PacketIndex> matroskaIndexFromHeads(const PayloadSkippingInput& input,
                                                          int streamIndex,
                                                          const CancellationTokenPtr& token) {
    const AVFormatContext* format = input.format();
    if (!isMatroska(*format))
        return nullptr;
    std::optional<MatroskaBlocks::Blocks> blocks = MatroskaBlocks::read(input, streamIndex, token);
    if (!blocks)
        return nullptr;
    std::vector<PacketTiming>& packets = blocks->packets;
    // The tail is read from a key frame a second or more before the end: one far from it (a
    // stream with few key frames) would cost more than reading every packet.
    const auto lastKey = std::find_if(packets.rbegin(), packets.rend(),
                                      [](const PacketTiming& packet) { return packet.key; });
    if (lastKey == packets.rend() || lastKey->position < input.size() / 4 * 3)
        return nullptr;
    const std::optional<std::vector<PacketTiming>> first =
        firstPictures(input, streamIndex, checkedFirstPictures, token);
    if (!first || packets.size() < first->size() ||
        !std::equal(first->begin(), first->end(), packets.begin(), sameTimings))
        return nullptr;
    const std::optional<MatroskaTail> tail =
        matroskaTail(input, streamIndex, token, &blocks->seekPoints);
    if (!tail || packets.size() < tail->pictures.size() ||
        !std::equal(tail->pictures.rbegin(), tail->pictures.rend(), packets.rbegin(), sameTimings))
        return nullptr;
    const AVStream* video = format->streams[streamIndex];
    std::vector<PacketIndex::Entry> entries = PacketTiming::presentationEntries(
        std::move(packets), video->codecpar->video_delay, frameDurationOf(video));
    return std::make_shared<const PacketIndex>(
        video->time_base, std::move(entries), tail->end,
        StreamDecoder::mediaStart(*format, video->time_base));
}

} // namespace

std::shared_ptr<const PacketIndex> PacketIndexReader::read(const QString& path, int streamIndex,
                                                           const CancellationTokenPtr& token) {
    PayloadSkippingInput input(path);
    return read(input, streamIndex, token);
}

std::shared_ptr<const PacketIndex> PacketIndexReader::read(PayloadSkippingInput& input,
                                                           int streamIndex,
                                                           const CancellationTokenPtr& token) {
    const QString& path = input.path();
    AVFormatContext* format = input.format();
    if (streamIndex < 0 || streamIndex >= int(format->nb_streams))
        throw MediaError(MediaError::Case::noVideoTrack, path);
    AVStream* video = format->streams[streamIndex];
    // A Matroska file's packets are read from the heads of its blocks where it allows.
    if (std::shared_ptr<const PacketIndex> index =
            matroskaIndexFromHeads(input, streamIndex, token))
        return index;

    // From a sample table only the video's times are read; otherwise every sound and picture
    // stream is, so that the end of the readable part counts them all.
    auto unread = unreadPayloads(input, video);
    const bool wholeSampleTable = unread && holdsEverySample(input);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const bool reads =
            int(i) == streamIndex || (!unread && isPictureOrSound(format->streams[i]));
        format->streams[i]->discard = reads ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    if (unread)
        input.skipPayloads(std::move(*unread));
    // Whatever ends the reading, the input gives the file's own bytes again.
    struct Unskip {
        PayloadSkippingInput& input;
        ~Unskip() { input.skipPayloads({}); }
    } unskip{input};

    std::vector<PacketTiming> timings;
    std::int64_t lastPosition = -1;
    StreamEnds streamEnds;
    PacketPtr packet(av_packet_alloc());
    int code = 0;
    while ((code = av_read_frame(format, packet.get())) >= 0) {
        if (token && token->isCancelled()) {
            av_packet_unref(packet.get());
            token->checkCancellation();
        }
        streamEnds.note(*format, *packet);
        if (packet->stream_index == streamIndex && !(packet->flags & AV_PKT_FLAG_DISCARD))
            timings.push_back(timingOf(*packet, lastPosition));
        av_packet_unref(packet.get());
    }
    // A file that breaks off ends where its readable part ends; one that cannot be read at all
    // is an error.
    if (code != AVERROR_EOF && timings.empty())
        throw MediaError(MediaError::Case::decodingFailed, path, MediaError::ffmpegText(code));
    // The other streams of a sample table were not read: their tables say where they stop.
    if (unread)
        for (unsigned i = 0; i < format->nb_streams; ++i)
            if (AVStream* stream = format->streams[i];
                int(i) != streamIndex && isPictureOrSound(stream))
                if (const auto end = tableEnd(input, stream))
                    streamEnds.set(int(i), double(*end) * av_q2d(stream->time_base));
    const std::optional<PacketIndex::ReadableEnd> readable =
        wholeSampleTable ? wholeFile : streamEnds.readable(*format);
    std::vector<PacketIndex::Entry> entries = PacketTiming::presentationEntries(
        std::move(timings), video->codecpar->video_delay, frameDurationOf(video));
    return std::make_shared<const PacketIndex>(
        video->time_base, std::move(entries), readable,
        StreamDecoder::mediaStart(*format, video->time_base));
}

std::optional<PacketIndex::ReadableEnd>
PacketIndexReader::readableEndAtHand(const PayloadSkippingInput& input, int streamIndex,
                                     const CancellationTokenPtr& token) {
    const AVFormatContext* format = input.format();
    if (streamIndex < 0 || streamIndex >= int(format->nb_streams))
        throw MediaError(MediaError::Case::noVideoTrack, input.path());
    const AVStream* video = format->streams[streamIndex];
    // Whether a sample table lies whole inside the file is all read() learns of its end.
    if (skipsPayloads(input, video))
        return holdsEverySample(input) ? std::optional(wholeFile) : std::nullopt;
    std::optional<MatroskaBlocks::Blocks> blocks;
    // A Matroska file without a seek index is sought through the key frames its blocks' heads
    // name: a walk over every block, which is far less than what the demuxer reads for the seek.
    if (isMatroska(*format) && !MatroskaBlocks::hasSeekIndex(input) &&
        !(blocks = MatroskaBlocks::read(input, streamIndex, token)))
        return std::nullopt;
    const std::optional<MatroskaTail> tail =
        matroskaTail(input, streamIndex, token, blocks ? &blocks->seekPoints : nullptr);
    return tail ? std::optional(tail->end) : std::nullopt;
}

} // namespace morvane::av
