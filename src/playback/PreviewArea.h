#pragma once

#include "render/EffectLayer.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QVariantAnimation;
class QProgressBar;
class QPushButton;

namespace morvane {

class VideoAudioEditing;

class EditorViewModel;
class NativePlayerView;
class PreviewFrame;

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
    ~PreviewArea() override;

    NativePlayerView* playerView() const { return view; }
    QWidget* failurePanel() const { return failure; }
    QWidget* progressPanel() const { return progress; }
    QPushButton* previewButton() const { return buildButton; }
    // The status line of the audio preview (hidden without a notice).
    QWidget* audioNoticeLine() const { return notice; }
    // "Готовлю предпросмотр ускорения…", shown once a speed preparation has run for
    // speedMessageDelay milliseconds (an animation's time, so tests drive it).
    QLabel* speedPreparationMessage() const { return speedMessage; }
    static constexpr int speedMessageDelay = 1200;

    // Reads the model now (the area also does so once per turn of the event loop after a change).
    void refresh();

    // A feature's layer over the picture, as its maker builds it on a player's surface.
    struct Layer {
        QWidget* widget = nullptr;
        // Runs each time the area reads the model; none for a layer that follows the model
        // itself.
        std::function<void()> refresh;
    };
    // Where each feature's layer lies over the picture: a higher order in front.
    struct LayerOrder {
        static constexpr double crop = 1;
        static constexpr double blur = 1.5;
        static constexpr double text = 1.7;
        static constexpr double media = 1.8;
        static constexpr double dynamic = 1.9;
        static constexpr double subtitles = 2;
        static constexpr double autoZoom = 2.1;
    };
    // Adds a feature's layer: `make` builds it on the player's surface now and on every new
    // surface. Layers stack by `order`, whatever order the features add them in (equal orders
    // in the order they were added, the last in front).
    void addOverlay(double order, std::function<Layer(QWidget* surface)> make);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void scheduleRefresh();
    // Reads the model after its announcement; the effect layers only when something they are
    // drawn from may have changed.
    void readModel();
    void placeOverlays();
    // Raises the layers on `view` back to front, above the surface's own still picture.
    void stackOverlays();
    void layoutChildren();
    // The frame is laid over the pictures by the surface while the surface fills the pane and
    // nothing lies between the two (no overlay or audio notice shown), else its widget stands
    // above them: the pixels are the same, but then a new picture repaints the surface alone.
    void placeFrame();
    void layFrame(bool onSurface);
    // Takes the pane off the surface's signals before the surface goes.
    void forgetView();

    EditorViewModel& model;
    VideoAudioEditing& audio;
    NativePlayerView* view = nullptr;
    struct OverlayMaker {
        double order = 0;
        std::function<Layer(QWidget*)> make;
    };
    // Back to front.
    std::vector<OverlayMaker> overlayMakers;
    // The layers on `view`, one for each maker, in the order of the makers.
    std::vector<Layer> overlays;
    std::optional<QUuid> viewIdentity;
    PreviewFrame* frame;
    QWidget* failure;
    QPushButton* buildButton;
    QWidget* progress;
    QProgressBar* progressBar;
    QLabel* progressText;
    QLabel* percent;
    QWidget* notice;
    QLabel* noticeText;
    QLabel* speedMessage;
    QVariantAnimation* speedDelay;
    bool refreshScheduled = false;
    bool framed = true;
    // Whether the surface lays the frame, and the pane's size it was laid at.
    bool frameOnSurface = false;
    QSize laidFrameSize;
    // The effect layers read last, and whether they are to be read again.
    EffectLayers layers;
    bool layersStale = true;
};

} // namespace morvane
