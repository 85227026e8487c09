#pragma once

#include <QStringList>

namespace morvane::bench {

// Runs the ffmpeg program with the arguments (after "-hide_banner -loglevel error -nostdin -y")
// and waits up to half an hour; true when it ran and exited with 0.
bool runFfmpeg(const QStringList& arguments);

// Makes `output`: ten minutes of 1080p30 testsrc2 with a 1 kHz tone, H.264 with a key frame
// every 10 s, by encoding one minute into `minute` and repeating it by stream copy.
bool makeTenMinutes1080p(const QString& minute, const QString& output);

} // namespace morvane::bench
