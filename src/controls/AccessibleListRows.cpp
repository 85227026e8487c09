/*
 * Presents an item view to assistive tools as a list with one child object per row. A row object
 * holds only the view and a row number, and looks its index up in the model at each query, so its
 * text, state and place follow the model. The list keeps the registered id of each row it has
 * handed out. When the model's rows change it drops them all, since an old number could then stand
 * for another item.
 */
#include "controls/AccessibleListRows.h"

#include <QWidget>
#include <QWindow>

namespace morvane {

AccessibleListRow::AccessibleListRow(QAbstractItemView* view, int row) : view(view), row(row) {}

// The guarded view pointer turns null when the view is destroyed. That case, a view without a
// model and a row past the end all give an invalid index, which the other queries test through
// isValid().
QModelIndex AccessibleListRow::index() const {
    return view && view->model() ? view->model()->index(row, 0, view->rootIndex()) : QModelIndex();
}

bool AccessibleListRow::isValid() const {
    return index().isValid();
}

QWindow* AccessibleListRow::window() const {
    return view ? view->window()->windowHandle() : nullptr;
}

QAccessibleInterface* AccessibleListRow::parent() const {
    return view ? QAccessible::queryAccessibleInterface(view.data()) : nullptr;
}

QString AccessibleListRow::text(QAccessible::Text kind) const {
    if (kind != QAccessible::Name || !isValid())
        return {};
    const QString accessible = index().data(Qt::AccessibleTextRole).toString();
    return accessible.isEmpty() ? index().data(Qt::DisplayRole).toString() : accessible;
}

QRect AccessibleListRow::rect() const {
    if (!isValid())
        return {};
    // visualRect() counts from the viewport, not from the view's frame, so the viewport must do
    // the mapping to the screen.
    const QRect local = view->visualRect(index());
    return QRect(view->viewport()->mapToGlobal(local.topLeft()), local.size());
}

QAccessible::State AccessibleListRow::state() const {
    QAccessible::State state;
    state.invisible = !view || !view->isVisible();
    state.disabled = !isValid() || !(view->model()->flags(index()) & Qt::ItemIsEnabled);
    state.focusable = true;
    state.focused = isValid() && view->hasFocus() && view->currentIndex() == index();
    return state;
}

void* AccessibleListRow::interface_cast(QAccessible::InterfaceType type) {
    // The cast moves the pointer to the second base class; a bare `this` passed as void* would
    // point at the wrong base.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
}

AccessibleListRows::AccessibleListRows(
    QAbstractItemView* view, std::function<AccessibleListRow*(QAbstractItemView*, int)> makeRow)
    : QAccessibleWidget(view, QAccessible::List), makeRow(std::move(makeRow)) {
    // Only the model present now is watched, so the view needs its model before this object is
    // made.
    if (QAbstractItemModel* rows = view->model()) {
        QObject::connect(rows, &QAbstractItemModel::modelReset, view, [this] { release(); });
        QObject::connect(rows, &QAbstractItemModel::rowsRemoved, view, [this] { release(); });
        QObject::connect(rows, &QAbstractItemModel::rowsInserted, view, [this] { release(); });
        QObject::connect(rows, &QAbstractItemModel::layoutChanged, view, [this] { release(); });
    }
}

AccessibleListRows::~AccessibleListRows() {
    release();
}

int AccessibleListRows::childCount() const {
    return list()->model() ? list()->model()->rowCount(list()->rootIndex()) : 0;
}

QAccessibleInterface* AccessibleListRows::child(int index) const {
    if (index < 0 || index >= childCount())
        return nullptr;
    const auto found = made.find(index);
    if (found != made.end())
        return QAccessible::accessibleInterface(found->second);
    AccessibleListRow* row = makeRow(list(), index);
    made[index] = QAccessible::registerAccessibleInterface(row);
    return row;
}

int AccessibleListRows::indexOfChild(const QAccessibleInterface* child) const {
    // Only rows already handed out can match; a row never requested has no object to compare.
    for (const auto& [index, id] : made)
        if (QAccessible::accessibleInterface(id) == child)
            return index;
    return -1;
}

QAccessibleInterface* AccessibleListRows::childAt(int x, int y) const {
    const QModelIndex hit = list()->indexAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
    return hit.isValid() ? child(hit.row()) : nullptr;
}

QAccessibleInterface* AccessibleListRows::focusChild() const {
    return list()->hasFocus() && list()->currentIndex().isValid()
               ? child(list()->currentIndex().row())
               : nullptr;
}

void AccessibleListRows::release() {
    for (const auto& [index, id] : made)
        QAccessible::deleteAccessibleInterface(id);
    made.clear();
}

} // namespace morvane
