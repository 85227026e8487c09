#pragma once

#include <QString>

#include <map>

namespace morvane {

// One stream of a video file to join, reduced to the facts that decide whether files can be
// joined by stream copy: ffprobe's field names with the text of each value.
struct MergeStream {
    // The stream's index in its file as ffprobe numbers it; -1 when ffprobe gave none. Never
    // compared between files: the same streams may sit at other positions in another file.
    int index = -1;
    std::map<QString, QString> properties;

    bool operator==(const MergeStream&) const = default;

    // "codec_name", or the empty text.
    QString codec() const;
};

} // namespace morvane
