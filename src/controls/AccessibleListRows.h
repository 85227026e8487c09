#pragma once

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QPointer>

#include <functional>
#include <map>

namespace morvane {

// One row of a list view whose rows its delegate draws, as assistive tools see it: an item named
// by the row's accessible text (its display text when it has none), where the view shows it,
// disabled when the model's flags leave it so. A subclass gives the actions, which Qt's own
// rows lack: they only select in the view's selection model, which such lists do not use.
class AccessibleListRow : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    AccessibleListRow(QAbstractItemView* view, int row);

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QVector<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation) const override {
        return {};
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text kind) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

protected:
    QModelIndex index() const;

    QPointer<QAbstractItemView> view;
    int row;
};

// The list view with one child per row of its model, each made by `makeRow` on first request
// and registered with the accessibility cache, which owns it; a change of the model's rows lets
// them go.
class AccessibleListRows : public QAccessibleWidget {
public:
    AccessibleListRows(QAbstractItemView* view,
                       std::function<AccessibleListRow*(QAbstractItemView*, int)> makeRow);
    ~AccessibleListRows() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

private:
    void release();
    QAbstractItemView* list() const { return static_cast<QAbstractItemView*>(widget()); }

    std::function<AccessibleListRow*(QAbstractItemView*, int)> makeRow;
    mutable std::map<int, QAccessible::Id> made;
};

} // namespace morvane
