#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace morvane {

// The located outside programs: the paths of the `ffmpeg` and `ffprobe` executables, each
// absent when it was not found. Equal when both locations are equal.
struct MediaTools {
    std::optional<QString> ffmpeg;
    std::optional<QString> ffprobe;

    bool operator==(const MediaTools&) const = default;

    bool isComplete() const { return ffmpeg && ffprobe; }
    // "ffmpeg" and then "ffprobe" for the absent ones; the caller joins them as it shows them.
    QStringList missingNames() const;
};

} // namespace morvane
