#pragma once

#include <QString>
#include <QStringList>

namespace morvane::test {

// 4K-class media for the seek-preview proxies, made with the real ffmpeg the first time a test
// asks for them and kept with the other fixtures (MediaFixtures). The encodes use "ultrafast"
// and last a couple of seconds at most: 4K pictures are slow to make.
namespace SeekPreviewFixtures {

// 2.002 s of testsrc2 at 3840x2160, 30000/1001 fps (60 frames of 1001 ticks in the time base
// 1/30000), H.264 4:2:0 with a single key frame, tagged BT.709 limited range, with a 1 kHz
// sine as AAC.
QString uhd();
// The same stream-copied with a 90° display rotation.
QString uhdRotated();
// The same stream-copied with a second audio track (440 Hz).
QString uhdTwoAudioTracks();
// The same stream-copied with its video starting at 0.5 s.
QString uhdLateStart();
// 0.6 s variants that no proxy can be made of: 10-bit, a BT.2020 matrix, and 3840x2178 (whose
// proxy height would be odd); and 0.4 s, too short for a whole-source proxy.
QString uhdTenBit();
QString uhdWideColor();
QString uhdOddHeight();
QString uhdTooShort();
// 1 s of 1920x1080 H.264.
QString fullHd();
// 16.016 s of 320x240 testsrc2 at 30000/1001 fps with a 1 kHz AAC tone: a long source whose
// size does not matter.
QString longSmall();

// The absolute paths of ffmpeg and ffprobe.
QString ffmpeg();
QString ffprobe();

// The names of the proxy folders of this process in the private temporary folder.
QStringList ownProxyFolders();

} // namespace SeekPreviewFixtures
} // namespace morvane::test
