#pragma once

#include <QImage>
#include <QString>

#include <optional>
#include <vector>

// What the ffmpeg and ffprobe programs say of a file: the references the engine's frames,
// times and key frames are held against.
namespace morvane::test::FfmpegReference {

// Every frame the ffmpeg program decodes from the file's first video stream, in order, as
// full-size RGB (untagged YUV taken as BT.601, ffmpeg's default), with the time it shows each
// at: from the media's start (the container's start time), as its -ss counts.
struct DecodedFrames {
    std::vector<double> times;
    std::vector<QImage> images;

    // The frame shown at a time: the last one starting at or before it (the first one before
    // it starts).
    std::size_t shownAt(double seconds) const;
};
DecodedFrames decodedFrames(const QString& path, QSize size);

// ffprobe's format start time: where the media starts on the file's own timestamps, and where
// ffmpeg's -ss and the media engine count from.
double mediaStart(const QString& path);

// The times ffmpeg shows the frames of the first video stream at, from the media's start, in
// order: no picture is decoded into memory, so long recordings cost little.
std::vector<double> shownTimes(const QString& path);
// The frame ffmpeg shows at `seconds` from the media's start (the last one starting at or before
// it; the first one before it starts), as full-size RGB, and the time it is shown from. Decoded
// from the file's start with the seek on the output side, exact in every container.
struct ShownFrame {
    double time = 0;
    QImage image;
};
ShownFrame frameShownAt(const QString& path, double seconds);

// A filter-graph part that runs the filter chain `chain` on each channel of an RGBA picture as
// a plane of its own and gives RGBA back; `name` keeps its labels apart from another part's.
// With `opaque`, the alpha comes out 255 everywhere.
QString eachChannel(const QString& chain, const QString& name, bool opaque = false);

// What ffmpeg's filter graph `graph` makes of the first picture of a file, read as RGBA bytes
// (RGBA8888, no colour space); a null image when it fails or the result is not `size`.
QImage filteredPicture(const QString& path, const QString& graph, QSize size);

// One frame decoded by `ffmpeg -ss seconds -i path -frames:v 1` as full-range RGBA, converted
// with the named YCbCr matrix ("bt601", "bt709").
QImage frameWithMatrix(const QString& path, double seconds, const QString& matrix);

// The packets of the first video stream (or of the stream `streams` selects) as
// `ffprobe -show_packets` lists them, in file order, on the file's own timestamps.
struct Packet {
    std::optional<double> pts;
    std::optional<double> dts;
    bool key = false;
    double duration = 0;
};
std::vector<Packet> packets(const QString& path, const QString& streams = QStringLiteral("v:0"));

// The key-frame times the editor used to read with ffprobe: the key packets' presentation
// times, or their decoding times where they have none, ascending.
std::vector<double> keyPacketTimes(const QString& path);

// The presentation times of the key frames ffmpeg decodes, ascending.
std::vector<double> decodedKeyFrameTimes(const QString& path);

} // namespace morvane::test::FfmpegReference
