#include "tools/MediaExtent.h"

#include "tools/DecimalText.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

namespace morvane {

namespace {

struct StreamPackets {
    std::optional<double> first;
    std::optional<double> decodingEnd;
    std::optional<double> presentationEnd;
    double longest = 0;
    // Times of the packets without a duration, ended later by the stream's longest packet.
    std::optional<double> lastUnsized;
    std::optional<double> latestUnsized;
    std::vector<double> presentations;
};

// The longest step between neighbouring presentation times.
double longestStep(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    double longest = 0;
    for (std::size_t i = 1; i < times.size(); ++i)
        longest = std::max(longest, times[i] - times[i - 1]);
    return longest;
}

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

} // namespace

bool MediaExtent::lasts(double expected, double tolerance) const {
    return std::abs(length() - expected) <= tolerance * std::max(frame, shown) + 0.001;
}

std::optional<MediaExtent> MediaExtent::fromPacketListing(const QByteArray& csv, PacketEnd end) {
    std::map<int, StreamPackets> packets;
    std::set<int> sounds;   // audio streams
    std::set<int> pictures; // video streams that are not cover pictures
    for (const QByteArray& line : csv.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() >= 3 && fields[0] == "stream") {
            bool read = false;
            const int index = fields[1].toInt(&read);
            if (!read)
                continue;
            if (fields[2] == "audio")
                sounds.insert(index);
            else if (fields[2] == "video" && !(fields.size() > 3 && fields[3].trimmed() == "1"))
                pictures.insert(index);
            continue;
        }
        if (fields.size() < 4 || fields[0] != "packet")
            continue;
        bool read = false;
        const int index = fields[1].toInt(&read);
        const auto pts = field(fields, 2);
        const auto dts = field(fields, 3);
        if (!read || (!pts && !dts))
            continue;
        const double duration = std::max(field(fields, 4).value_or(0), 0.0);
        StreamPackets& stream = packets[index];
        if (!stream.first)
            stream.first = pts ? *pts : *dts;
        stream.longest = std::max(stream.longest, duration);
        const double decoding = dts ? *dts : *pts;
        const double presentation = pts ? *pts : *dts;
        stream.presentations.push_back(presentation);
        if (duration > 0) {
            extend(stream.decodingEnd, decoding + duration);
            extend(stream.presentationEnd, presentation + duration);
        } else {
            extend(stream.lastUnsized, decoding);
            extend(stream.latestUnsized, presentation);
        }
    }

    std::optional<MediaExtent> extent;
    const auto include = [&](int index, bool sets) {
        const auto found = packets.find(index);
        if (found == packets.end())
            return;
        StreamPackets& stream = found->second;
        if (stream.lastUnsized)
            extend(stream.decodingEnd, *stream.lastUnsized + stream.longest);
        if (stream.latestUnsized)
            extend(stream.presentationEnd, *stream.latestUnsized + stream.longest);
        const double streamEnd =
            *(end == PacketEnd::decoding ? stream.decodingEnd : stream.presentationEnd);
        if (!extent) {
            extent = MediaExtent{*stream.first, streamEnd, stream.longest};
            if (pictures.contains(index))
                extent->shown = longestStep(std::move(stream.presentations));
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
    const auto picture = std::find_if(pictures.begin(), pictures.end(),
                                      [&](int index) { return packets.contains(index); });
    if (picture != pictures.end())
        include(*picture, false);
    for (const int index : sounds)
        include(index, picture == pictures.end());
    return extent;
}

} // namespace morvane
