#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

namespace morvane::test::IndexedMedia {

// Videos whose every frame shows its own number N (plus an offset) as eight black and white
// bands of 40 pixels, lowest bit on the left: 4 s of 320x240 at 30 fps, H.264 with B-frames,
// a key frame every 12 frames, tagged BT.709.
QString indexed();
// The same picture numbers from 128 on, to tell two files apart in a composition.
QString indexedFrom128();
// The indexed video starting at 10 s of its timeline.
QString startingAt10();
// Frames 10…20 left out: frame 9 is shown from 0.3 s to 0.7 s.
QString variableFrameRate();

// The number drawn into a frame (upright, full size).
int numberIn(const QImage& image);

// Decodes one frame with the ffmpeg program, `ffmpeg -ss seconds -i path -frames:v 1`, as RGBA
// (with the stream's matrix when it is tagged; untagged YUV is taken as BT.601).
QImage ffmpegFrame(const QString& path, double seconds);

} // namespace morvane::test::IndexedMedia
