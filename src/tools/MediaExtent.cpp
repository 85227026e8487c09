/*
 * Works out how far a media file reaches in time from its packets. A CSV listing is first turned
 * into the same runs of packets that fromEdgePackets takes, so both inputs share one path. Each
 * run is gathered per stream by addRun; only after the last run are the ends of packets without a
 * duration settled and the streams folded into one extent. The length checks then work on that
 * extent alone.
 */
#include "tools/MediaExtent.h"

#include "tools/DecimalText.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace morvane {

namespace {

// What all the runs together tell of one stream. An entry is made only for a packet that is
// counted, so `first` and either the ends or the unsized times are set in it.
struct StreamPackets {
    std::optional<double> first;
    std::optional<double> decodingEnd;
    std::optional<double> presentationEnd;
    double longest = 0;
    // Times of the packets without a duration, ended later by the stream's longest packet.
    std::optional<double> lastUnsized;
    std::optional<double> latestUnsized;
    // The longest step between neighbouring presentation times, over the runs.
    double longestStep = 0;
};

// The longest step between neighbouring presentation times within [from, to].
double longestStep(std::vector<double> times, double from, double to) {
    // Packets come in decoding order, so reordered pictures must be sorted by presentation time
    // before neighbours can be compared: 0, 0.12, 0.04 gives steps of 0.04 and 0.08, and the
    // longest is 0.08.
    std::sort(times.begin(), times.end());
    double longest = 0;
    for (std::size_t i = 1; i < times.size(); ++i)
        if (times[i - 1] >= from && times[i] <= to)
            longest = std::max(longest, times[i] - times[i - 1]);
    return longest;
}

// The number in column `index`, or no value when the line is too short, the text is no number or
// the number is not finite.
std::optional<double> field(const QList<QByteArray>& fields, qsizetype index) {
    if (index >= fields.size())
        return std::nullopt;
    const auto value = DecimalText::parse(QString::fromLatin1(fields[index].trimmed()));
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

void extend(std::optional<double>& end, double value) {
    end = end ? std::max(*end, value) : value;
}

// Adds one run of packets; `before` and `after` say whether runs come before and after it.
void addRun(std::map<int, StreamPackets>& packets, const std::vector<av::EdgePackets::Packet>& run,
            bool before, bool after) {
    struct Steps {
        std::vector<double> presentations;
        std::optional<double> firstDecoding;
        double latestDecoding = -std::numeric_limits<double>::infinity();
        // The longest a picture of the run is shown after it is decoded.
        double reorder = 0;
    };
    // Kept per run, unlike `packets`, so that the unread gap between two runs is never taken for a
    // step between neighbouring pictures.
    std::map<int, Steps> steps;
    for (const av::EdgePackets::Packet& packet : run) {
        if ((!packet.pts || !std::isfinite(*packet.pts)) &&
            (!packet.dts || !std::isfinite(*packet.dts)))
            continue;
        // A packet with only one of the two times uses it for both, which adds nothing to the
        // reordering delay.
        const double decoding = packet.dts ? *packet.dts : *packet.pts;
        const double presentation = packet.pts ? *packet.pts : *packet.dts;
        const double duration = std::isfinite(packet.duration) ? packet.duration : 0;
        StreamPackets& stream = packets[packet.stream];
        if (!stream.first)
            stream.first = presentation;
        stream.longest = std::max(stream.longest, duration);
        if (duration > 0) {
            extend(stream.decodingEnd, decoding + duration);
            extend(stream.presentationEnd, presentation + duration);
        } else {
            // The end cannot be set yet, because a longer packet may still follow in this run or a
            // later one.
            extend(stream.lastUnsized, decoding);
            extend(stream.latestUnsized, presentation);
        }
        Steps& own = steps[packet.stream];
        own.presentations.push_back(presentation);
        if (!own.firstDecoding)
            own.firstDecoding = decoding;
        own.latestDecoding = std::max(own.latestDecoding, decoding);
        own.reorder = std::max(own.reorder, presentation - decoding);
    }
    for (auto& [index, own] : steps) {
        // Pictures decoded before a later run began may be shown up to the reordering delay
        // after its first decoding time, and pictures decoded after the end of a run that others
        // follow from its latest decoding time on: between those read there may be others.
        const double from =
            before ? *own.firstDecoding + own.reorder : -std::numeric_limits<double>::infinity();
        // For a later run whose first decoding time is 10 and whose longest delay is 0.08, steps
        // count from 10.08 on; if another run follows and the latest decoding time is 12, they
        // count up to 12.
        const double to = after ? own.latestDecoding : std::numeric_limits<double>::infinity();
        StreamPackets& stream = packets[index];
        stream.longestStep =
            std::max(stream.longestStep, longestStep(std::move(own.presentations), from, to));
    }
}

} // namespace

bool MediaExtent::lasts(double expected, double tolerance) const {
    // With a frame of 0.04, a longest shown picture of 0.5 and a tolerance of 1, the length may
    // differ from `expected` by up to 0.501 seconds.
    return std::abs(length() - expected) <= tolerance * std::max(frame, shown) + 0.001;
}

double MediaExtent::lengthNear(double expected) const {
    // For a length of 10 and a sound lead of 0.3, an expected 10.2 is returned as it is, 11 gives
    // 10.3 and 9 gives 10. The lead must not be negative, or the bounds of the clamp would be
    // reversed.
    return std::clamp(expected, length(), length() + soundLead);
}

bool MediaExtent::lastsTogether(double expected, double tolerance) const {
    MediaExtent together = *this;
    // Moving the start of the copy makes its length() equal lengthNear(expected), while the end
    // and the frame lengths that set the tolerance stay the same.
    together.start = end - lengthNear(expected);
    return together.lasts(expected, tolerance);
}

std::optional<MediaExtent> MediaExtent::fromEdgePackets(const av::EdgePackets& edges,
                                                        PacketEnd end) {
    std::map<int, StreamPackets> packets;
    for (std::size_t i = 0; i < edges.runs.size(); ++i)
        addRun(packets, edges.runs[i], i > 0, i + 1 < edges.runs.size());

    std::optional<MediaExtent> extent;
    // Folds one stream into the extent; a stream without packets changes nothing. The first stream
    // folded in creates the extent, and a later one moves the start and frame only when `sets` is
    // true, though it can always push the end further.
    const auto include = [&](int index, bool sets) {
        const auto found = packets.find(index);
        if (found == packets.end())
            return;
        StreamPackets& stream = found->second;
        // `longest` is final here, since all runs have been added. A last packet at 9.96 without a
        // duration, in a stream whose longest packet is 0.04, ends at 10.
        if (stream.lastUnsized)
            extend(stream.decodingEnd, *stream.lastUnsized + stream.longest);
        if (stream.latestUnsized)
            extend(stream.presentationEnd, *stream.latestUnsized + stream.longest);
        const double streamEnd =
            *(end == PacketEnd::decoding ? stream.decodingEnd : stream.presentationEnd);
        if (!extent) {
            extent = MediaExtent{*stream.first, streamEnd, stream.longest};
            // Sound alone leaves `shown` at 0, so the tolerance then rests on the longest sound
            // packet.
            if (edges.pictures.contains(index))
                extent->shown = stream.longestStep;
            return;
        }
        extent->end = std::max(extent->end, streamEnd);
        if (sets) {
            extent->start = std::min(extent->start, *stream.first);
            extent->frame = std::max(extent->frame, stream.longest);
        }
    };
    // The first picture sets the start and the frame; sound only reaches further. Without a
    // picture the sound sets both.
    const auto picture = std::find_if(edges.pictures.begin(), edges.pictures.end(),
                                      [&](int index) { return packets.contains(index); });
    // The picture must go in before the sounds, because their lead is measured from the start it
    // sets.
    if (picture != edges.pictures.end())
        include(*picture, false);
    for (const int index : edges.sounds) {
        include(index, picture == edges.pictures.end());
        // A picture starting at 0.5 with sound from 0.2 gives a lead of 0.3; sound from -0.02
        // counts from 0 and gives 0.5. Sound that starts after the picture leaves the lead as it
        // was.
        if (const auto found = packets.find(index);
            picture != edges.pictures.end() && found != packets.end())
            extent->soundLead =
                std::max(extent->soundLead, extent->start - std::max(*found->second.first, 0.0));
    }
    return extent;
}

std::optional<MediaExtent> MediaExtent::fromPacketListing(const QByteArray& csv, PacketEnd end) {
    av::EdgePackets edges;
    // A single run has none before or after it, so every step between its pictures counts.
    edges.runs.emplace_back();
    for (const QByteArray& line : csv.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        // Stream lines may come after the packets they describe, as the two are matched by index
        // only in fromEdgePackets.
        if (fields.size() >= 3 && fields[0] == "stream") {
            bool read = false;
            const int index = fields[1].toInt(&read);
            if (!read)
                continue;
            if (fields[2] == "audio")
                edges.sounds.insert(index);
            else if (fields[2] == "video" && !(fields.size() > 3 && fields[3].trimmed() == "1"))
                edges.pictures.insert(index);
            continue;
        }
        if (fields.size() < 4 || fields[0] != "packet")
            continue;
        bool read = false;
        av::EdgePackets::Packet packet;
        packet.stream = fields[1].toInt(&read);
        packet.pts = field(fields, 2);
        packet.dts = field(fields, 3);
        if (!read || (!packet.pts && !packet.dts))
            continue;
        // A missing or negative duration becomes 0, which marks the packet as one to be ended by
        // the stream's longest packet.
        packet.duration = std::max(field(fields, 4).value_or(0), 0.0);
        edges.runs.front().push_back(packet);
    }
    return fromEdgePackets(edges, end);
}

} // namespace morvane
