#pragma once

#include <QStringList>

namespace morvane::bench {

// Runs the ffmpeg program with the arguments (after "-hide_banner -loglevel error -nostdin -y")
// and waits up to half an hour; true when it ran and exited with 0.
bool runFfmpeg(const QStringList& arguments);

} // namespace morvane::bench
