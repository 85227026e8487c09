#pragma once

#include <QString>

namespace morvane::test::ExtractionFixtures {

// 10 s of 160 × 120 testsrc2 (stream 0, H.264) with three FLAC streams at 48 kHz: a 1 kHz sine
// in mono (1), a stereo sound of 440 Hz on the left and 660 Hz at half level on the right (2) and
// pink noise on all six channels of 5.1 (3). Matroska.
QString threeStreams();
// 10 s of testsrc2 with a stereo 1 kHz sine as AAC at 48 kHz (stream 1). MP4.
QString aacVideo();
// 10 s of testsrc2 with a stereo 1 kHz sine as big-endian 16-bit PCM (stream 1). QuickTime.
QString bigEndianPcm();

} // namespace morvane::test::ExtractionFixtures
