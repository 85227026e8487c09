/*
 * Wires the application together: the constructor sets the look, gives the editor its dialogs and
 * sends the closing of the last window to the delegate's quit check. The editor window is made
 * lazily by window(), and the dialog factories receive a callback to it instead of a pointer, so
 * they can be installed before it exists. The launch order matters: the delegate installs its
 * hooks, the first file starts opening, the window appears, and only then does the delegate get
 * the model.
 */
#include "app/MorvaneApp.h"

#include "app/EditorAboutView.h"
#include "app/EditorSettingsView.h"
#include "app/MainWindow.h"
#include "app/MorvaneAppDelegate.h"
#include "app/SingleInstance.h"
#include "app/UpdateMenuModel.h"
#include "app/VideoMergePanelDialogs.h"
#include "app/WidgetDialogs.h"
#include "editor/EditorViewModel.h"
#include "export/ExportPanelDialogs.h"
#include "export/editing/ExportEditing.h"
#include "merge/editing/VideoMergeEditing.h"
#include "tools/ByteNamedFile.h"

#include "controls/AccessibleApplication.h"
#include "controls/EditorTheme.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QPalette>
#include <QScreen>
#include <QStyle>

namespace morvane {

namespace {

// The size is settled first, because the position depends on it. With an available area of 1920 by
// 1040 at (0, 0) and a frame of 400 by 300, the top left corner lands at (760, 370).
void centre(QWidget& window) {
    window.adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
}

// The dark look of every window: the theme's colours in the platform-neutral style.
void applyDarkAppearance() {
    QApplication::setStyle(QStringLiteral("Fusion"));
    QPalette palette;
    const QColor background = EditorTheme::background();
    const QColor surface = EditorTheme::surface();
    const QColor raised = EditorTheme::raised();
    const QColor text(235, 235, 240);
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, surface);
    palette.setColor(QPalette::AlternateBase, raised);
    palette.setColor(QPalette::ToolTipBase, raised);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, raised);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, EditorTheme::accent());
    palette.setColor(QPalette::HighlightedText, background);
    palette.setColor(QPalette::Link, EditorTheme::accent());
    palette.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 90));
    // The bevel shades of a dark surface; the style draws disabled text "etched" with the light
    // shade under it, which must not outshine enabled text.
    palette.setColor(QPalette::Light, raised.lighter(130));
    palette.setColor(QPalette::Midlight, raised.lighter(115));
    palette.setColor(QPalette::Mid, surface);
    palette.setColor(QPalette::Dark, background.darker(130));
    palette.setColor(QPalette::Shadow, Qt::black);
    // Setting a role without a group writes it for all groups, so the disabled entries must come
    // after the general ones. A transparent light shade makes the etched copy vanish, and disabled
    // text becomes white at 80 of 255, about 31% opaque.
    palette.setColor(QPalette::Disabled, QPalette::Light, Qt::transparent);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(255, 255, 255, 80));
    QApplication::setPalette(palette);
}

void bringForward(QWidget& window) {
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace

// Members are initialised in declaration order, so the editor is already in place when the
// delegate takes its command registry. The parameter has been moved from by then, which is why the
// code below uses the member.
MorvaneApp::MorvaneApp(std::unique_ptr<EditorViewModel> model, UpdateMenuModel* updates,
                       QObject* parent)
    : QObject(parent), editor(std::move(model)), updates(updates),
      appDelegate(new MorvaneAppDelegate(editor->commands(), this)) {
    QApplication::setApplicationVersion(QStringLiteral(MORVANE_VERSION));
    // An icon set before this point is kept.
    if (QApplication::windowIcon().isNull())
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/morvane.svg")));
    applyDarkAppearance();
    AccessibleApplication::install();
    editor->dialogs = WidgetDialogs::make([this] { return static_cast<QWidget*>(&window()); },
                                          [this]() -> std::optional<QString> {
                                              // The project's path wins over the source video's.
                                              // With a project in /work/a and a video in /media/b,
                                              // the folder is /work/a; with neither, there is no
                                              // folder to offer.
                                              const std::optional<QString> document =
                                                  editor->projectURL->has_value()
                                                      ? editor->projectURL.get()
                                                      : editor->sourceURL.get();
                                              if (!document)
                                                  return std::nullopt;
                                              return QFileInfo(*document).absolutePath();
                                          });
    editor->exporting().exportPanels =
        ExportPanelDialogs::make([this] { return static_cast<QWidget*>(&window()); });
    editor->componentRegistry().get<VideoMergeEditing>().videoMerge.dialogs =
        VideoMergePanelDialogs::make([this] { return static_cast<QWidget*>(&window()); });
    appDelegate->editorWindow = [this] { return static_cast<QWidget*>(&window()); };

    // Closing the last window quits through the same quit check as the menu.
    QApplication::setQuitOnLastWindowClosed(false);
    connect(qApp, &QGuiApplication::lastWindowClosed, appDelegate,
            &MorvaneAppDelegate::requestQuit);
}

// The settings and About windows have no parent, and a QPointer does not own its target, so they
// are deleted by hand. This happens while the editor still exists, since the settings window was
// given its command registry. Deleting a null pointer does nothing, so windows that were not
// opened need no check.
MorvaneApp::~MorvaneApp() {
    delete settings;
    delete about;
    mainWindow.reset();
}

MainWindow& MorvaneApp::window() {
    if (!mainWindow) {
        EditorMenuBar::Actions actions{
            .showAbout = [this] { showAbout(); },
            .showSettings = [this] { showSettings(); },
            .quit = [this] { appDelegate->requestQuit(); },
        };
        // The pointer is assigned only after the constructor returns, so nothing that runs during
        // construction may call window(): it would start a second one.
        mainWindow = std::make_unique<MainWindow>(*editor, std::move(actions));
        if (updates)
            mainWindow->menus().setUpdates(updates);
    }
    return *mainWindow;
}

void MorvaneApp::launch(const QStringList& files, SingleInstance* instance) {
    appDelegate->applicationDidFinishLaunching();
    // The file starts opening before the window is made: its probe and the engine's reading of
    // it run while the window is built.
    if (!files.isEmpty())
        editor->openVideo(files.constFirst());
    if (instance)
        connect(instance, &SingleInstance::openRequested, this,
                [this](const QList<QByteArray>& paths) {
                    // An empty hand-over still brings the window forward, since the delegate
                    // ignores an empty list.
                    bringForward(window());
                    QStringList files;
                    for (const QByteArray& each : paths)
                        files.append(ByteNamedFile::commandLineFile(each));
                    appDelegate->open(files);
                });
    window().show();
    // Files handed to the delegate before this call wait as pending and are opened by it. The
    // pointer used on the next line is set, because window() has just run.
    appDelegate->attach(editor.get(), updates);
    mainWindow->activateWindow();
}

void MorvaneApp::showSettings() {
    if (!settings)
        settings = new EditorSettingsView(editor->commands());
    bringForward(*settings);
}

void MorvaneApp::showAbout() {
    // Centring happens only when the window is made, so one that is shown again stays where the
    // user moved it.
    if (!about) {
        about = new EditorAboutView;
        centre(*about);
    }
    bringForward(*about);
}

} // namespace morvane
