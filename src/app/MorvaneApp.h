#pragma once

#include "app/EditorAboutView.h"
#include "app/EditorSettingsView.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

namespace morvane {

class EditorViewModel;
class MainWindow;
class MorvaneAppDelegate;
class SingleInstance;
class UpdateMenuModel;

// The application: the one editor model and the update channel for the life of the process,
// the delegate, the editor window, and the settings and About windows on demand.
class MorvaneApp : public QObject {
    Q_OBJECT
public:
    // `updates` may be null (no update channel in this build).
    explicit MorvaneApp(std::unique_ptr<EditorViewModel> model, UpdateMenuModel* updates = nullptr,
                        QObject* parent = nullptr);
    ~MorvaneApp() override;

    // Launch: starts opening the first of `files`, then makes and shows the editor window; with
    // `instance` given, files that later instances hand over are opened too.
    void launch(const QStringList& files, SingleInstance* instance = nullptr);

    void showSettings();
    void showAbout();

    EditorViewModel& model() { return *editor; }
    MorvaneAppDelegate& delegate() { return *appDelegate; }
    // The editor window, made on first use.
    MainWindow& window();
    EditorSettingsView* settingsWindow() const { return settings; }
    EditorAboutView* aboutWindow() const { return about; }

private:
    std::unique_ptr<EditorViewModel> editor;
    QPointer<UpdateMenuModel> updates;
    MorvaneAppDelegate* appDelegate;
    std::unique_ptr<MainWindow> mainWindow;
    QPointer<EditorSettingsView> settings;
    QPointer<EditorAboutView> about;
};

} // namespace morvane
