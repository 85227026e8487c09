/*
 * Makes videos whose frames carry their own number as a pattern of bands, and reads that number
 * back from a decoded picture. The fixtures share one generated source and one set of encoder
 * options and differ only in the number offset, timestamps or dropped frames. A separate ffmpeg
 * run supplies a reference frame to compare with.
 */
#include "platform/av/IndexedMedia.h"

#include "support/MediaFixtures.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>

namespace morvane::test::IndexedMedia {
namespace {

// Band floor(X/40) shows one bit of N plus the offset, as luma 235 or 16: number 5 lights bands 0
// and 2. The 120 frames give 0 to 119, or 128 to 247 with offset 128, so both fit eight bits and
// band 7 tells them apart.
QStringList source(int offset) {
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("color=c=black:size=320x240:rate=30:duration=4,format=yuv420p,"
                           "geq=lum='16+219*mod(floor((N+%1)/pow(2,floor(X/40))),2)':cb=128:cr=128")
                .arg(offset)};
}

// Equal longest and shortest key frame distances, with scene cut detection off, keep the key
// frames at 0, 12, 24 and so on.
const QStringList h264 = {
    QStringLiteral("-c:v"),        QStringLiteral("libx264"),    QStringLiteral("-preset"),
    QStringLiteral("veryfast"),    QStringLiteral("-g"),         QStringLiteral("12"),
    QStringLiteral("-keyint_min"), QStringLiteral("12"),         QStringLiteral("-sc_threshold"),
    QStringLiteral("0"),           QStringLiteral("-pix_fmt"),   QStringLiteral("yuv420p"),
    QStringLiteral("-colorspace"), QStringLiteral("bt709"),      QStringLiteral("-color_primaries"),
    QStringLiteral("bt709"),       QStringLiteral("-color_trc"), QStringLiteral("bt709")};

} // namespace

QString indexed() {
    return MediaFixtures::make(QStringLiteral("indexed.mp4"), source(0) + h264);
}

QString indexedFrom128() {
    return MediaFixtures::make(QStringLiteral("indexed-128.mp4"), source(128) + h264);
}

QString startingAt10() {
    return MediaFixtures::make(
        QStringLiteral("indexed-at-10.mp4"),
        source(0) + h264 + QStringList{QStringLiteral("-output_ts_offset"), QStringLiteral("10")});
}

// Passthrough keeps ffmpeg from filling the gap with repeats. Frame 21 keeps its number and its
// time of 0.7 s.
QString variableFrameRate() {
    return MediaFixtures::make(
        QStringLiteral("indexed-vfr.mp4"),
        source(0) +
            QStringList{QStringLiteral("-vf"), QStringLiteral("select='not(between(n,10,20))'"),
                        QStringLiteral("-fps_mode"), QStringLiteral("passthrough")} +
            h264);
}

int numberIn(const QImage& image) {
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    int number = 0;
    // Samples the middle of each band, x = 20, 60 up to 300, away from edges blurred by
    // compression.
    for (int bit = 0; bit < 8; ++bit)
        if (qGray(rgba.pixel(bit * 40 + 20, rgba.height() / 2)) > 128)
            number |= 1 << bit;
    return number;
}

QImage ffmpegFrame(const QString& path, double seconds) {
    QProcess ffmpeg;
    ffmpeg.start(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
         QStringLiteral("-ss"), QString::number(seconds, 'f', 6), QStringLiteral("-i"), path,
         QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-vf"),
         QStringLiteral("scale=in_color_matrix=bt709:out_range=full"), QStringLiteral("-f"),
         QStringLiteral("image2pipe"), QStringLiteral("-c:v"), QStringLiteral("png"),
         QStringLiteral("-pix_fmt"), QStringLiteral("rgba"), QStringLiteral("-")});
    // Also taken when ffmpeg cannot be started. The test is marked as failed but goes on with a
    // null image.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        ADD_FAILURE() << ffmpeg.readAllStandardError().toStdString();
        return {};
    }
    QImage image;
    image.loadFromData(ffmpeg.readAllStandardOutput(), "PNG");
    return image.convertToFormat(QImage::Format_RGBA8888);
}

} // namespace morvane::test::IndexedMedia
