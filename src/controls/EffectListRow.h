#pragma once

#include <QFrame>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;

namespace morvane {

// One row of an inspector's list of effects (texts, counters, blur regions): a button that
// selects the effect, showing its symbol, its title cut at the tail to the row's width and a
// pause mark while it is switched off; an optional rename button; a remove button; and a context
// menu that switches the effect off and on (and renames it). The children are named after the
// list: `prefix` + ".row", ".select", ".paused", ".rename", ".remove", ".toggle" and
// ".renameAction"; the select button's labels are "icon" and "title" (whose property
// "fullTitle" holds the whole title).
class EffectListRow : public QFrame {
public:
    struct Actions {
        std::function<void()> select;
        std::function<void()> remove;
        std::function<void()> toggle;
        // A rename button and menu entry only when set.
        std::function<void()> rename;
    };

    // What the row shows; accessible names are given whole, since each list words them its own
    // way.
    struct Look {
        QString title;
        QString symbol;
        bool selected = false;
        bool enabled = true;
        QString selectName;
        QString renameName;
        QString removeName;

        bool operator==(const Look&) const = default;
    };

    EffectListRow(const QString& prefix, Actions actions, QWidget* parent);

    // Style sheets and icons are costly to set again: nothing changes when the look is the one
    // shown.
    void present(const Look& look);
    const Look& shown() const { return current; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void elide();

    QString prefix;
    Actions actions;
    Look current;
    bool drawn = false;
    QPushButton* choose = nullptr;
    QLabel* symbol = nullptr;
    QLabel* title = nullptr;
};

} // namespace morvane
