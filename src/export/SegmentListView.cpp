/*
 * Turns input on the fragment rows into editor commands and keeps the widget exactly as tall as
 * its rows. Mouse, keyboard, drops, the context menu and assistive tools end in the same row
 * commands, which look up the fragment by row in the list model and call the editor with its id.
 * The editor's notifications refresh the list model, whose signals lay the rows out again. Hit
 * testing goes through the delegate, so clicks use the geometry that painting uses. Rows must be
 * valid when a command runs, because the commands do not check bounds themselves.
 */
#include "export/SegmentListView.h"

#include "controls/AccessibleListRows.h"
#include "document/ClipSegment.h"
#include "editor/EditorViewModel.h"
#include "export/SegmentListModel.h"
#include "export/SegmentNameField.h"
#include "platform/Uuid.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QResizeEvent>

#include <algorithm>

namespace morvane {

namespace {

const QString renameAction = QStringLiteral("Переименовать");
const QString audioOnlyAction = QStringLiteral("Только звук");
const QString removeAction = QStringLiteral("Удалить");
const QString upAction = QStringLiteral("Выше");
const QString downAction = QStringLiteral("Ниже");

// One fragment's row as assistive tools see it: selected while the fragment is, its press
// selects it and its other actions are the row's parts and its context menu.
class SegmentRowAccessible : public AccessibleListRow {
public:
    SegmentRowAccessible(SegmentListView* list, int row) : AccessibleListRow(list, row) {}

    // The description carries the audio-only state, since the row's name alone would not tell it;
    // an ordinary fragment gets an empty description.
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Description && isValid())
            return segments()->rows().segment(row).audioOnly ? audioOnlyAction : QString();
        return AccessibleListRow::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State state = AccessibleListRow::state();
        state.selectable = true;
        state.selected = isValid() && segments()->isSelectedRow(row);
        return state;
    }
    // Built afresh from the current state, so the list differs by row. With three rows and
    // changeable sound, the first row offers press, rename, audio only, remove and down, but not
    // up.
    QStringList actionNames() const override {
        if (!isValid() || state().disabled)
            return {};
        QStringList names{pressAction(), renameAction};
        if (segments()->canChangeAudioOnly(row))
            names << audioOnlyAction;
        names << removeAction;
        if (segments()->canMoveUp(row))
            names << upAction;
        if (segments()->canMoveDown(row))
            names << downAction;
        return names;
    }
    // An action is looked up in the current names first, so a request that no longer applies is
    // dropped. This also protects moveUp() and moveDown(), which have no bounds check of their
    // own.
    void doAction(const QString& action) override {
        if (!actionNames().contains(action))
            return;
        SegmentListView* list = segments();
        if (action == pressAction())
            list->selectRow(row);
        else if (action == renameAction)
            list->renameRow(row);
        else if (action == audioOnlyAction)
            list->switchAudioOnly(row);
        else if (action == removeAction)
            list->removeRow(row);
        else if (action == upAction)
            list->moveUp(row);
        else if (action == downAction)
            list->moveDown(row);
    }
    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == pressAction())
            return {QStringLiteral("Space")};
        if (action == renameAction)
            return {QStringLiteral("F2")};
        return {};
    }

private:
    // The cast holds because these rows are created only by the factory below, with a
    // SegmentListView.
    SegmentListView* segments() const { return static_cast<SegmentListView*>(view.data()); }
};

// Qt asks installed factories by class name; a null result for other keys lets it go on to other
// factories. The matching key is what makes the cast of the object valid.
QAccessibleInterface* segmentListAccessible(const QString& key, QObject* object) {
    if (key != QLatin1String("morvane::SegmentListView"))
        return nullptr;
    return new AccessibleListRows(
        static_cast<SegmentListView*>(object), [](QAbstractItemView* list, int row) {
            return new SegmentRowAccessible(static_cast<SegmentListView*>(list), row);
        });
}

} // namespace

SegmentListView::SegmentListView(EditorViewModel& model, QWidget* parent)
    : QListView(parent), model(model), list(new SegmentListModel(model, this)),
      rowDelegate(new SegmentRowDelegate(this)) {
    // A function-local static installs the factory once per process, however many lists are
    // created.
    static const bool accessible = [] {
        QAccessible::installFactory(segmentListAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    setObjectName(QStringLiteral("segmentList"));
    setAccessibleName(QStringLiteral("Фрагменты"));
    setModel(list);
    setItemDelegate(rowDelegate);
    // The selected fragment lives in the editor, not in a Qt selection model; the view's current
    // index serves only as the keyboard position.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab reaches the list; the arrow keys move between rows, Space or Return selects the row's
    // fragment and F2 renames it.
    setFocusPolicy(Qt::TabFocus);
    setFrameShape(QFrame::NoFrame);
    // The widget is as tall as its contents, so it has nothing to scroll itself.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setMouseTracking(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // The column decides the width (rows fill it); the rows decide the height.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Starts at no height; updateGeometries() sets the real one after a layout.
    setFixedHeight(0);
    // These topics cover what rows are built from: the fragments, the selected one and the busy
    // state.
    model.subscribe({Topic::document, Topic::selection, Topic::jobs}, list,
                    [list = this->list] { list->refresh(); });
    // The rows are laid out as soon as they change, also while the page is hidden, so that the
    // list's height is right before it is shown.
    const auto layOut = [this] { executeDelayedItemsLayout(); };
    // Connected after setModel(), so the base class has handled the same signal first and its
    // pending layout can be run at once.
    connect(list, &QAbstractItemModel::modelReset, this, layOut);
    connect(list, &QAbstractItemModel::layoutChanged, this, layOut);
}

QRect SegmentListView::partRect(int row, SegmentRowDelegate::Part part) {
    return rowDelegate->partRect(part, visualRect(list->index(row)), list->shape(row));
}

// indexWidget() also returns an open item editor, so the cast gives null for a row that is not
// being renamed.
SegmentNameField* SegmentListView::nameField(int row) const {
    return qobject_cast<SegmentNameField*>(indexWidget(list->index(row)));
}

// The row is checked before segment(row) is read; a drop below the last row arrives as -1 and is
// refused. The text must parse as an id and also belong to a row here, so a foreign id changes
// nothing.
bool SegmentListView::handleDrop(const QMimeData& data, int row) {
    if (model.isBusy() || !data.hasText() || row < 0 || row >= list->rowCount())
        return false;
    const std::optional<QUuid> dropped = Uuid::parse(data.text().trimmed());
    if (!dropped || list->row(*dropped) < 0)
        return false;
    model.moveSegmentOnto(*dropped, list->segment(row).id);
    return true;
}

bool SegmentListView::canMoveUp(int row) const {
    return row > 0 && !model.isBusy();
}

// With three rows, row 1 passes (2 < 3) and row 2 does not (3 < 3 is false).
bool SegmentListView::canMoveDown(int row) const {
    return row + 1 < list->rowCount() && !model.isBusy();
}

// Callers ask canMoveUp() first: row 0 would pass -1 as the target.
void SegmentListView::moveUp(int row) {
    model.moveSegment(list->segment(row).id, row - 1);
}

void SegmentListView::moveDown(int row) {
    model.moveSegment(list->segment(row).id, row + 1);
}

bool SegmentListView::isSelectedRow(int row) const {
    return model.selectedSegmentID.get() == list->segment(row).id;
}

// Adds the busy check to the delegate's rule, which the checkbox is also painted by.
bool SegmentListView::canChangeAudioOnly(int row) const {
    return !model.isBusy() && SegmentRowDelegate::canChangeAudioOnly(model, list->segment(row));
}

void SegmentListView::selectRow(int row) {
    if (!model.isBusy())
        model.selectSegment(list->segment(row).id);
}

// edit() opens the delegate's name field even though edit triggers are off, since those only limit
// what the view starts by itself. No field exists if opening failed, hence the null check.
void SegmentListView::renameRow(int row) {
    if (model.isBusy())
        return;
    edit(list->index(row));
    if (SegmentNameField* field = nameField(row))
        field->setFocus(Qt::OtherFocusReason);
}

void SegmentListView::switchAudioOnly(int row) {
    const ClipSegment& segment = list->segment(row);
    if (canChangeAudioOnly(row))
        model.setSegmentAudioOnly(segment.id, !segment.audioOnly);
}

void SegmentListView::removeRow(int row) {
    if (!model.isBusy())
        model.removeSegment(list->segment(row).id);
}

// The handled keys return without the base class, which would otherwise apply its own activation
// and editing to them. The row is -1 until there is a current index, and then these keys do
// nothing.
void SegmentListView::keyPressEvent(QKeyEvent* event) {
    const int row = currentIndex().isValid() ? currentIndex().row() : -1;
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (row >= 0)
            selectRow(row);
        return;
    case Qt::Key_F2:
        if (row >= 0)
            renameRow(row);
        return;
    default:
        QListView::keyPressEvent(event);
    }
}

// Gives the keyboard a starting row on first focus; an existing current row is kept when focus
// returns.
void SegmentListView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    if (!currentIndex().isValid() && list->rowCount() > 0)
        setCurrentIndex(list->index(0));
}

// Setting the height resizes the widget and leads back here, so the comparison is what ends the
// cycle once the height matches.
void SegmentListView::updateGeometries() {
    QListView::updateGeometries();
    const int height = std::max(contentsSize().height(), 0);
    if (height != this->height())
        setFixedHeight(height);
}

void SegmentListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Rows wrap their readiness text to the width: a new width lays them out again.
    if (event->size().width() != event->oldSize().width())
        doItemsLayout();
}

SegmentRowDelegate::Part SegmentListView::partAt(const QPoint& point, int row) {
    if (row < 0)
        return SegmentRowDelegate::Part::none;
    return rowDelegate->partAt(point, visualRect(list->index(row)), list->shape(row));
}

// The payload is the id as text, the form handleDrop() parses. Nothing moves here: the drop
// handler changes the order, so the result of exec() is not needed. exec() returns only when the
// drag is over.
void SegmentListView::startDrag(int row) {
    auto* drag = new QDrag(this);
    auto* payload = new QMimeData;
    payload->setText(Uuid::text(list->segment(row).id));
    drag->setMimeData(payload);
    drag->exec(Qt::MoveAction);
}

// The base class is not called, so a click does not move the current index. The stored press is
// cleared first; a right click, a busy editor or a drag from the handle therefore leaves nothing
// for the release to act on.
void SegmentListView::mousePressEvent(QMouseEvent* event) {
    pressed = SegmentRowDelegate::Part::none;
    pressedRow = -1;
    if (event->button() != Qt::LeftButton || model.isBusy())
        return;
    const int row = indexAt(event->position().toPoint()).row();
    const SegmentRowDelegate::Part part = partAt(event->position().toPoint(), row);
    if (part == SegmentRowDelegate::Part::handle) {
        startDrag(row);
        return;
    }
    pressed = part;
    pressedRow = row;
}

// Empty so that the base class does not start selections or drags of its own; dragging begins in
// mousePressEvent().
void SegmentListView::mouseMoveEvent(QMouseEvent*) {}

// Qt sends the second press of a fast pair as a double click. Treating it as a press lets the
// second release count as a click too.
void SegmentListView::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

// The press is taken and cleared before anything can return, so one press acts once at most.
// Releasing on another row or part cancels the click.
void SegmentListView::mouseReleaseEvent(QMouseEvent* event) {
    const SegmentRowDelegate::Part part = pressed;
    const int row = pressedRow;
    pressed = SegmentRowDelegate::Part::none;
    pressedRow = -1;
    if (event->button() != Qt::LeftButton || model.isBusy() || row < 0 ||
        indexAt(event->position().toPoint()).row() != row ||
        partAt(event->position().toPoint(), row) != part)
        return;
    switch (part) {
    case SegmentRowDelegate::Part::play:
        selectRow(row);
        break;
    case SegmentRowDelegate::Part::name:
    case SegmentRowDelegate::Part::pencil:
        renameRow(row);
        break;
    case SegmentRowDelegate::Part::audioOnly:
        switchAudioOnly(row);
        break;
    case SegmentRowDelegate::Part::remove:
        removeRow(row);
        break;
    case SegmentRowDelegate::Part::handle:
    case SegmentRowDelegate::Part::none:
        break;
    }
}

// Any text is let in here; whether it is a known id is decided only at the drop.
void SegmentListView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        event->ignore();
}

void SegmentListView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasText() && indexAt(event->position().toPoint()).isValid())
        event->acceptProposedAction();
    else
        event->ignore();
}

void SegmentListView::dropEvent(QDropEvent* event) {
    if (handleDrop(*event->mimeData(), indexAt(event->position().toPoint()).row()))
        event->acceptProposedAction();
    else
        event->ignore();
}

// While the editor is busy the menu still opens, with both entries disabled. The menu lives on the
// stack, which works because exec() blocks until it closes.
void SegmentListView::contextMenuEvent(QContextMenuEvent* event) {
    const int row = indexAt(event->pos()).row();
    if (row < 0)
        return;
    QMenu menu(this);
    QAction* up = menu.addAction(QStringLiteral("Выше"), this, [this, row] { moveUp(row); });
    up->setEnabled(canMoveUp(row));
    QAction* down = menu.addAction(QStringLiteral("Ниже"), this, [this, row] { moveDown(row); });
    down->setEnabled(canMoveDown(row));
    menu.exec(event->globalPos());
}

} // namespace morvane
