#include "platform/av/NullAudioOutput.h"
#include "platform/av/Player.h"
#include "platform/av/VideoSurface.h"
#include "support/EventLoop.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"
#include "support/VirtualScreen.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace morvane::av {
namespace {

const char* sceneVariable = "MORVANE_SURFACE_SCENE";

// What the X server shows of `window` in `area` (in the window's pixels).
QImage onScreen(QWidget& window, QRect area) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(window.winId(), area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Whether every pixel of `image` is within a few steps of `colour`.
bool allOf(const QImage& image, QColor colour) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                    std::abs(pixel.blue() - colour.blue()) >
                6)
                return false;
        }
    return !image.isNull();
}

struct Played {
    std::int64_t presented = 0;
    std::int64_t shared = 0;
};

// Plays for `milliseconds` and pauses, once the picture stands and the window's store follows;
// `meanwhile` runs halfway.
Played playFor(Player& player, const VideoSurface& surface, int milliseconds,
               const std::function<void()>& meanwhile = {}) {
    const std::int64_t presented = player.statistics().presentedFrames;
    const std::int64_t shared = surface.sharedPictures();
    player.play();
    test::runEventsFor(milliseconds / 2);
    if (meanwhile)
        meanwhile();
    test::runEventsFor(milliseconds / 2);
    player.pause();
    EXPECT_TRUE(test::waitUntil([&] { return !player.isSeeking(); }));
    test::runEventsFor(400);
    return {player.statistics().presentedFrames - presented, surface.sharedPictures() - shared};
}

// Runs in a child process on a virtual X screen.
TEST(VideoSurfaceScene, PicturesGoStraightToTheWindowWhereNothingLiesOverThem) {
    if (qEnvironmentVariableIsEmpty(sceneVariable))
        GTEST_SKIP() << "run by VideoSurfaceOnScreen on a virtual screen";
    Player player(std::make_unique<NullAudioOutput>());
    QWidget window;
    window.setGeometry(0, 0, 400, 300);
    auto* surface = new VideoSurface(&window);
    const QRect surfaceArea(20, 20, 320, 240);
    surface->setGeometry(surfaceArea);
    // A red foreground on the picture's top-left corner.
    QPixmap drawing(surfaceArea.size());
    drawing.fill(Qt::red);
    const QRect corner(0, 0, 40, 40);
    surface->setForeground(drawing, QRegion(corner));
    surface->setPlayer(&player);
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return window.windowHandle()->isExposed(); }));
    auto item = PlayerItem::forFile(test::MediaFixtures::make(
        QStringLiteral("surface-scene.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=10", "-c:v", "libx264",
         "-preset", "ultrafast", "-pix_fmt", "yuv420p"}));
    player.replaceCurrentItem(item);
    ASSERT_TRUE(test::waitUntil(
        [&] { return !player.isSeeking() && player.currentImage().size() == surfaceArea.size(); }));
    test::runEventsFor(300);

    // Most pictures go straight to the window (all of them on a quiet machine): the server gives
    // each one back once it has read it, or no more than a few would go.
    const QRect cornerInWindow = corner.translated(surfaceArea.topLeft());
    // The foreground stays where it covers the picture, also while pictures come.
    const Played straight = playFor(player, *surface, 1500, [&] {
        EXPECT_TRUE(allOf(onScreen(window, cornerInWindow), Qt::red));
    });
    ASSERT_GT(straight.presented, 20);
    EXPECT_GE(straight.shared, straight.presented * 3 / 4);
    const QRect open = QRect(surfaceArea.topLeft(), surfaceArea.size()).adjusted(0, 40, 0, 0);
    const auto shownPicture = [&] {
        return player.currentImage().copy(open.translated(-surfaceArea.topLeft()));
    };
    EXPECT_GT(test::psnr(onScreen(window, open), shownPicture()), 40);
    EXPECT_TRUE(allOf(onScreen(window, cornerInWindow), Qt::red));

    // Another window over it, gone again: what the window's store gives back is the picture on
    // screen, not the last one painted.
    QWidget cover;
    cover.setWindowFlags(Qt::FramelessWindowHint);
    cover.setGeometry(0, 0, 400, 300);
    cover.show();
    ASSERT_TRUE(test::waitUntil([&] { return cover.windowHandle()->isExposed(); }));
    test::runEventsFor(200);
    cover.hide();
    test::runEventsFor(400);
    EXPECT_GT(test::psnr(onScreen(window, open), shownPicture()), 40);

    // An overlay on the surface: the pictures are painted under it.
    auto* overlay = new QWidget;
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    surface->addOverlay(overlay);
    const Played underOverlay = playFor(player, *surface, 700);
    EXPECT_GT(underOverlay.presented, 5);
    EXPECT_EQ(underOverlay.shared, 0);
    EXPECT_GT(test::psnr(onScreen(window, open), shownPicture()), 40);
    delete overlay;

    // A widget of the window over a part of the picture stays on top of it.
    auto* above = new QWidget(&window);
    above->setGeometry(150, 150, 50, 50);
    above->setAutoFillBackground(true);
    QPalette green = above->palette();
    green.setColor(QPalette::Window, Qt::green);
    above->setPalette(green);
    above->show();
    const Played underWidget = playFor(player, *surface, 700);
    EXPECT_GT(underWidget.presented, 5);
    EXPECT_EQ(underWidget.shared, 0);
    EXPECT_TRUE(allOf(onScreen(window, above->geometry()), Qt::green));
    delete above;

    // And with nothing over it again, straight again.
    const Played again = playFor(player, *surface, 700);
    EXPECT_GE(again.shared, again.presented * 3 / 4);
    EXPECT_GT(again.presented, 5);
}

TEST(VideoSurfaceOnScreen, PutsPicturesStraightOnAnX11Window) {
    if (!qEnvironmentVariableIsEmpty(sceneVariable))
        GTEST_SKIP();
    if (QStandardPaths::findExecutable("Xvfb").isEmpty())
        GTEST_SKIP() << "Xvfb is installed by scripts/setup";
    const auto [exitCode, output] = test::runOnVirtualScreen(
        sceneVariable, QStringLiteral("1"),
        QStringLiteral("VideoSurfaceScene.PicturesGoStraightToTheWindowWhereNothingLiesOverThem"));
    EXPECT_EQ(exitCode, 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

} // namespace
} // namespace morvane::av
