#include "app/MainWindow.h"

#include "platform/av/Player.h"
#include "platform/av/VideoSurface.h"

#include <QKeySequence>
#include <QShortcut>

namespace morvane {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), player(new av::Player(this)), surface(new av::VideoSurface(this)) {
    setObjectName(QStringLiteral("editor"));
    setWindowTitle(QStringLiteral("Тромбалка"));
    resize(1280, 850);
    surface->setPlayer(player);
    setCentralWidget(surface);
    auto* playPause = new QShortcut(QKeySequence(Qt::Key_Space), this);
    connect(playPause, &QShortcut::activated, this, [this] {
        if (player->rate() != 0)
            player->pause();
        else
            player->play();
    });
}

void MainWindow::openMedia(const QString& path) {
    player->replaceCurrentItem(av::PlayerItem::forFile(path));
    player->play();
}

} // namespace morvane
