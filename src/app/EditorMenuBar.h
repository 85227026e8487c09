#pragma once

#include <QObject>
#include <QPointer>
#include <QStringView>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;

namespace morvane {

class EditorCommandRegistry;
class EditorViewModel;
class UpdateMenuModel;

// The editor window's menus: every item runs one registered editor command (its id is the item's
// object name; title, shortcuts and enabled rule come from the registry), an update command or a
// window action, or shows one alert. The constructor lays the menus out by command id; items of
// commands that no feature registered are left out. Enabled states and titles follow the model
// and the update channel, and the recent files are read again each time their submenu opens.
class EditorMenuBar : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> showAbout;
        std::function<void()> showSettings;
        std::function<void()> quit;
    };

    EditorMenuBar(QMenuBar& bar, EditorViewModel& model, Actions actions,
                  QObject* parent = nullptr);

    // The update channel's items appear once it is given.
    void setUpdates(UpdateMenuModel* updates);

    // Recomputes every title and enabled state.
    void refresh();
    // Rebuilds the recent-files submenu from the recent documents that still exist.
    void rebuildRecentFiles();
    // The help alert's message, with the shortcut help of the registered commands.
    static QString helpMessage(const EditorCommandRegistry& commands);

    QAction* action(const QString& name) const;
    QMenu* recentFilesMenu() const { return recentMenu; }

private:
    struct Item {
        QAction* action;
        std::function<bool()> enabled;
    };
    // Adds the items of the registered commands among `ids`, in that order.
    std::vector<QAction*> addCommands(QMenu* menu, const std::vector<QStringView>& ids);
    QAction* add(QMenu* menu, const QString& name, const QString& title, const QKeySequence& key,
                 std::function<void()> run, std::function<bool()> enabled);

    QMenuBar& bar;
    EditorViewModel& model;
    EditorCommandRegistry& commands;
    std::vector<Item> items;
    QMenu* recentMenu;
    QMenu* helpMenu;
    QAction* fullScreen = nullptr;
    QAction* checkUpdates = nullptr;
    QAction* automaticUpdates = nullptr;
    QPointer<UpdateMenuModel> updates;
};

} // namespace morvane
