#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

namespace morvane::test {

// Videos for the tracker's tests, made with ffmpeg once and kept with the media fixtures.
namespace TrackingClips {

// 2 s of 160 × 120 at 30 fps (lossless H.264, a key frame every 30 frames) whose frame n is a
// flat grey of 20 + 3n: the picture tells which frame it is.
QString counted();
// The frame number the grey of a counted frame's image gives (its middle pixel).
double countedFrame(const QImage& image);
// The counted pictures starting 0.5 s after the file's sound: nothing is shown before them.
QString countedLate();

// A textured square of `side` pixels on grey, `size` pixels, 30 fps, H.264 with a key frame
// every second. Its top-left corner is at pixels (x0 + vx·t, y0 + ay·sin(t)); `shown` is an
// ffmpeg expression of t for when it is drawn.
struct Square {
    QString name;
    QSize size;
    double seconds = 0;
    int side = 0;
    double x0 = 0;
    double vx = 0;
    double y0 = 0;
    double ay = 0;
    QString shown = QStringLiteral("1");

    // The square's box at a time, normalised to the frame.
    QRectF box(double time) const;
    QString make() const;
};

// Still squares on 320 × 180 for 3 s: shown throughout, until 1.5 s, and from 1 s.
Square stillSquare();
Square squareUntil();
Square squareFrom();
// A square crossing 1280 × 720 in 6 s.
Square movingSquare();

} // namespace TrackingClips

} // namespace morvane::test
