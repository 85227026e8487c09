#include "ExportTestSupport.h"

#include "support/MediaFixtures.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

namespace morvane::test {

void saveFrame(const QString& video, double time, const QString& name) {
    const QString folder = MediaFixtures::folder() + QStringLiteral("/../export-frames");
    QDir().mkpath(folder);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                  QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-ss"),
                  QString::number(time), QStringLiteral("-i"), video, QStringLiteral("-frames:v"),
                  QStringLiteral("1"), QStringLiteral("-update"), QStringLiteral("1"),
                  QDir::cleanPath(folder + u'/' + name)});
    EXPECT_TRUE(ffmpeg.waitForFinished(60000));
    EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
}

QString wideSource(int seconds) {
    const QString length = QString::number(seconds);
    return MediaFixtures::make(
        QStringLiteral("wide-%1s.mp4").arg(seconds),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=640x360:rate=30:duration=") + length, QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=frequency=1000:sample_rate=48000:duration=") + length,
         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
         QStringLiteral("veryfast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
         QStringLiteral("-g"), QStringLiteral("12"), QStringLiteral("-c:a"), QStringLiteral("aac"),
         QStringLiteral("-shortest")});
}

} // namespace morvane::test
