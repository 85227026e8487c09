#pragma once

#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

namespace morvane::test {

// A 640 × 360 label showing the frame at 1 s of `source`, as the preview shows it; the frame
// is written to `frame`.
inline void showPreviewFrame(QLabel& preview, const QString& source, const QString& frame) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-y", "-ss", "1", "-i", source, "-frames:v",
                  "1", "-vf", "scale=640:360", frame});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    preview.setFixedSize(640, 360);
    preview.setPixmap(QPixmap(frame));
}

} // namespace morvane::test
