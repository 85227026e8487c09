/*
 * Renders a widget into a PNG in a folder beside the test program and judges by its colours
 * whether anything was painted.
 */
#include "Gallery.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QSet>
#include <QWidget>
#include <gtest/gtest.h>

namespace morvane::test {

void saveToGallery(QWidget& widget, const QString& name) {
    widget.show();
    QCoreApplication::processEvents();
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/gallery");
    QDir().mkpath(folder);
    const QImage image = widget.grab().toImage();
    // A failed save leaves only this function: the colour check is skipped and the calling test
    // goes on.
    ASSERT_TRUE(image.save(folder + u'/' + name + QStringLiteral(".png")));
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 8) << name.toStdString() << " looks blank";
}

} // namespace morvane::test
