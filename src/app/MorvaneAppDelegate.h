#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace morvane {

class EditorCommandRegistry;
class EditorViewModel;
class UpdateMenuModel;

// Connects the process-wide events with the editor: at launch it reclaims stale preview files
// and installs the key monitor; it routes files the program is asked to open (command line,
// second instance, drops and the recent list all end in `openVideo`); it runs the quit route;
// and once the editor window is shown it connects the editor model with the update channel.
// It holds the model and the update channel weakly; the model's commands outlive it.
class MorvaneAppDelegate : public QObject {
    Q_OBJECT
public:
    explicit MorvaneAppDelegate(EditorCommandRegistry& commands, QObject* parent = nullptr);
    ~MorvaneAppDelegate() override;

    // Called when the editor window is shown (again): stores the references, starts the update
    // channel, carries out a pending open and, once per run, looks for the speech runtime.
    void attach(EditorViewModel* model, UpdateMenuModel* updates);
    // The editor window that the update channel brings forward.
    std::function<QWidget*()> editorWindow;

    // Launch: reclaims stale seek-preview files and installs the key monitor and the focus
    // observers.
    void applicationDidFinishLaunching();
    // Opens the first of the files; before `attach` it waits (only the last request survives).
    void open(const QStringList& paths);
    std::optional<QString> pendingOpen() const { return pendingURL; }

    // The quit check: refused while an update installation waits or the editor refuses to
    // close; otherwise the seek-preview cache shuts down and the answer is yes.
    QCoro::Task<bool> shouldTerminate();
    // Runs the quit check and quits the application when it answers yes. A request while one
    // is already under way is ignored.
    void requestQuit();
    bool isQuitting() const { return quitting; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> quitRoute();
    void cancelHeldKeys();
    EditorCommandRegistry& commands;
    QPointer<EditorViewModel> model;
    QPointer<UpdateMenuModel> updates;
    bool keyMonitor = false;
    std::optional<QString> pendingURL;
    bool checkedGigaAM = false;
    bool started = false;
    bool quitting = false;
};

} // namespace morvane
