/*
 * Supplies a generated test picture, a decoded reference frame and a measure of how far two images
 * differ, so that tests can compare a rendered picture with an expected one.
 */
#include "TimelineMediaSupport.h"

#include "platform/av/VideoFrameReader.h"
#include "support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace morvane::test {

QString squarePicture() {
    return MediaFixtures::make(QStringLiteral("square-240.png"),
                               {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                QStringLiteral("testsrc=size=240x240:rate=1"),
                                QStringLiteral("-frames:v"), QStringLiteral("1")});
}

double meanDifference(const QImage& a, const QImage& b) {
    EXPECT_EQ(a.size(), b.size());
    // A size mismatch or a null image counts as the greatest possible difference, so a caller's
    // upper limit fails as well.
    if (a.size() != b.size() || a.isNull())
        return 255;
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        // Rows are fetched one by one because QImage may pad them to a 4-byte boundary.
        const uchar* p = x.constScanLine(row);
        const uchar* q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 3; ++i)
            sum += std::abs(int(p[i]) - int(q[i]));
    }
    return sum / (double(x.width()) * x.height() * 3);
}

QImage engineFrame(const QString& path, double seconds) {
    av::VideoFrameReader reader(path);
    return reader.frameAt(seconds).image;
}

} // namespace morvane::test
