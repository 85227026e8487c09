#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class QWidget;

namespace morvane {

class EditorViewModel;

// Watches the editor window: keeps the window's full-screen state in step with the editor's
// full-screen playback in both directions (and takes the window out of full screen only when it
// put it there), and turns the close button into a request to the editor model, which may
// refuse (running work, unsaved changes).
class WindowLifecycleView : public QObject {
    Q_OBJECT
public:
    WindowLifecycleView(EditorViewModel& model, QWidget& window);

    // Brings the window's full-screen state in line with the model.
    void syncFullScreenPlayback();
    bool ownsFullScreen() const { return owns; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void endFullScreenPlayback();

    EditorViewModel& model;
    QPointer<QWidget> window;
    bool lastPlaybackMode = false;
    bool owns = false;
    bool isTransitioning = false;
};

} // namespace morvane
