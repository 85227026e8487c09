#pragma once

#include "tracking/BlurTestSupport.h"
#include "tracking/VideoBlurRegion.h"

#include <QByteArray>
#include <QImage>

#include <QString>

#include <cmath>
#include <ostream>

namespace morvane::test {

// A region over [0, 10) of the box, blur off and no correction unless the test sets them.
inline VideoBlurRegion blurRegion(SubjectBox box = {0.25, 0.25, 0.5, 0.5}) {
    VideoBlurRegion region;
    region.start = 0;
    region.end = 10;
    region.box = box;
    region.blurEnabled = false;
    return region;
}

inline QImage greyFrame(int width = 64, int height = 48, int level = 128) {
    QImage frame(width, height, QImage::Format_RGBA8888);
    frame.fill(QColor(level, level, level));
    return frame;
}

// A frame with colour and detail everywhere.
inline QImage colourFrame(int width = 64, int height = 48) {
    QImage frame(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame.setPixelColor(
                x, y, QColor((x * 37 + y * 11) % 256, (x * 5 + 90) % 256, (y * 23 + x) % 256));
    return frame;
}

// An object region whose masks (one PNG over [0, 10)) belong to its box.
inline VideoBlurRegion maskedRegion(const QByteArray& png,
                                    SubjectBox box = {0.25, 0.25, 0.5, 0.5}) {
    VideoBlurRegion region = blurRegion(box);
    region.mode = VideoBlurMode::object;
    region.maskBox = box;
    region.maskSamples = CowVector<VideoBlurMaskSample>(
        {VideoBlurMaskSample{0, png, false}, VideoBlurMaskSample{10, png, false}});
    return region;
}

// The sRGB level the export's exposure formula gives, before rounding.
inline double exposedLevel(int level, double exposure) {
    const double value = level / 255.0;
    double linear =
        value <= 10.31475 / 255 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    linear = std::clamp(linear * std::exp2(exposure), 0.0, 1.0);
    const double encoded =
        linear < 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return encoded * 255;
}

} // namespace morvane::test

// Stage texts print as text when a comparison fails.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
