#pragma once

#include <QMainWindow>

#include <memory>

class QStackedWidget;
class QVBoxLayout;

namespace morvane {

class EditorViewModel;
class FullScreenPlaybackView;
class PreviewArea;
class TransportControlsView;

// The editor window (id "editor"): the preview area with the transport bar under it, or, during
// full-screen playback, the full-screen view. Space plays and pauses from the cursor.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Opens the file and plays it from the start once it is loaded.
    void openMedia(const QString& path);

    EditorViewModel& model() { return *editor; }

private:
    void modelChanged();
    void showFullScreenPlayback(bool shown);

    std::unique_ptr<EditorViewModel> editor;
    QStackedWidget* pages;
    QWidget* editorPage;
    QVBoxLayout* editorLayout;
    PreviewArea* preview;
    TransportControlsView* transport;
    FullScreenPlaybackView* fullScreen;
    bool showsFullScreen = false;
    bool playsWhenOpened = false;
};

} // namespace morvane
