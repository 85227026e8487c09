#pragma once

#include "core/MediaInfo.h"
#include "merge/MergeStream.h"

#include <QUrl>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace morvane {

// One inspected video file of the join list. The same file added twice is two sources with
// their own ids.
struct MergeSource {
    QUuid id;
    // The file, with symbolic links resolved and the path standardised.
    QUrl url;
    // The probed facts; width and height are the displayed size.
    MediaInfo info;
    // The main video stream, with its display rotation under "rotation".
    MergeStream video;
    // Every audio stream, in the file's stream order.
    std::vector<MergeStream> audio;
    // Size and modification time at inspection, by which a later change of the file is noticed.
    std::int64_t fileSize = 0;
    std::chrono::sys_time<std::chrono::nanoseconds> modified =
        std::chrono::sys_time<std::chrono::nanoseconds>::min();
    // The index of the audio stream whose sound this file contributes; none: no sound.
    std::optional<int> audioIndex;

    bool operator==(const MergeSource&) const = default;

    // The first audio stream whose index is audioIndex; none when there is no such stream.
    std::optional<MergeStream> selectedAudio() const;
};

} // namespace morvane
