/*
 * Builds small synthetic videos whose contents a test can calculate: a grey level that encodes the
 * frame number, and a textured square that moves by a formula. The makers put together ffmpeg
 * arguments and hand them, with a file name, to MediaFixtures::make. Square::box and Square::make
 * state the same motion twice, once in C++ and once as an overlay expression, so a change to one
 * needs the same change in the other.
 */
#include "tracking/render/TrackingClips.h"

#include "support/MediaFixtures.h"
#include "tracking/render/TrackingScenes.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <cmath>

namespace morvane::test::TrackingClips {
namespace {

// Scene-cut detection is off so that a sudden change, such as the square appearing, adds no key
// frame of its own: with an interval of 30 at 30 fps they fall on frames 0, 30 and 60.
QStringList h264(int keyInterval) {
    return {QStringLiteral("-c:v"),
            QStringLiteral("libx264"),
            QStringLiteral("-preset"),
            QStringLiteral("veryfast"),
            QStringLiteral("-g"),
            QString::number(keyInterval),
            QStringLiteral("-keyint_min"),
            QString::number(keyInterval),
            QStringLiteral("-sc_threshold"),
            QStringLiteral("0"),
            QStringLiteral("-pix_fmt"),
            QStringLiteral("yuv420p")};
}

} // namespace

QString counted() {
    // The last of the 60 frames has the level 20 + 3·59 = 197, so the grey never overflows a byte
    // and no two frames share one.
    return MediaFixtures::make(
        QStringLiteral("tracking-counted.mp4"),
        QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("color=c=black:size=160x120:rate=30:duration=2,format=gray,"
                                   "geq=lum='20+3*N',format=yuv420p")} +
            h264(30) + QStringList{QStringLiteral("-qp"), QStringLiteral("0")});
}

double countedFrame(const QImage& image) {
    // Inverts 20 + 3n without rounding: a red of 65 gives 15, and an error of one level moves the
    // result by a third of a frame. Callers round it or compare with a tolerance.
    return (image.pixelColor(image.width() / 2, image.height() / 2).red() - 20) / 3.0;
}

QString countedLate() {
    const QString source = counted();
    // The offset applies to the input named after it, so it has to stand between the sound and the
    // pictures. Copying the video stream keeps the exact greys.
    return MediaFixtures::make(
        QStringLiteral("tracking-counted-late.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=duration=2.5"), QStringLiteral("-itsoffset"), QStringLiteral("0.5"),
         QStringLiteral("-i"), source, QStringLiteral("-map"), QStringLiteral("1:v"),
         QStringLiteral("-map"), QStringLiteral("0:a"), QStringLiteral("-c:v"),
         QStringLiteral("copy"), QStringLiteral("-c:a"), QStringLiteral("aac")});
}

QRectF Square::box(double time) const {
    // For the moving square at t = 1, x is (200 + 120) / 1280 = 0.25. The box ignores `shown`, so
    // it gives a place even while nothing is drawn.
    return QRectF((x0 + vx * time) / size.width(), (y0 + ay * std::sin(time)) / size.height(),
                  double(side) / size.width(), double(side) / size.height());
}

QString Square::make() const {
    const QString texture =
        MediaFixtures::folder() + QStringLiteral("/tracking-texture-%1.png").arg(side);
    // The file name carries only the side, so a changed blobTexture takes effect once the old
    // picture is deleted.
    if (!QFile::exists(texture)) {
        QDir().mkpath(MediaFixtures::folder());
        blobTexture(side).save(texture);
    }
    // The quotes keep the comma of an expression such as lt(t,1.5) from ending the filter.
    const QString graph =
        QStringLiteral("[0:v][1:v]overlay=x='%1+%2*t':y='%3+%4*sin(t)':enable='%5':"
                       "eval=frame,format=yuv420p")
            .arg(x0)
            .arg(vx)
            .arg(y0)
            .arg(ay)
            .arg(shown);
    // The looped picture has no end of its own; the output's -t stops the clip.
    return MediaFixtures::make(
        name, QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("color=c=gray:size=%1x%2:rate=30:duration=%3")
                              .arg(size.width())
                              .arg(size.height())
                              .arg(seconds),
                          QStringLiteral("-loop"), QStringLiteral("1"), QStringLiteral("-i"),
                          texture, QStringLiteral("-filter_complex"), graph, QStringLiteral("-t"),
                          QString::number(seconds)} +
                  h264(30));
}

Square stillSquare() {
    return {QStringLiteral("tracking-still-square.mp4"), QSize(320, 180), 3, 48, 120, 0, 60, 0};
}

Square squareUntil() {
    Square square = stillSquare();
    square.name = QStringLiteral("tracking-square-until.mp4");
    square.shown = QStringLiteral("lt(t,1.5)");
    return square;
}

Square squareFrom() {
    Square square = stillSquare();
    square.name = QStringLiteral("tracking-square-from.mp4");
    square.shown = QStringLiteral("gte(t,1)");
    return square;
}

Square movingSquare() {
    // The left edge goes from 200 to 920 and the top stays within 240 to 360, so the whole square
    // remains in the picture.
    return {
        QStringLiteral("tracking-moving-square.mp4"), QSize(1280, 720), 6, 96, 200, 120, 300, 60};
}

} // namespace morvane::test::TrackingClips
