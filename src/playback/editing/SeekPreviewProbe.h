#pragma once

#include "platform/Json.h"
#include "playback/editing/SeekPreviewCache.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace morvane {

// ffprobe's JSON for the first video stream of a file with every packet ("-show_streams
// -show_packets"): the facts both proxy builders check a source, and then its proxy, against.
// Members are named after ffprobe's keys.
struct SeekPreviewCache::Probe {
    struct Stream {
        struct SideData {
            std::optional<int> rotation;
        };

        QString codec_name;
        QString pix_fmt;
        // A fraction such as "1/30000".
        QString time_base;
        int width = 0;
        int height = 0;
        std::optional<std::int64_t> start_pts;
        std::optional<QString> sample_aspect_ratio;
        std::optional<QString> color_range;
        std::optional<QString> color_space;
        std::optional<QString> color_transfer;
        std::optional<QString> color_primaries;
        std::optional<std::vector<SideData>> side_data_list;

        // N of a time base "1/N" with N a positive 32-bit decimal; none for any other form.
        std::optional<std::int32_t> timeScale() const;
        // The colour values present, under the ffmpeg options that write them ("-color_range",
        // "-colorspace", "-color_trc", "-color_primaries"), in the options' code-unit order.
        std::map<QString, QString> colors() const;
        // The rotation of the first side-data entry that has one; 0 without.
        int rotation() const;
        // The sample aspect ratio, "1:1" when absent.
        QString sampleAspectRatio() const;

        // H.264 or HEVC, 8-bit 4:2:0, each side 2160…8192 and the longer one at least 3840,
        // every colour value in supportedColorValues and square samples: a stream whose proxy
        // can keep its look and geometry exactly.
        bool allowsProxy() const;
        // The size of its proxy: the longer side 1536 and the other in proportion (rounded
        // down); none when a side comes out odd or the proportion is not kept exactly.
        std::optional<QSize> proxySize() const;
    };

    struct Packet {
        std::optional<std::int64_t> pts;
        std::optional<std::int64_t> duration;
        QString flags;

        bool isKey() const { return flags.contains(u'K'); }
    };

    std::vector<Stream> streams;
    std::vector<Packet> packets;

    // The presentation times of the packets that have one, ascending.
    std::vector<std::int64_t> timestamps() const;
    // Every packet has a presentation time and no two share one.
    bool hasDistinctTimestamps() const;

    // Throws JsonError for text that is not such a document.
    static Probe fromJson(const QByteArray& json);
};

void from_json(const Json& j, SeekPreviewCache::Probe::Stream::SideData& value);
void from_json(const Json& j, SeekPreviewCache::Probe::Stream& value);
void from_json(const Json& j, SeekPreviewCache::Probe::Packet& value);
void from_json(const Json& j, SeekPreviewCache::Probe& value);

} // namespace morvane
