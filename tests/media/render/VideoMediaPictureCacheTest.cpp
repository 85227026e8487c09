#include "media/render/VideoMediaPictureCache.h"

#include "platform/NotificationCenter.h"
#include "render/EffectLayer.h"
#include "support/EventLoop.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvane {
namespace {

// A picture comes from a worker: the first call gives none and the preview is told when it is
// there, once. A rewritten file is decoded afresh; an unreadable one stays empty without a
// second decode.
TEST(VideoMediaPictureCache, DecodesInTheBackgroundOncePerVersionOfTheFile) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("картинка.png"));
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(path));
    int notices = 0;
    const auto listening =
        QObject::connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted,
                         [&](const QString& name) { notices += name == effectLayerInputsChanged; });

    EXPECT_TRUE(VideoMediaPictureCache::picture(path).isNull());
    EXPECT_TRUE(VideoMediaPictureCache::picture(path).isNull()) << "still decoding";
    ASSERT_TRUE(test::waitUntil([&] { return notices == 1; }));
    QImage decoded = VideoMediaPictureCache::picture(path);
    ASSERT_EQ(decoded.size(), QSize(64, 48));
    EXPECT_EQ(decoded.pixelColor(10, 10), QColor(Qt::red));
    test::runEventsFor(100);
    EXPECT_EQ(notices, 1);

    // Rewritten with another size and colour: a new version.
    picture = QImage(80, 40, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(path));
    ASSERT_TRUE(test::waitUntil([&] {
        decoded = VideoMediaPictureCache::picture(path);
        return !decoded.isNull();
    }));
    EXPECT_EQ(decoded.size(), QSize(80, 40));
    EXPECT_EQ(decoded.pixelColor(10, 10), QColor(Qt::blue));
    EXPECT_EQ(notices, 2);

    const QString broken = folder.filePath(QStringLiteral("битая.png"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("не картинка");
    file.close();
    EXPECT_TRUE(VideoMediaPictureCache::picture(broken).isNull());
    ASSERT_TRUE(test::waitUntil([&] { return notices == 3; }));
    EXPECT_TRUE(VideoMediaPictureCache::picture(broken).isNull());
    test::runEventsFor(100);
    EXPECT_EQ(notices, 3);
    EXPECT_TRUE(
        VideoMediaPictureCache::picture(folder.filePath(QStringLiteral("нет.png"))).isNull());
    QObject::disconnect(listening);
}

} // namespace
} // namespace morvane
