#pragma once

#include <QString>
#include <QStringList>

namespace morvane::test {

// Small media files made with the real ffmpeg the first time a test asks for them and kept in
// the build folder. Concurrent test processes may make the same file at once: each writes a
// private temporary name and renames it into place.
//
// Unless said otherwise a video is 3 s of lavfi testsrc2 at 320x240, 30 fps, H.264 in MP4 with
// a key frame every 12 frames (at 0, 0.4, 0.8 … s), tagged BT.709, with a 1 kHz sine as AAC.
namespace MediaFixtures {

QString standard();
// Matroska (MP4 keeps no stream titles) with two audio streams: "Голос" (rus, 1 kHz) and
// "Music" (440 Hz, no language).
QString twoAudioStreams();
QString noAudio();
// The standard video stream-copied with a 90° display rotation.
QString rotated90();
// 321x241 pixels, H.264 4:4:4 (odd sizes do not fit 4:2:0).
QString oddSize();
// Frames 11…20 of the standard picture are missing: 0.3 s → 0.7 s is one long frame.
QString variableFrameRate();
// A single 320x240 PNG picture.
QString stillPicture();
// 8 s of 160x120 pictures whose own sound (AAC) is a 440 Hz tone at `amplitude` in bursts, on
// during [0, 1), [2, 3), … and silent between them: a stand-in for speech.
QString speechBursts(double amplitude);

// 60 s of 160x90 pictures at 30 fps, a key frame every second, with a 1 kHz tone: room for
// the effects that editing tests place on a timeline.
QString minute();

// Runs ffmpeg with the arguments (after "-hide_banner -loglevel error -y") to make `output`
// unless it exists. Fails the calling test with ffmpeg's message when ffmpeg fails.
QString make(const QString& name, const QStringList& arguments);

// The folder of the cached fixtures.
QString folder();

} // namespace MediaFixtures
} // namespace morvane::test
