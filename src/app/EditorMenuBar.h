#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;

namespace morvane {

class EditorViewModel;
class UpdateMenuModel;
struct EditorCommands;

// The editor window's menus: every item calls one editor or update command, or shows one
// alert; titles and enabled states follow the model and the update channel, and the recent
// files are read again each time their submenu opens. Items of commands that no feature offers
// yet are left out. Every action is named by its object name for tools and tests.
class EditorMenuBar : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> showAbout;
        std::function<void()> showSettings;
        std::function<void()> quit;
    };

    EditorMenuBar(QMenuBar& bar, EditorViewModel& model, std::shared_ptr<EditorCommands> commands,
                  Actions actions, QObject* parent = nullptr);

    // The update channel's items appear once it is given.
    void setUpdates(UpdateMenuModel* updates);

    // Recomputes every title and enabled state.
    void refresh();
    // Rebuilds the recent-files submenu from the recent documents that still exist.
    void rebuildRecentFiles();
    // The help alert's message.
    static QString helpMessage();

    QAction* action(const QString& name) const;
    QMenu* recentFilesMenu() const { return recentMenu; }

private:
    struct Item {
        QAction* action;
        std::function<bool()> enabled;
    };
    QAction* add(QMenu* menu, const QString& name, const QString& title, const QKeySequence& key,
                 std::function<void()> run, std::function<bool()> enabled);

    QMenuBar& bar;
    EditorViewModel& model;
    std::shared_ptr<EditorCommands> commands;
    std::vector<Item> items;
    QMenu* recentMenu;
    QMenu* helpMenu;
    QAction* fullScreen = nullptr;
    QAction* checkUpdates = nullptr;
    QAction* automaticUpdates = nullptr;
    QPointer<UpdateMenuModel> updates;
};

} // namespace morvane
