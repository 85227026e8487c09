#pragma once

#include "text/VideoTextOverlay.h"

#include <QImage>
#include <QRect>

#include <functional>

namespace morvane::test {

// A text shown over [0, 10) in the middle of the frame, 80 % of its width.
inline VideoTextOverlay shownText(QString words = QStringLiteral("Текст")) {
    VideoTextOverlay text;
    text.start = 0;
    text.end = 10;
    text.text = std::move(words);
    return text;
}

// The pixels of a picture that pass `inside`, counted.
inline long countPixels(const QImage& picture, const std::function<bool(QRgb)>& inside) {
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    long count = 0;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            count += inside(row[x]) ? 1 : 0;
    }
    return count;
}

// The smallest rectangle of the pixels whose alpha is above `threshold`.
inline QRect opaqueArea(const QImage& picture, int threshold = 0) {
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QRect area;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(row[x]) > threshold)
                area |= QRect(x, y, 1, 1);
    }
    return area;
}

} // namespace morvane::test
