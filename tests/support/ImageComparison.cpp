#include "support/ImageComparison.h"

#include <cmath>

namespace morvane::test {

double lumaPsnr(const QImage& a, const QImage& b) {
    if (a.isNull() || a.size() != b.size())
        return 0;
    const QImage first = a.convertToFormat(QImage::Format_Grayscale8);
    const QImage second = b.convertToFormat(QImage::Format_Grayscale8);
    double squares = 0;
    for (int y = 0; y < first.height(); ++y) {
        const uchar* p = first.constScanLine(y);
        const uchar* q = second.constScanLine(y);
        for (int x = 0; x < first.width(); ++x)
            squares += double(p[x] - q[x]) * double(p[x] - q[x]);
    }
    const double mean = squares / (double(first.width()) * first.height());
    return mean == 0 ? 100 : 10 * std::log10(255.0 * 255.0 / mean);
}

} // namespace morvane::test
