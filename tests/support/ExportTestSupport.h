#pragma once

#include "support/AwaitTask.h"
#include "support/PrivateTemporaryFolder.h"
#include "support/ProbeAnswer.h"

#include <QString>

namespace morvane::test {

// Saves the frame at `time` as a PNG under <build>/export-frames/ for review.
void saveFrame(const QString& video, double time, const QString& name);

// A 640×360 testsrc2 picture at 30 fps with a key frame every 12 frames and a 1 kHz mono tone,
// `seconds` long.
QString wideSource(int seconds);

} // namespace morvane::test
