#pragma once

#include "support/MediaFixtures.h"

#include <QRectF>
#include <QString>

#include <cmath>

namespace morvane::test {

// 10 s of testsrc2 at 640 × 360 and 30 frames a second with a textured 60-pixel square moving
// over it: right by 40 pixels a second from x = 100, and up and down on a sine of 80 pixels
// around y = 150 every 10 s. H.264 with a key frame every second.
struct MovingSquareClip {
    static constexpr int width = 640;
    static constexpr int height = 360;
    static constexpr int side = 60;

    // The square at a time, in fractions of the frame.
    static QRectF squareAt(double time) {
        return {(100 + 40 * time) / width, (150 + 80 * std::sin(2 * M_PI * time / 10)) / height,
                double(side) / width, double(side) / height};
    }

    static QString path() {
        return MediaFixtures::make(
            QStringLiteral("blur-moving-square-640x360-10s.mp4"),
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc2=s=640x360:r=30:d=10"), QStringLiteral("-f"),
             QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("color=c=gray:s=60x60:r=30:d=10,format=gray,"
                            "geq=lum='128+60*sin(X/3+Y/5)+50*cos(X*Y/90)'"),
             QStringLiteral("-filter_complex"),
             QStringLiteral("[0][1]overlay=x='100+40*t':y='150+80*sin(2*PI*t/10)',"
                            "format=yuv420p"),
             QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
             QStringLiteral("ultrafast"), QStringLiteral("-g"), QStringLiteral("30")});
    }
};

} // namespace morvane::test
