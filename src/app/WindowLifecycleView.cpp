/*
 * Model changes and window changes each drive the other here. A selection notification leads to
 * syncFullScreenPlayback(), which may toggle the window, while a window state change reaches
 * eventFilter(), which may end playback. Between a toggle request and the next state-change event
 * isTransitioning holds further syncs back, and that event's handler syncs again to catch up on
 * whatever was skipped.
 */
#include "app/WindowLifecycleView.h"

#include "editor/EditorCommandRegistry.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"

#include <QCloseEvent>
#include <QWidget>
#include <QWindowStateChangeEvent>

namespace morvane {

WindowLifecycleView::WindowLifecycleView(EditorViewModel& model, QWidget& window)
    : QObject(&window), model(model), window(&window) {
    window.installEventFilter(this);
    model.subscribe({Topic::selection}, this, [this] { syncFullScreenPlayback(); });
    syncFullScreenPlayback();
}

void WindowLifecycleView::endFullScreenPlayback() {
    model.commands().run(u"endFullScreen");
}

void WindowLifecycleView::syncFullScreenPlayback() {
    if (!window || isTransitioning)
        return;
    const bool mode = model.playback().isFullScreenPlayback;
    // Only a change of the mode acts, so repeated notifications with the same mode never fight a
    // full-screen state the user chose.
    if (mode == lastPlaybackMode)
        return;
    lastPlaybackMode = mode;
    const bool isFullScreen = window->isFullScreen();
    if (mode) {
        // A window that was already full screen is not owned, so it stays full screen when
        // playback ends.
        owns = !isFullScreen;
        if (isFullScreen)
            return;
    } else {
        if (!owns)
            return;
        owns = false;
        if (!isFullScreen)
            return;
    }
    // Set before the call below, because Qt may deliver the state-change event from inside
    // setWindowState(), and that event clears the flag.
    isTransitioning = true;
    // Only the full-screen bit flips, so a maximized window keeps that state. The checks above
    // guarantee the flip goes the wanted way.
    window->setWindowState(window->windowState() ^ Qt::WindowFullScreen);
}

bool WindowLifecycleView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::Close) {
        if (model.playback().isFullScreenPlayback) {
            endFullScreenPlayback();
            // The first close only leaves full-screen playback; the window stays open, and
            // requestClose() is not asked until a later close.
            event->ignore();
            return true;
        }
        if (!model.requestClose()) {
            event->ignore();
            return true;
        }
        return false;
    }
    if (event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        const bool was = change->oldState() & Qt::WindowFullScreen;
        const bool is = window->windowState() & Qt::WindowFullScreen;
        isTransitioning = false;
        if (was && !is) {
            // Leaving full screen by any route also ends full-screen playback, and that change
            // does not toggle the window again.
            lastPlaybackMode = false;
            owns = false;
            endFullScreenPlayback();
        }
        syncFullScreenPlayback();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace morvane
