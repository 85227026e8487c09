#pragma once

#include "support/AwaitTask.h"
#include "support/PrivateTemporaryFolder.h"
#include "support/ProbeAnswer.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace morvane::test {

// Saves the frame at `time` as a PNG under <build>/export-frames/ for review.
void saveFrame(const QString& video, double time, const QString& name);

// A 640×360 testsrc2 picture at 30 fps with a key frame every 12 frames and a 1 kHz mono tone,
// `seconds` long.
QString wideSource(int seconds);

// 8 s of a 320×240 testsrc2 picture at 25 fps with a 1 kHz tone, a key frame every 24 frames and
// frames reordered behind them, the way old cameras and archives write AVI: MPEG-4 Part 2 with two
// B-frames (packed, so many packets have no presentation time) and MP3 sound.
QString packedAvi();
// The same picture as H.264 with B-frames (x264's default) and AAC sound, a key frame every 24
// frames, in MP4 and (stream-copied) in Matroska.
QString reorderedMp4();
QString reorderedMkv();
// The standard 3 s picture of MediaFixtures (key frames every 0.4 s) with its 1 kHz tone as MP3,
// in MP4.
QString mp3Sound();
// The first `share` of a 10 s MP4 whose index comes first (a cut-off download): its header
// promises 10 s.
QString cutOffDownload(double share);

// A sound of a file (the first unless told) as ffmpeg decodes it: interleaved float samples at
// the rate and channel count asked for.
std::vector<float> decodedSound(const QString& file, int channels, int sampleRate, int stream = 0);

// The times of the clicks (samples above 0.6, at least 10 ms apart) in a file's first sound, on
// the file's timeline.
std::vector<double> clicksOf(const QString& file);

// The frequency (Hz) of the tone in the first sound of a file, in the middle of it.
double soundFrequency(const QString& file);

// What this process and the children it has waited for have read so far, in bytes (the "rchar"
// of /proc/self/io: page cache hits count as well as disk reads).
std::int64_t bytesRead();

// The MD5 of every key picture of the first video stream, in order, as ffmpeg decodes them.
QStringList keyPictures(const QString& video);

} // namespace morvane::test
