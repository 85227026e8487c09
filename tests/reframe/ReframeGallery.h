#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QSet>
#include <QWidget>
#include <gtest/gtest.h>

namespace morvane::test {

// Saves a widget under <build>/gallery/ for a reviewer; it must show more than its background.
inline void saveToGallery(QWidget& widget, const QString& name) {
    widget.show();
    QCoreApplication::processEvents();
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/gallery");
    QDir().mkpath(folder);
    const QImage image = widget.grab().toImage();
    ASSERT_TRUE(image.save(folder + u'/' + name + QStringLiteral(".png")));
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 8) << name.toStdString() << " looks blank";
}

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
