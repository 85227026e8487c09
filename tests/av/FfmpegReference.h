#pragma once

#include <QImage>
#include <QString>

#include <optional>
#include <vector>

// What the ffmpeg and ffprobe programs say of a file: the references the engine's frames,
// times and key frames are held against.
namespace morvane::test::FfmpegReference {

// Every frame the ffmpeg program decodes from the file's first video stream, in order, as
// full-size RGB (untagged YUV taken as BT.601, ffmpeg's default), with the time it gives each
// on the file's own timeline.
struct DecodedFrames {
    std::vector<double> times;
    std::vector<QImage> images;

    // The frame shown at a time: the last one starting at or before it (the first one before
    // it starts).
    std::size_t shownAt(double seconds) const;
};
DecodedFrames decodedFrames(const QString& path, QSize size);

// One frame decoded by `ffmpeg -ss seconds -i path -frames:v 1` as full-range RGBA, converted
// with the named YCbCr matrix ("bt601", "bt709").
QImage frameWithMatrix(const QString& path, double seconds, const QString& matrix);

// The packets of the first video stream as `ffprobe -show_packets` lists them, in file order.
struct Packet {
    std::optional<double> pts;
    std::optional<double> dts;
    bool key = false;
};
std::vector<Packet> packets(const QString& path);

// The key-frame times the editor used to read with ffprobe: the key packets' presentation
// times, or their decoding times where they have none, ascending.
std::vector<double> keyPacketTimes(const QString& path);

// The presentation times of the key frames ffmpeg decodes, ascending.
std::vector<double> decodedKeyFrameTimes(const QString& path);

} // namespace morvane::test::FfmpegReference
