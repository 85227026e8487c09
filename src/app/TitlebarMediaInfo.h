#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QMenu;
class QToolButton;

namespace morvane {

class EditorViewModel;

// The centre of the window's toolbar: what is open (a symbol, the file name, one line of
// probed facts), a menu of actions on the source file, and a badge while the compatible proxy
// plays instead of the file itself.
class TitlebarMediaInfo : public QWidget {
    Q_OBJECT
public:
    TitlebarMediaInfo(EditorViewModel& model, QWidget* parent = nullptr);

    void refresh();

    // The name: the source's file name, or "Тромбалка".
    static QString name(const EditorViewModel& model);
    // "1920 × 1080 · 30 fps · h264 / aac · 12,3 МБ"; empty without facts.
    static QString factsLine(const EditorViewModel& model);
    // The name, and the facts line under it when there are facts.
    static QString help(const EditorViewModel& model);

    QMenu* actionsMenu() const { return menu; }

private:
    EditorViewModel& model;
    QLabel* symbol;
    QLabel* nameLabel;
    QLabel* facts;
    QToolButton* actions;
    QMenu* menu;
    QAction* reveal;
    QAction* preparePreview;
    QAction* reanalyze;
    QAction* close;
    QLabel* proxyBadge;
};

} // namespace morvane
