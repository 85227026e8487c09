#pragma once

#include <QMainWindow>

namespace morvane {

namespace av {
class Player;
class VideoSurface;
} // namespace av

// The editor window (id "editor"): for now the picture of the open file, with Space to play
// and pause.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    // Shows the file and plays it from the start.
    void openMedia(const QString& path);

private:
    av::Player* player;
    av::VideoSurface* surface;
};

} // namespace morvane
