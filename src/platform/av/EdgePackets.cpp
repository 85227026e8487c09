#include "platform/av/EdgePackets.h"

#include "platform/av/AvHandles.h"
#include "platform/av/MatroskaCluster.h"
#include "platform/av/MediaError.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace morvane::av {

namespace {

// The first run reads at least this many packets: a few frames of every stream, so that the
// steps between the first pictures are known.
constexpr std::size_t headPackets = 48;
// The last run starts this many seconds before the file's end, and four times as far each time
// a stream is missing from it.
constexpr double tailSeconds = 1;

class EdgeReader {
public:
    EdgeReader(const QString& path, EdgePackets& result) : path(path), result(result) {
        AVFormatContext* raw = nullptr;
        const QByteArray name = QFile::encodeName(path);
        // avformat_open_input frees the context when it fails.
        // A second of packets tells the codecs of every stream a written file has (ffprobe's
        // five would read five seconds of a transport stream).
        AVDictionary* options = nullptr;
        av_dict_set(&options, "analyzeduration", "1000000", 0);
        const int code = avformat_open_input(&raw, name.constData(), nullptr, &options);
        av_dict_free(&options);
        if (code < 0)
            throw MediaError(MediaError::Case::cannotOpen, path, MediaError::ffmpegText(code));
        format.reset(raw);
        // As ffprobe does: packets get their durations from what this learns of the codecs
        // (Matroska stores none for most sound and pictures), and streams named only in their
        // packets (MPEG transport streams) are found. The packets it reads are handed out again.
        // MP4 and QuickTime time every packet in their sample tables: nothing is decoded there.
        // Its decoders run on one thread each: a frame or two is all it decodes, and starting a
        // decoder's threads would cost more than that.
        const bool sampleTables = std::strstr(format->iformat->name, "mov") != nullptr;
        if (!sampleTables) {
            std::vector<AVDictionary*> decoding(format->nb_streams, nullptr);
            for (unsigned i = 0; i < format->nb_streams; ++i) {
                av_dict_set(&decoding[i], "threads", "1", 0);
                // Of the pictures only the key frames are decoded: the headers and the first
                // picture tell what is learnt, and an H.264 stream whose headers give no reorder
                // depth would otherwise have seven pictures decoded to guess it.
                if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                    av_dict_set(&decoding[i], "skip_frame", "nokey", 0);
            }
            const int code = avformat_find_stream_info(format.get(), decoding.data());
            for (AVDictionary*& each : decoding)
                av_dict_free(&each);
            if (code < 0)
                throw MediaError(MediaError::Case::cannotOpen, path, MediaError::ffmpegText(code));
        }
        result.start = double(start()) / AV_TIME_BASE;
        result.sounds.clear();
        result.pictures.clear();
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            AVStream* stream = format->streams[i];
            const AVMediaType type = stream->codecpar->codec_type;
            if (type == AVMEDIA_TYPE_AUDIO)
                result.sounds.insert(int(i));
            else if (type == AVMEDIA_TYPE_VIDEO &&
                     !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
                result.pictures.insert(int(i));
            else
                stream->discard = AVDISCARD_ALL;
        }
        packet.reset(av_packet_alloc());
        if (!packet)
            throw MediaError(MediaError::Case::cannotOpen, path, QStringLiteral("out of memory"));
    }

    ~EdgeReader() {
        if (format && format->pb)
            result.bytesRead += format->pb->bytes_read;
    }
    EdgeReader(const EdgeReader&) = delete;
    EdgeReader& operator=(const EdgeReader&) = delete;

    bool counted(int stream) const {
        return result.sounds.contains(stream) || result.pictures.contains(stream);
    }
    std::size_t countedStreams() const { return result.sounds.size() + result.pictures.size(); }

    // The next packet of a counted stream into `run`; false at the end (or a read error, where
    // the file ends for its players too).
    bool next(std::vector<EdgePackets::Packet>& run, const CancellationTokenPtr& token) {
        while (true) {
            token->checkCancellation();
            if (av_read_frame(format.get(), packet.get()) < 0)
                return false;
            const int index = packet->stream_index;
            if (!counted(index)) {
                av_packet_unref(packet.get());
                continue;
            }
            const AVRational base = format->streams[index]->time_base;
            EdgePackets::Packet read;
            read.stream = index;
            if (packet->pts != AV_NOPTS_VALUE)
                read.pts = double(packet->pts) * av_q2d(base);
            if (packet->dts != AV_NOPTS_VALUE)
                read.dts = double(packet->dts) * av_q2d(base);
            read.duration = std::max(0.0, double(packet->duration) * av_q2d(base));
            read.key = packet->flags & AV_PKT_FLAG_KEY;
            av_packet_unref(packet.get());
            run.push_back(read);
            return true;
        }
    }

    // The file's end on libavformat's clock, when its header or its bit rate tells it.
    std::optional<std::int64_t> end() const {
        if (format->duration == AV_NOPTS_VALUE || format->duration <= 0)
            return std::nullopt;
        const std::int64_t start = format->start_time == AV_NOPTS_VALUE ? 0 : format->start_time;
        return start + format->duration;
    }

    std::int64_t start() const {
        return format->start_time == AV_NOPTS_VALUE ? 0 : format->start_time;
    }

    bool seek(std::int64_t target) {
        if (std::strcmp(format->iformat->name, "matroska,webm") == 0)
            indexClusterBefore(target);
        // Any packet will do, not only a key frame: nothing is decoded, and the key frame
        // before the target may lie a whole group of pictures further back.
        return avformat_seek_file(format.get(), -1, std::numeric_limits<std::int64_t>::min(),
                                  target, target, AVSEEK_FLAG_ANY) >= 0;
    }

private:
    // Matroska's cues list the key frames only, and its seek to a time after the last of them
    // reads every cluster from that key frame to the file's end, then reads them again from
    // there: a long group of pictures twice, up to the whole of a short file. The cluster
    // before the target, found in the file's bytes, joins the index, and so does its end at the
    // file's end time, so that the seek starts at that cluster and reads on once. The search
    // begins as far into the file as the target is into its time, and walks back no further
    // than the packets the first run read, nor further than a long cluster of a 4K picture
    // (clusters rarely hold more than five seconds).
    void indexClusterBefore(std::int64_t target) {
        const int stream = av_find_default_stream_index(format.get());
        const std::optional<std::int64_t> last = end();
        const std::int64_t size = avio_size(format->pb);
        if (stream < 0 || !last || *last <= start() || size <= 0)
            return;
        if (!firstRunEnd)
            firstRunEnd = avio_tell(format->pb);
        AVStream* indexed = format->streams[stream];
        const auto streamTime = [&](std::int64_t time) {
            return av_rescale_q(time, AVRational{1, AV_TIME_BASE}, indexed->time_base);
        };
        constexpr std::int64_t longestCluster = 64 << 20;
        const std::int64_t position = av_rescale(size, target - start(), *last - start());
        const std::optional<MatroskaCluster> cluster = MatroskaCluster::before(
            path, position, std::max(*firstRunEnd, position - longestCluster), streamTime(target));
        if (!cluster)
            return;
        av_add_index_entry(indexed, cluster->position, cluster->timestamp, 0, 0, AVINDEX_KEYFRAME);
        av_add_index_entry(indexed, cluster->end, streamTime(*last), 0, 0, AVINDEX_KEYFRAME);
    }

    QString path;
    EdgePackets& result;
    FormatContextPtr format;
    // Where the file stood when the first seek began.
    std::optional<std::int64_t> firstRunEnd;
    PacketPtr packet;
};

// Every packet of the file, in one run.
void readWhole(const QString& path, EdgePackets& result, const CancellationTokenPtr& token) {
    EdgeReader reader(path, result);
    result.runs.assign(1, {});
    while (reader.next(result.runs.front(), token)) {
    }
}

} // namespace

EdgePackets EdgePackets::read(const QString& path, const CancellationTokenPtr& token) {
    EdgePackets result;
    {
        EdgeReader reader(path, result);
        std::vector<Packet> head;
        std::set<int> seen;
        bool ended = false;
        while (seen.size() < reader.countedStreams() || head.size() < headPackets) {
            if (!reader.next(head, token)) {
                ended = true;
                break;
            }
            seen.insert(head.back().stream);
        }
        result.runs.push_back(std::move(head));
        if (ended)
            return result;
        const std::optional<std::int64_t> end = reader.end();
        if (end) {
            for (double window = tailSeconds;; window *= 4) {
                const std::int64_t target = *end - std::int64_t(window * AV_TIME_BASE);
                if (target <= reader.start() || !reader.seek(target))
                    break;
                std::vector<Packet> tail;
                while (reader.next(tail, token)) {
                }
                const bool complete = std::all_of(seen.begin(), seen.end(), [&](int stream) {
                    return std::any_of(tail.begin(), tail.end(), [&](const Packet& packet) {
                        return packet.stream == stream;
                    });
                });
                if (complete) {
                    result.runs.push_back(std::move(tail));
                    return result;
                }
            }
        }
    }
    // No end to seek near, or no seek that finds every stream there: the whole file.
    readWhole(path, result, token);
    return result;
}

std::optional<EdgePackets> EdgePackets::readMedia(const QString& path,
                                                  const CancellationTokenPtr& token) {
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    try {
        return read(path, token);
    } catch (const MediaError&) {
        return std::nullopt;
    }
}

} // namespace morvane::av
