#include "platform/av/MatroskaBlocks.h"

#include "platform/WorkerLanes.h"
#include "platform/av/EbmlElement.h"
#include "platform/av/PayloadSkippingInput.h"

#include <QByteArray>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>

namespace morvane::av {
namespace {

namespace Id {
constexpr std::uint32_t ebml = 0x1A45DFA3;
constexpr std::uint32_t segment = 0x18538067;
constexpr std::uint32_t info = 0x1549A966;
constexpr std::uint32_t timestampScale = 0x2AD7B1;
constexpr std::uint32_t tracks = 0x1654AE6B;
constexpr std::uint32_t trackEntry = 0xAE;
constexpr std::uint32_t trackNumber = 0xD7;
constexpr std::uint32_t trackType = 0x83;
constexpr std::uint32_t codecId = 0x86;
constexpr std::uint32_t defaultDuration = 0x23E383;
constexpr std::uint32_t trackTimestampScale = 0x23314F;
constexpr std::uint32_t contentEncodings = 0x6D80;
constexpr std::uint32_t codecDelay = 0x56AA;
constexpr std::uint32_t trackOffset = 0x537F;
constexpr std::uint32_t seekHead = 0x114D9B74;
constexpr std::uint32_t seek = 0x4DBB;
constexpr std::uint32_t seekId = 0x53AB;
constexpr std::uint32_t seekPosition = 0x53AC;
constexpr std::uint32_t cues = 0x1C53BB6B;
constexpr std::uint32_t cuePoint = 0xBB;
constexpr std::uint32_t cueTrackPositions = 0xB7;
constexpr std::uint32_t cueClusterPosition = 0xF1;
constexpr std::uint32_t cluster = 0x1F43B675;
constexpr std::uint32_t clusterTimestamp = 0xE7;
constexpr std::uint32_t simpleBlock = 0xA3;
constexpr std::uint32_t blockGroup = 0xA0;
constexpr std::uint32_t block = 0xA1;
constexpr std::uint32_t blockDuration = 0x9B;
constexpr std::uint32_t referenceBlock = 0xFB;
} // namespace Id

// The most an element's head and a block's head take: a four-byte ID, an eight-byte size, an
// eight-byte track number, the block's time and flags.
constexpr int headBytes = 23;
// What one read takes: a block element's head and the block's head after it, which are read one
// after the other, come in one system call.
constexpr int readBytes = 48;
// The head elements read whole (Info, Tracks) are far smaller; a larger one is no file this
// reading follows.
constexpr std::int64_t largestHeadElement = 16 << 20;
constexpr std::int64_t nanosecondsPerSecond = 1000000000;

// Reads the file's bytes in small pieces, keeping the last piece so that an element whose head
// lies inside it costs no other read.
class Heads {
public:
    explicit Heads(const PayloadSkippingInput& input) : input(input) {}

    // The `count` bytes from `position` (fewer at the file's end).
    QByteArrayView at(std::int64_t position, int count) {
        if (position < start || position + count > start + bytes.size()) {
            bytes = input.peek(position, std::max(count, readBytes));
            start = position;
        }
        const qsizetype offset = qsizetype(position - start);
        return QByteArrayView(bytes).sliced(offset,
                                            std::min<qsizetype>(count, bytes.size() - offset));
    }

private:
    const PayloadSkippingInput& input;
    QByteArray bytes;
    std::int64_t start = 0;
};

// What the demuxer takes from the track's entry.
struct Track {
    std::int64_t number = 0;
    // Nanoseconds; 0 when not given.
    std::int64_t defaultDuration = 0;
    // Anything that makes the demuxer treat the blocks' bytes or times otherwise.
    bool otherwise = false;
};

// The children of the element whose data `bytes` holds, each with its data; false when they do
// not fill it exactly.
template <class Visit> bool children(QByteArrayView bytes, Visit visit) {
    qsizetype at = 0;
    while (at < bytes.size()) {
        const std::optional<EbmlElement> child = EbmlElement::at(bytes, at);
        if (!child || !child->size || *child->size > bytes.size() - at - child->headLength)
            return false;
        visit(child->id, bytes.sliced(at + child->headLength, qsizetype(*child->size)));
        at += child->headLength + qsizetype(*child->size);
    }
    return true;
}

bool readsAsFloatOne(QByteArrayView bytes) {
    if (bytes.size() == 4) {
        const auto bits = std::uint32_t(EbmlElement::unsignedValue(bytes));
        float value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value == 1.0f;
    }
    if (bytes.size() == 8) {
        const std::uint64_t bits = EbmlElement::unsignedValue(bytes);
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value == 1.0;
    }
    return false;
}

// The track types the demuxer makes a stream of, in the order of their entries.
constexpr std::uint64_t videoType = 1;
bool makesStream(std::uint64_t type) {
    return type == videoType || type == 2 || type == 0x11 || type == 0x21;
}

// The entry of the picture track that libavformat makes stream `stream` of (one stream for each
// entry of a track type it reads that names a codec, in their order), among the Tracks element's
// data; `streams` is how many such streams it made.
std::optional<Track> trackOf(QByteArrayView tracks, int stream, int streams) {
    Track chosen;
    int made = 0;
    bool whole = children(tracks, [&](std::uint32_t id, QByteArrayView entry) {
        if (id != Id::trackEntry)
            return;
        Track track;
        std::uint64_t type = 0;
        bool named = false;
        const bool read = children(entry, [&](std::uint32_t field, QByteArrayView value) {
            switch (field) {
            case Id::trackNumber:
                track.number = std::int64_t(EbmlElement::unsignedValue(value));
                break;
            case Id::trackType:
                type = EbmlElement::unsignedValue(value);
                break;
            case Id::defaultDuration:
                track.defaultDuration = std::int64_t(EbmlElement::unsignedValue(value));
                break;
            case Id::codecDelay:
                track.otherwise = track.otherwise || EbmlElement::unsignedValue(value) != 0;
                break;
            case Id::trackTimestampScale:
                track.otherwise = track.otherwise || !readsAsFloatOne(value);
                break;
            case Id::contentEncodings:
            case Id::trackOffset:
                track.otherwise = true;
                break;
            case Id::codecId:
                named = !value.isEmpty();
                // The compatibility codecs (a Video for Windows or ACM header in the private
                // data) are flagged by the demuxer from their own data.
                track.otherwise =
                    track.otherwise || value.startsWith("V_MS/") || value.startsWith("A_MS/");
                break;
            default:
                break;
            }
        });
        if (!makesStream(type) || !named)
            return;
        if (made++ == stream) {
            track.otherwise = track.otherwise || !read || type != videoType;
            chosen = track;
        }
        whole = whole && read;
    });
    if (!whole || made != streams || chosen.number <= 0 || chosen.otherwise)
        return std::nullopt;
    return chosen;
}

// A block's head: its track and its time relative to its cluster, and where its data begins.
struct BlockHead {
    std::int64_t track = 0;
    std::int16_t time = 0;
    std::uint8_t flags = 0;
    int length = 0;
};

std::optional<BlockHead> blockHead(QByteArrayView bytes) {
    const std::optional<EbmlElement::Number> track = EbmlElement::number(bytes, 0);
    if (!track || bytes.size() < track->length + 3)
        return std::nullopt;
    BlockHead head;
    head.track = track->value;
    head.time = std::int16_t(EbmlElement::unsignedValue(bytes.sliced(track->length, 2)));
    head.flags = std::uint8_t(bytes[track->length + 2]);
    head.length = track->length + 3;
    return head;
}

// An element's head at `at` through `heads`.
std::optional<EbmlElement> elementAt(Heads& heads, std::int64_t at) {
    return EbmlElement::at(heads.at(at, headBytes), 0);
}

// An element in place: its head, and where its data begins and ends in the file.
struct Placed {
    EbmlElement element;
    std::int64_t data = 0;
    std::int64_t end = 0;
};

// Visits the elements that follow one another from `from` up to `to`, each with where it begins,
// while `visit` returns true. False where one does not read as an element of known size that
// ends inside the stretch, or where `visit` returned false.
template <class Visit>
bool eachElement(Heads& heads, std::int64_t from, std::int64_t to, Visit visit) {
    for (std::int64_t at = from; at < to;) {
        const std::optional<EbmlElement> element = elementAt(heads, at);
        if (!element || !element->size)
            return false;
        const std::int64_t data = at + element->headLength;
        const std::int64_t end = data + *element->size;
        if (end > to || !visit(Placed{*element, data, end}, at))
            return false;
        at = end;
    }
    return true;
}

// An element read whole; none past the file's end or when too large for a head element.
std::optional<QByteArray> whole(const PayloadSkippingInput& input, std::int64_t data,
                                std::int64_t size) {
    if (size > largestHeadElement)
        return std::nullopt;
    QByteArray bytes = input.peek(data, int(size));
    if (bytes.size() != size)
        return std::nullopt;
    return bytes;
}

// What the walk over the clusters needs, from the file's elements before its first cluster.
struct Layout {
    std::int64_t segmentData = 0;
    std::int64_t segmentEnd = 0;
    std::int64_t firstCluster = 0;
    // Nanoseconds per tick of the segment's timestamps.
    std::int64_t scale = 1000000;
    Track track;
    // Where the seek index lies, relative to the segment's data, when the seek head tells it.
    std::optional<std::int64_t> cues;
};

// The track of stream `stream` from the Tracks element's data, where libavformat times its
// packets in the segment's ticks.
std::optional<Track> trackIn(const PayloadSkippingInput& input, QByteArrayView tracks, int stream,
                             const Layout& layout) {
    const AVFormatContext* format = input.format();
    if (stream < 0 || stream >= int(format->nb_streams))
        return std::nullopt;
    AVRational tick{0, 1};
    if (layout.scale <= 0 ||
        !av_reduce(&tick.num, &tick.den, layout.scale, nanosecondsPerSecond,
                   nanosecondsPerSecond) ||
        av_cmp_q(tick, format->streams[stream]->time_base) != 0)
        return std::nullopt;
    // The streams of attachments (fonts, cover pictures) come after the tracks'.
    int streams = 0;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (const AVStream* each = format->streams[i];
            each->codecpar->codec_type != AVMEDIA_TYPE_ATTACHMENT &&
            !(each->disposition & AV_DISPOSITION_ATTACHED_PIC))
            ++streams;
    return trackOf(tracks, stream, streams);
}

// The layout of the file and, with a stream, of the picture stream `stream`'s track; none where
// the file is laid out otherwise than this reading follows.
std::optional<Layout> layoutOf(const PayloadSkippingInput& input, std::optional<int> stream) {
    Heads heads(input);
    const std::optional<EbmlElement> header = elementAt(heads, 0);
    if (!header || header->id != Id::ebml || !header->size)
        return std::nullopt;
    const std::int64_t segmentAt = header->headLength + *header->size;
    const std::optional<EbmlElement> segment = elementAt(heads, segmentAt);
    if (!segment || segment->id != Id::segment)
        return std::nullopt;
    Layout layout;
    layout.segmentData = segmentAt + segment->headLength;
    layout.segmentEnd =
        segment->size ? layout.segmentData + *segment->size : std::int64_t(input.size());
    if (layout.segmentEnd > input.size())
        return std::nullopt;
    bool infoRead = false;
    std::optional<Track> track;
    std::optional<std::int64_t> firstCluster;
    // Up to the first cluster, which ends the walk.
    eachElement(
        heads, layout.segmentData, layout.segmentEnd, [&](const Placed& placed, std::int64_t at) {
            const std::uint32_t id = placed.element.id;
            const std::int64_t size = placed.end - placed.data;
            if (id == Id::cluster) {
                firstCluster = at;
                return false;
            }
            if (id == Id::info) {
                const std::optional<QByteArray> bytes = whole(input, placed.data, size);
                infoRead =
                    bytes && children(*bytes, [&](std::uint32_t child, QByteArrayView value) {
                        if (child == Id::timestampScale)
                            layout.scale = std::int64_t(EbmlElement::unsignedValue(value));
                    });
                return infoRead;
            }
            if (id == Id::tracks && stream) {
                // The segment's tick is needed to read the track's durations.
                const std::optional<QByteArray> bytes = whole(input, placed.data, size);
                return bytes && !track && infoRead &&
                       (track = trackIn(input, *bytes, *stream, layout)).has_value();
            }
            if (id == Id::seekHead) {
                const std::optional<QByteArray> bytes = whole(input, placed.data, size);
                if (!bytes)
                    return false;
                children(*bytes, [&](std::uint32_t child, QByteArrayView seek) {
                    if (child != Id::seek)
                        return;
                    QByteArrayView target;
                    std::optional<std::int64_t> position;
                    children(seek, [&](std::uint32_t field, QByteArrayView value) {
                        if (field == Id::seekId)
                            target = value;
                        else if (field == Id::seekPosition)
                            position = std::int64_t(EbmlElement::unsignedValue(value));
                    });
                    if (EbmlElement::unsignedValue(target) == Id::cues && target.size() == 4)
                        layout.cues = position;
                });
            }
            return true;
        });
    if (!firstCluster || (stream && !track))
        return std::nullopt;
    if (track)
        layout.track = *track;
    layout.firstCluster = *firstCluster;
    return layout;
}

// The head of the seek index where the seek head says it lies; none without one there.
std::optional<EbmlElement> seekIndexAt(const PayloadSkippingInput& input, const Layout& layout) {
    if (!layout.cues)
        return std::nullopt;
    Heads heads(input);
    std::optional<EbmlElement> element = elementAt(heads, layout.segmentData + *layout.cues);
    if (!element || element->id != Id::cues || !element->size)
        return std::nullopt;
    return element;
}

// Where the clusters that the seek index names begin in the file, ascending; none without one.
std::vector<std::int64_t> indexedClusters(const PayloadSkippingInput& input, const Layout& layout) {
    std::vector<std::int64_t> clusters;
    const std::optional<EbmlElement> element = seekIndexAt(input, layout);
    if (!element)
        return clusters;
    const std::int64_t at = layout.segmentData + *layout.cues;
    const std::optional<QByteArray> bytes = whole(input, at + element->headLength, *element->size);
    if (!bytes)
        return clusters;
    children(*bytes, [&](std::uint32_t id, QByteArrayView point) {
        if (id != Id::cuePoint)
            return;
        children(point, [&](std::uint32_t field, QByteArrayView positions) {
            if (field != Id::cueTrackPositions)
                return;
            children(positions, [&](std::uint32_t name, QByteArrayView value) {
                if (name == Id::cueClusterPosition)
                    clusters.push_back(layout.segmentData +
                                       std::int64_t(EbmlElement::unsignedValue(value)));
            });
        });
    });
    std::sort(clusters.begin(), clusters.end());
    clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());
    return clusters;
}

// The packets of the track in one stretch of the segment, from an element's start up to another
// one's.
class Piece {
public:
    Piece(const PayloadSkippingInput& input, const Layout& layout,
          const CancellationTokenPtr& token)
        : heads(input), layout(layout), token(token) {}

    // False where the stretch does not read as whole elements that this reading follows.
    bool walk(std::int64_t from, std::int64_t to) {
        return eachElement(heads, from, to, [&](const Placed& placed, std::int64_t at) {
            // The head elements come before the first cluster; another Tracks would be new
            // tracks.
            const std::uint32_t id = placed.element.id;
            return id != Id::tracks && id != Id::info &&
                   (id != Id::cluster || cluster(at, placed.data, placed.end));
        });
    }

    MatroskaBlocks::Blocks blocks;

private:
    // The blocks of the cluster that begins at `at` and whose data lies from `data` up to `end`.
    bool cluster(std::int64_t at, std::int64_t data, std::int64_t end) {
        checkCancellation(token);
        clusterAt = at;
        std::optional<std::int64_t> time;
        return eachElement(heads, data, end, [&](const Placed& placed, std::int64_t) {
            const std::int64_t size = placed.end - placed.data;
            switch (placed.element.id) {
            case Id::clusterTimestamp:
                time = unsignedAt(placed);
                return time.has_value();
            case Id::simpleBlock:
                return block(time, placed.data, size, std::nullopt, std::nullopt);
            case Id::blockGroup:
                return group(time, placed.data, placed.end);
            default:
                return true;
            }
        });
    }

    // The block group whose data lies from `data` up to `end`: its block, its duration and
    // whether it refers to another block.
    bool group(std::optional<std::int64_t> time, std::int64_t data, std::int64_t end) {
        std::optional<std::pair<std::int64_t, std::int64_t>> found;
        std::optional<std::int64_t> duration;
        bool references = false;
        const bool read = eachElement(heads, data, end, [&](const Placed& placed, std::int64_t) {
            if (placed.element.id == Id::block)
                found = std::pair(placed.data, placed.end - placed.data);
            else if (placed.element.id == Id::blockDuration && unsignedAt(placed))
                duration = unsignedAt(placed);
            else if (placed.element.id == Id::referenceBlock)
                references = true;
            return true;
        });
        return read && (!found || block(time, found->first, found->second, duration, !references));
    }

    // The unsigned integer an element's data spells; none for one longer than eight bytes.
    std::optional<std::int64_t> unsignedAt(const Placed& placed) {
        const std::int64_t size = placed.end - placed.data;
        if (size > 8)
            return std::nullopt;
        return std::int64_t(EbmlElement::unsignedValue(heads.at(placed.data, int(size))));
    }

    // The block whose data begins at `data`: a packet when it is of the track.
    bool block(std::optional<std::int64_t> clusterTime, std::int64_t data, std::int64_t size,
               std::optional<std::int64_t> duration, std::optional<bool> key) {
        const std::optional<BlockHead> head =
            blockHead(heads.at(data, int(std::min<std::int64_t>(size, headBytes))));
        if (!head)
            return false;
        if (head->track != layout.track.number)
            return true;
        // A block without a picture or sound after its head gives no packet.
        if (size <= head->length)
            return true;
        // Laced frames share one block: their sizes are in its data.
        if (!clusterTime || (head->flags & 0x06) != 0)
            return false;
        const std::int64_t pts = *clusterTime + head->time;
        if (pts < 0)
            return false;
        PacketTiming packet;
        packet.pts = pts;
        packet.duration = duration.value_or(layout.track.defaultDuration / layout.scale);
        packet.key = key.value_or((head->flags & 0x80) != 0);
        packet.position = data;
        blocks.packets.push_back(packet);
        if (packet.key)
            blocks.seekPoints.push_back({clusterAt, pts});
        return true;
    }

    Heads heads;
    std::int64_t clusterAt = 0;
    const Layout& layout;
    const CancellationTokenPtr& token;
};

// The stretches the clusters are split into, one for each lane: each from a cluster the seek
// index names (checked to begin there), the first from the first cluster, the last to the
// segment's end.
std::vector<std::int64_t> pieceStarts(const PayloadSkippingInput& input, const Layout& layout,
                                      std::size_t lanes) {
    std::vector<std::int64_t> starts{layout.firstCluster};
    const std::vector<std::int64_t> clusters = indexedClusters(input, layout);
    Heads heads(input);
    const std::int64_t span = layout.segmentEnd - layout.firstCluster;
    for (std::size_t lane = 1; lane < lanes; ++lane) {
        const std::int64_t wanted =
            layout.firstCluster + std::int64_t(double(span) * double(lane) / double(lanes));
        const auto found = std::lower_bound(clusters.begin(), clusters.end(), wanted);
        if (found == clusters.end() || *found <= starts.back() || *found >= layout.segmentEnd)
            continue;
        const std::optional<EbmlElement> element = elementAt(heads, *found);
        if (element && element->id == Id::cluster)
            starts.push_back(*found);
    }
    return starts;
}

} // namespace

std::optional<MatroskaBlocks::Blocks> MatroskaBlocks::read(const PayloadSkippingInput& input,
                                                           int stream,
                                                           const CancellationTokenPtr& token) {
    const std::optional<Layout> layout = layoutOf(input, stream);
    if (!layout)
        return std::nullopt;
    // The reads are small and many, so that their system calls take most of the time: the
    // stretches between clusters the seek index names are walked side by side.
    const std::vector<std::int64_t> starts =
        pieceStarts(input, *layout, WorkerLanes::count(std::size_t(-1)));
    std::vector<std::optional<Piece>> pieces(starts.size());
    std::vector<char> whole(starts.size(), 0);
    WorkerLanes::run(starts.size(), [&](std::size_t item, std::size_t) {
        Piece& piece = pieces[item].emplace(input, *layout, token);
        whole[item] = piece.walk(starts[item],
                                 item + 1 < starts.size() ? starts[item + 1] : layout->segmentEnd);
    });
    Blocks blocks;
    for (std::size_t item = 0; item < starts.size(); ++item) {
        if (!whole[item])
            return std::nullopt;
        const Blocks& piece = pieces[item]->blocks;
        blocks.packets.insert(blocks.packets.end(), piece.packets.begin(), piece.packets.end());
        blocks.seekPoints.insert(blocks.seekPoints.end(), piece.seekPoints.begin(),
                                 piece.seekPoints.end());
    }
    return blocks;
}

bool MatroskaBlocks::hasSeekIndex(const PayloadSkippingInput& input) {
    const std::optional<Layout> layout = layoutOf(input, std::nullopt);
    return layout && seekIndexAt(input, *layout);
}

} // namespace morvane::av
