#pragma once

#include "core/AudioTrack.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace morvane {

// The probed facts of one media file.
struct MediaInfo {
    double duration = 0;
    int width = 0;
    int height = 0;
    double nominalFrameRate = 0; // 0 or less: variable or not reported
    double frameDuration = 0;
    std::optional<std::int64_t> fileSize;
    QString videoCodec = QStringLiteral("—");
    QString audioCodec = QStringLiteral("—");
    int videoStreamIndex = 0;
    double timelineStart = 0;
    std::vector<AudioTrack> audioTracks;

    bool operator==(const MediaInfo&) const = default;

    // Texts of the title bar: "1920 × 1080", "29.97 fps" or "VFR", "12,3 МБ"; "—" when unknown.
    QString resolutionText() const;
    QString frameRateText() const;
    QString fileSizeText() const;

    // The byte count in the file style of the desktop: 1000 bytes to the kilobyte, about three
    // significant digits, Russian units and a decimal comma ("999 байт", "1,5 КБ", "12,3 МБ").
    static QString byteCountText(std::int64_t bytes);
};

} // namespace morvane
