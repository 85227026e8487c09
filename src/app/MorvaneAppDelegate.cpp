/*
 * Holds the application-wide behaviour around the editor model: keys seen before any widget, files
 * waiting to be opened, checks on activation and the way out. Until attach supplies a model, key
 * events pass through and the file to open is kept aside. Quitting is a coroutine chain:
 * requestQuit blocks a second run, quitRoute waits for shouldTerminate, and only a yes ends the
 * event loop.
 */
#include "app/MorvaneAppDelegate.h"

#include "app/EditorKeyboard.h"
#include "app/PhysicalShortcuts.h"
#include "app/UpdateInstallationBlockers.h"
#include "app/UpdateMenuModel.h"
#include "editor/EditorCommandRegistry.h"
#include "editor/EditorViewModel.h"
#include "foreground/editing/BackgroundRemovalEditing.h"
#include "foreground/editing/ForegroundEditing.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace morvane {

MorvaneAppDelegate::MorvaneAppDelegate(EditorCommandRegistry& commands, QObject* parent)
    : QObject(parent), commands(commands) {}

MorvaneAppDelegate::~MorvaneAppDelegate() {
    if (keyMonitor)
        qApp->removeEventFilter(this);
}

void MorvaneAppDelegate::attach(EditorViewModel* editor, UpdateMenuModel* channel) {
    model = editor;
    updates = channel;
    // The flag keeps a repeated attach from starting the channel twice.
    if (updates && !started) {
        started = true;
        updates->start(UpdateInstallationBlockers::callback(editor));
        updates->setShowCurrentWork([this] {
            QWidget* window = editorWindow ? editorWindow() : nullptr;
            if (!window)
                return;
            window->show();
            window->raise();
            window->activateWindow();
        });
    }
    if (model && pendingURL) {
        // The exchange empties the pending path before opening it, so another attach does not open
        // the same file again.
        const QString path = *std::exchange(pendingURL, std::nullopt);
        model->openVideo(path);
    }
    if (model && !checkedGigaAM) {
        checkedGigaAM = true;
        if (commands.discoverGigaAMOnLaunch)
            commands.discoverGigaAMOnLaunch();
    }
}

void MorvaneAppDelegate::applicationDidFinishLaunching() {
    // The zero timer puts this off until the event loop runs, so it does not hold up launch.
    if (commands.reclaimAbandonedWork)
        QTimer::singleShot(0, this, [this] { commands.reclaimAbandonedWork(); });
    if (!keyMonitor) {
        qApp->installEventFilter(this);
        keyMonitor = true;
    }
    // When the focus moves, the release of a held key may go elsewhere and not be seen here, so
    // held keys are cancelled at once.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &MorvaneAppDelegate::cancelHeldKeys);
    connect(
        qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive) {
                cancelHeldKeys();
                return;
            }
            // Files may have changed while another program was in front: the main video's
            // identity and the inserted files of background removals are read again.
            if (!model)
                return;
            const EditorComponentRegistry& components = model->componentRegistry();
            if (components.has<ForegroundEditing>())
                components.get<ForegroundEditing>().refreshForegroundSourceIdentity();
            if (components.has<BackgroundRemovalEditing>())
                components.get<BackgroundRemovalEditing>().refreshBackgroundRemovalReadiness(true);
        });
}

void MorvaneAppDelegate::cancelHeldKeys() {
    if (model)
        EditorKeyboard::cancelHeldKeys(commands);
}

bool MorvaneAppDelegate::eventFilter(QObject* watched, QEvent* event) {
    // Every key event reaches its window first and then the widget with the focus: looking at
    // it on its way to the window sees it exactly once, before any widget.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && model &&
        watched->isWindowType()) {
        auto* target = static_cast<QWindow*>(watched);
        // An open popup (a rename popover) takes the keys before the window under it, so
        // that its text field keeps the letters that are also editor keys.
        QWidget* window = QApplication::activePopupWidget();
        if (!window)
            window = QApplication::activeWindow();
        // With no popup and no active window, the widget is found through the native window that
        // is receiving the key.
        if (!window)
            for (QWidget* each : QApplication::topLevelWidgets())
                if (each->windowHandle() == target)
                    window = each;
        const auto& key = *static_cast<QKeyEvent*>(event);
        // The physical shortcuts are tried only if the editor did not take the key. Returning true
        // swallows the event, so no widget sees it.
        if (EditorKeyboard::handle(key, *model, window, QApplication::activeModalWidget()) ||
            PhysicalShortcuts::trigger(key, window))
            return true;
    }
    return QObject::eventFilter(watched, event);
}

void MorvaneAppDelegate::open(const QStringList& paths) {
    if (paths.isEmpty())
        return;
    if (model)
        model->openVideo(paths.constFirst());
    else
        pendingURL = paths.constFirst();
}

// The first refusal ends the check. Previews are shut down last, after the update channel and the
// editor have agreed, so a refused quit leaves them running.
QCoro::Task<bool> MorvaneAppDelegate::shouldTerminate() {
    if (QPointer<UpdateMenuModel> channel = updates) {
        const bool may = co_await channel->mayTerminateForUpdate();
        if (!may)
            co_return false;
    }
    if (model && !model->requestClose())
        co_return false;
    if (commands.shutdownPreviews)
        co_await commands.shutdownPreviews();
    co_return true;
}

void MorvaneAppDelegate::requestQuit() {
    if (quitting)
        return;
    // Set before the coroutine starts, so that a second request, such as the last window closing
    // while a menu quit still waits, is dropped.
    quitting = true;
    quitRoute();
}

QCoro::Task<void> MorvaneAppDelegate::quitRoute() {
    QPointer<MorvaneAppDelegate> self = this;
    const bool terminate = co_await shouldTerminate();
    // The delegate may be destroyed during the wait, so no member is touched until this check has
    // passed.
    if (!self)
        co_return;
    // Cleared after a refusal too, or the user could not try to quit again.
    quitting = false;
    if (terminate)
        QCoreApplication::quit();
}

} // namespace morvane
