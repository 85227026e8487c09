#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

namespace morvane {

class VideoAudioEditing;

class EditorViewModel;
class NativePlayerView;

// The video pane of the editor window: the player view (a new one for every new preview
// surface), the rounded frame with its border, and the two full-pane panels of the compatible
// proxy: the failure panel with the button that builds it, and the progress panel with "Отмена";
// under the picture, the status line of the audio preview while it has one (a failure of the
// added audio's preparation or of its live mix among them). It reads the editor model on every
// change and calls only its commands.
class PreviewArea : public QWidget {
    Q_OBJECT
public:
    PreviewArea(EditorViewModel& model, VideoAudioEditing& audio, QWidget* parent = nullptr);

    NativePlayerView* playerView() const { return view; }
    QWidget* failurePanel() const { return failure; }
    QWidget* progressPanel() const { return progress; }
    QPushButton* previewButton() const { return buildButton; }
    // The status line of the audio preview (hidden without a notice).
    QWidget* audioNoticeLine() const { return notice; }

    // Reads the model now (the area also does so once per turn of the event loop after a change).
    void refresh();

    // A feature's layer over the picture, as its maker builds it on a player's surface.
    struct Layer {
        QWidget* widget = nullptr;
        // Runs each time the area reads the model; none for a layer that follows the model
        // itself.
        std::function<void()> refresh;
    };
    // Adds a feature's layer: `make` builds it on the player's surface now and on every new
    // surface. Layers stack in the order they were added, the last on top.
    void addOverlay(std::function<Layer(QWidget* surface)> make);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void scheduleRefresh();
    void placeOverlays();
    void layoutChildren();

    EditorViewModel& model;
    VideoAudioEditing& audio;
    NativePlayerView* view = nullptr;
    std::vector<std::function<Layer(QWidget*)>> overlayMakers;
    // The layers on `view`, one for each maker, in the order of the makers.
    std::vector<Layer> overlays;
    std::optional<QUuid> viewIdentity;
    QWidget* frame;
    QWidget* failure;
    QPushButton* buildButton;
    QWidget* progress;
    QProgressBar* progressBar;
    QLabel* progressText;
    QLabel* percent;
    QWidget* notice;
    QLabel* noticeText;
    bool refreshScheduled = false;
    bool framed = true;
};

} // namespace morvane
