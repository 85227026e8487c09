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

class EditorViewModel;
class NativePlayerView;
class SubtitlePreviewOverlay;

// The video pane of the editor window: the player view (a new one for every new preview
// surface), the rounded frame with its border, and the two full-pane panels of the compatible
// proxy: the failure panel with the button that builds it, and the progress panel with "Отмена";
// under the picture, the status line of the audio preview while it has one (a failure of the
// added audio's preparation or of its live mix among them). It reads the editor model on every
// change and calls only its commands.
class PreviewArea : public QWidget {
    Q_OBJECT
public:
    explicit PreviewArea(EditorViewModel& model, QWidget* parent = nullptr);

    NativePlayerView* playerView() const { return view; }
    QWidget* failurePanel() const { return failure; }
    QWidget* progressPanel() const { return progress; }
    QPushButton* previewButton() const { return buildButton; }
    // The status line of the audio preview (hidden without a notice).
    QWidget* audioNoticeLine() const { return notice; }

    // Reads the model now (the area also does so once per turn of the event loop after a change).
    void refresh();

    // A feature's layer over the picture, below the subtitles: `make` builds it on the player's
    // surface now and on every new surface.
    void addOverlay(std::function<QWidget*(QWidget* surface)> make);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void scheduleRefresh();
    void placeOverlay(const std::function<QWidget*(QWidget*)>& make);
    void layoutChildren();

    EditorViewModel& model;
    NativePlayerView* view = nullptr;
    // The subtitles over the player's picture, a child of `view`.
    SubtitlePreviewOverlay* subtitles = nullptr;
    std::vector<std::function<QWidget*(QWidget*)>> overlayMakers;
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
