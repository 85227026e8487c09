#pragma once

#include <QSize>
#include <QString>

namespace morvane::av {

enum class MediaType { video, audio, other };

// One stream of a media file as the asset describes it. Times are seconds from the media's
// start (the container's start time): a sound that starts before the picture starts at 0 and
// the picture a little later.
struct MediaTrack {
    // The container's stream id where it has one, else the stream index + 1.
    int id = 0;
    int streamIndex = 0;
    MediaType type = MediaType::other;
    QString codec;
    double start = 0;
    double duration = 0;
    // Video: the coded picture size and the clockwise rotation in degrees (0, 90, 180 or 270)
    // that shows it upright; the natural size is the upright size.
    QSize codedSize;
    int rotation = 0;
    // Video: the average frame rate (0 when unknown).
    double frameRate = 0;
    // Video: whether the pictures are stored as YCbCr in the limited range (or say nothing of
    // their range), and the matrix their tags name, as ffmpeg's scale filter calls it ("bt601"
    // or "bt709"; "" when untagged, "other" for any other matrix).
    bool limitedYCbCr = false;
    QString taggedMatrix;
    // Audio.
    int sampleRate = 0;
    int channels = 0;
    QString language;
    QString title;

    double end() const { return start + duration; }
    QSize naturalSize() const { return rotation % 180 == 0 ? codedSize : codedSize.transposed(); }

    bool operator==(const MediaTrack&) const = default;
};

} // namespace morvane::av
