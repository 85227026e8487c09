#pragma once

#include "platform/CancellationToken.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace morvane::av {

// The packets at both ends of a media file, as libavformat reads them (the times ffprobe lists):
// its first packets and, after a seek near its end, every packet up to the end. What lies in
// between is not read, so measuring a written file costs its headers and a few seconds of
// packets, whatever its length.
struct EdgePackets {
    struct Packet {
        int stream = 0;
        // Seconds on the file's timeline.
        std::optional<double> pts;
        std::optional<double> dts;
        // Seconds; 0 when the file gives none.
        double duration = 0;
        bool key = false;
    };

    // Packets in file order, in runs read one after the other: the file's first packets, then,
    // unless the first run reached the end, its last ones. A run holds every packet from its
    // first to its last; the last run may begin before the first one ends (a seek lands on the
    // packet the container indexes before its target) and on any packet, key frame or not.
    std::vector<std::vector<Packet>> runs;
    // The sound streams, and the picture streams that are no cover picture.
    std::set<int> sounds;
    std::set<int> pictures;
    // The file's start time in seconds (0 when libavformat finds none): the time that ffmpeg's
    // input seek and ffprobe's start_time count from.
    double start = 0;
    // What libavformat read of the file, in bytes.
    std::int64_t bytesRead = 0;

    // The packets of `path`. Each sound and picture stream with packets in the first run has
    // packets in the last; a file whose end cannot be sought that way is read whole, in one run.
    // Throws MediaError(cannotOpen) and CancelledError (checked between packets).
    static EdgePackets read(const QString& path, const CancellationTokenPtr& token);
    // read() of a regular file; none for anything else (a pipe can be read once, by ffmpeg) and
    // for a file libavformat cannot open. Throws CancelledError.
    static std::optional<EdgePackets> readMedia(const QString& path,
                                                const CancellationTokenPtr& token);
};

} // namespace morvane::av
