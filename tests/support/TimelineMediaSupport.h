#pragma once

#include <QImage>
#include <QString>

#include "support/PrivateTemporaryFolder.h"
#include "support/ProbeAnswer.h"

namespace morvane::test {

// A 240×240 lavfi "testsrc" PNG: square, so that on a 320×240 canvas it is pillarboxed.
QString squarePicture();

// The mean absolute difference of the RGB channels of two images of one size, 0…255.
double meanDifference(const QImage& a, const QImage& b);

// The media engine's exact frame of the first video track at `seconds`.
QImage engineFrame(const QString& path, double seconds);

} // namespace morvane::test
