#pragma once

#include "merge/MergeSource.h"

#include <QString>

namespace morvane::test {

// A 3 s 320x240 H.264 video at 30 fps with one AAC stream (index 1) chosen, as inspection
// leaves it, at "/videos/" + `name`; nothing of it exists on disk.
MergeSource h264Source(const QString& name = QStringLiteral("a.mp4"));

} // namespace morvane::test
