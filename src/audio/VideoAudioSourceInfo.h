#pragma once

#include <QString>

#include <cstdint>

namespace morvane {

// Facts of the first audio stream of a media file.
struct VideoAudioSourceInfo {
    // The inspected file, standardised ("." and ".." resolved).
    QString path;
    // Seconds: the stream's own duration, or the file's when the stream gives none; finite and
    // above 0.
    double duration = 0;
    // Index among all streams of the file, as ffprobe numbers them.
    std::int64_t streamIndex = 0;
    // "unknown" when ffprobe names none.
    QString codec;
    // Hz; 0 when absent or unreadable.
    double sampleRate = 0;
    // 0 when absent or not an integer.
    std::int64_t channels = 0;

    bool operator==(const VideoAudioSourceInfo&) const = default;
};

} // namespace morvane
