/*
 * Builds the sidebar section that adds, lists and edits stopwatches, countdowns and counters, and
 * keeps it in step with the document. The widgets are made once in the constructor; model
 * notifications then run refresh, which copies the current state into them. Edits travel the other
 * way through write, which changes a copy of the stored overlay and hands it to `dynamics`.
 * refreshSelected records the id and edges on display, and the controls' callbacks act on those.
 * Menu choices call finishEntry first, so a half-typed number is committed before the new change
 * is made.
 */
#include "dynamic/views/VideoDynamicInspector.h"

#include "controls/EditorDivider.h"
#include "controls/EditorTheme.h"
#include "controls/EffectListRow.h"
#include "controls/ExportViewStyle.h"
#include "controls/InspectorRows.h"
#include "controls/MenuButton.h"
#include "controls/MenuRowButton.h"
#include "controls/ScrubbableTimeField.h"
#include "controls/StyleEditor.h"
#include "controls/SymbolIcons.h"
#include "controls/TimeIntervalFields.h"
#include "dynamic/editing/VideoDynamicEditing.h"
#include "dynamic/views/VideoDynamicInteraction.h"
#include "dynamic/views/VideoDynamicNumberField.h"
#include "dynamic/views/VideoDynamicValueReadout.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace morvane {

namespace {

QIcon symbolIcon(const QString& symbol, const QWidget* widget) {
    return QIcon(SymbolIcons::pixmap(symbol, QSizeF(12, 12), EditorTheme::primary(),
                                     widget->devicePixelRatioF()));
}

// Sets the value text of a menu row and puts the check mark at the chosen item.
void showChoice(QToolButton& button, const QString& value, const QVariant& chosen) {
    // The property remembers the choice already drawn, so repeated refreshes cost nothing. It is
    // unset at first, which lets the first call fill the row. Only `chosen` is compared, so
    // `value` must depend on it alone. The button needs a menu and a child label named "value", as
    // both are used without a check.
    if (button.property("current") == chosen)
        return;
    button.setProperty("current", chosen);
    button.findChild<QLabel*>(QStringLiteral("value"))->setText(value);
    for (QAction* action : button.menu()->actions()) {
        action->setCheckable(true);
        // An item is matched by its data, so each action in such a menu must carry the same kind
        // of value that callers pass as `chosen`: here the kind or the number of decimals as an
        // int.
        action->setChecked(action->data() == chosen);
    }
}

} // namespace

VideoDynamicInspector::VideoDynamicInspector(EditorViewModel& editor,
                                             VideoDynamicEditing& component, QWidget* parent)
    : QWidget(parent), model(editor), dynamics(component) {
    setObjectName(QStringLiteral("videoDynamicInspector"));
    // The sidebar's width holds: long titles are cut and notes wrap inside it.
    setMinimumWidth(1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(ExportViewStyle::sectionTitle(QStringLiteral("СЕКУНДОМЕР И СЧЁТЧИК"),
                                                    QStringLiteral("stopwatch"), this));

    editingBlock = new QWidget(this);
    editingBlock->setObjectName(QStringLiteral("videoDynamic.editing"));
    editingBlock->setMinimumWidth(1);
    auto* block = new QVBoxLayout(editingBlock);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(12);

    add = new MenuButton(editingBlock);
    add->setObjectName(QStringLiteral("videoDynamic.add"));
    add->setText(QStringLiteral("Добавить"));
    add->setAccessibleName(QStringLiteral("Добавить секундомер или счётчик"));
    add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    add->setIcon(symbolIcon(QStringLiteral("plus"), this));
    auto* addMenu = new QMenu(add);
    addMenu->setObjectName(QStringLiteral("videoDynamic.addMenu"));
    // Each action captures its kind by value, since the loop variable is gone by the time the menu
    // is used.
    for (const VideoDynamicKind each : allVideoDynamicKinds) {
        QAction* action = addMenu->addAction(symbolIcon(icon(each), this), title(each));
        action->setData(int(each));
        action->setIconVisibleInMenu(true);
        connect(action, &QAction::triggered, this, [this, each] {
            finishEntry();
            dynamics.addVideoDynamic(each);
        });
    }
    add->setMenu(addMenu);
    block->addWidget(add, 0, Qt::AlignLeft);

    rowsHost = new QWidget(editingBlock);
    rowsHost->setObjectName(QStringLiteral("videoDynamic.rows"));
    rowsColumn = new QVBoxLayout(rowsHost);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(4);
    block->addWidget(rowsHost);

    hint = ExportViewStyle::note(
        QStringLiteral("Добавьте секундомер, обратный отсчёт или число от A до B. По умолчанию "
                       "блок длится пять секунд; его края и положение можно менять на таймлайне."),
        11, editingBlock);
    hint->setObjectName(QStringLiteral("videoDynamic.hint"));
    block->addWidget(hint);

    // Needs `editingBlock` as the parent, and has to run before the first refresh, which writes
    // into the widgets made there.
    buildSelected();
    block->addWidget(selectedBlock);
    column->addWidget(editingBlock);
    column->addStretch(1);

    // A hidden section skips these notifications; showEvent makes up for them with a full refresh.
    model.subscribe({Topic::document, Topic::selection, Topic::jobs}, this, [this] {
        if (isVisible())
            refresh();
    });
    // The readout follows the playhead.
    model.subscribe({Topic::transport}, this, [this] {
        if (isVisible())
            refreshReadout();
    });
    // Called directly, without the visibility test, so the section is filled before it is first
    // shown.
    refresh();
}

VideoDynamicInspector::~VideoDynamicInspector() {
    // The focus leaves a number field while the page is still whole, so that its end of typing
    // runs here and not while the children are destroyed.
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        focus->clearFocus();
}

// Any count other than 0 or 1 reads as hundredths, so 3 gets the same title as 2. refreshSelected
// puts the check mark by the same rule.
QString VideoDynamicInspector::precisionTitle(int decimals) {
    switch (decimals) {
    case 0:
        return QStringLiteral("Целые");
    case 1:
        return QStringLiteral("Десятые · 0.1");
    default:
        return QStringLiteral("Сотые · 0.01");
    }
}

// A counter has no clock to explain and gets an empty string; refreshSelected hides the label
// then. For the other kinds one set clock edge is enough to choose the text about the kept run,
// ahead of the wording for the kind.
QString VideoDynamicInspector::clockNote(const VideoDynamicOverlay& overlay) {
    if (overlay.kind == VideoDynamicKind::counter)
        return {};
    if (overlay.clockStart || overlay.clockEnd)
        return QStringLiteral("Сохраняется ход исходного элемента до обрезки монтажа.");
    return overlay.kind == VideoDynamicKind::stopwatch
               ? QStringLiteral("Отсчёт начинается с нуля в начале этого блока.")
               : QStringLiteral("Отсчёт идёт от длительности блока к нулю.");
}

// The mirror of clockNote for counters: the text about counting over the whole interval appears
// only when neither clock edge is set.
QString VideoDynamicInspector::swapToolTip(const VideoDynamicOverlay& overlay) {
    if (!overlay.clockStart && !overlay.clockEnd)
        return QStringLiteral("Счёт идёт от A к B за весь интервал. Если A больше B, число "
                              "уменьшается.");
    return QStringLiteral(
        "Сохраняется ход исходного элемента. Если A больше B, число уменьшается.");
}

// ---------------------------------------------------------------------------------------------
// Building

QToolButton* VideoDynamicInspector::menuRow(const QString& title, const QString& name) {
    // The row is a child of `selectedBlock`, so that widget must exist first. The ignored
    // horizontal policy lets the row be narrower than its title asks for. The menu's object name
    // is derived from the row's: "videoDynamic.kind" gives "videoDynamic.kindMenu".
    QToolButton* button = menuRowButton(title, selectedBlock);
    button->setObjectName(name);
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    button->menu()->setObjectName(name + QStringLiteral("Menu"));
    return button;
}

// One set of controls serves whichever overlay is selected. The callbacks capture `this` and read
// `shownID` when they fire, not when they are built, so a change of selection needs no
// reconnecting.
void VideoDynamicInspector::buildSelected() {
    selectedBlock = new QWidget(editingBlock);
    selectedBlock->setObjectName(QStringLiteral("videoDynamic.selected"));
    selectedBlock->setMinimumWidth(1);
    selectedBlock->setFont(ExportViewStyle::font(11));
    auto* column = new QVBoxLayout(selectedBlock);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // Value controls.
    auto* values = new QVBoxLayout;
    values->setSpacing(9);
    kind = menuRow(QStringLiteral("Режим"), QStringLiteral("videoDynamic.kind"));
    for (const VideoDynamicKind each : allVideoDynamicKinds) {
        QAction* action = kind->menu()->addAction(symbolIcon(icon(each), this), title(each));
        action->setData(int(each));
        action->setIconVisibleInMenu(true);
        connect(action, &QAction::triggered, this, [this, each] {
            // Committing first matters because write copies the stored overlay: the copy then
            // already holds the number just typed.
            finishEntry();
            write(shownID, [each](VideoDynamicOverlay& overlay) { overlay.kind = each; });
        });
    }
    values->addWidget(kind);

    readout = new VideoDynamicValueReadout(selectedBlock);
    values->addWidget(readout);

    counter = new QWidget(selectedBlock);
    counter->setObjectName(QStringLiteral("videoDynamic.counter"));
    auto* counterColumn = new QVBoxLayout(counter);
    counterColumn->setContentsMargins(0, 0, 0, 0);
    counterColumn->setSpacing(9);
    // The pointer to member lets one builder serve both ends of the count. The builder captures
    // locals by reference but runs only inside this method; the callbacks that stay behind capture
    // `this` and `field` by value.
    const auto numberField = [&](const QString& label, const QString& name,
                                 double VideoDynamicOverlay::*field) {
        auto* number = new VideoDynamicNumberField(label, counter);
        number->setObjectName(name);
        number->isAdjusting = [this] { return dynamics.isAdjustingVideoDynamic.get(); };
        // Start and end of typing or scrubbing go to editing, so the values that onChange writes
        // in between fall into one adjustment.
        number->onEditingChanged = [this](bool began) { editing(began); };
        number->onChange = [this, field](double value) {
            write(shownID,
                  [field, value](VideoDynamicOverlay& overlay) { overlay.*field = value; });
        };
        counterColumn->addWidget(number);
        return number;
    };
    from = numberField(QStringLiteral("От A"), QStringLiteral("videoDynamic.from"),
                       &VideoDynamicOverlay::fromValue);
    to = numberField(QStringLiteral("До B"), QStringLiteral("videoDynamic.to"),
                     &VideoDynamicOverlay::toValue);
    swap = new QPushButton(QStringLiteral("Поменять A и B"), counter);
    swap->setObjectName(QStringLiteral("videoDynamic.swap"));
    SymbolIcons::setButtonIcon(*swap, QStringLiteral("arrow.up.arrow.down"), QSizeF(12, 12),
                               EditorTheme::primary());
    // A number still being typed takes part in the exchange: with A at 0 and 100 just typed into
    // B, the commit stores 100 and the swap then gives A = 100, B = 0, a falling count.
    connect(swap, &QPushButton::clicked, this, [this] {
        finishEntry();
        write(shownID,
              [](VideoDynamicOverlay& overlay) { std::swap(overlay.fromValue, overlay.toValue); });
    });
    counterColumn->addWidget(swap, 0, Qt::AlignLeft);
    values->addWidget(counter);

    note = ExportViewStyle::note(QString(), 10, selectedBlock);
    note->setObjectName(QStringLiteral("videoDynamic.note"));
    values->addWidget(note);

    precision = menuRow(QStringLiteral("Точность"), QStringLiteral("videoDynamic.precision"));
    precision->setAccessibleName(QStringLiteral("Точность динамического числа"));
    for (const int decimals : {0, 1, 2}) {
        QAction* action = precision->menu()->addAction(precisionTitle(decimals));
        // The data is what showChoice compares with to place the check mark.
        action->setData(decimals);
        connect(action, &QAction::triggered, this, [this, decimals] {
            finishEntry();
            write(shownID,
                  [decimals](VideoDynamicOverlay& overlay) { overlay.decimals = decimals; });
        });
    }
    values->addWidget(precision);
    column->addLayout(values);

    // Style.
    style = new StyleEditor(StyleEditor::Options::dynamicOverlays(), selectedBlock);
    style->setObjectName(QStringLiteral("videoDynamic.style"));
    style->onEditingChanged = [this](bool began) { editing(began); };
    // `change` edits only the style, so it is wrapped in an edit of the whole overlay. It may be
    // captured by reference because write calls it before returning.
    style->onStyleEdit = [this](const std::function<void(VideoTextStyle&)>& change) {
        write(shownID, [&](VideoDynamicOverlay& overlay) { change(overlay.style); });
    };
    style->onWidthChange = [this](double width) {
        write(shownID, [width](VideoDynamicOverlay& overlay) { overlay.width = width; });
    };
    // Lets the style editor commit typing in the inspector's other fields as well, before it makes
    // a change of its own.
    style->onFinishEntry = [this] { finishEntry(); };
    column->addWidget(style);

    // Timing.
    auto* timing = new QVBoxLayout;
    timing->setSpacing(9);
    timing->addWidget(new EditorDivider(selectedBlock));
    // Builds the parts that both edges share; the commit handlers are set afterwards because each
    // edge passes its own value and keeps the other. With 2 to 7 seconds shown, committing 3 as
    // the start requests the range 3 to 7.
    const auto timeField = [&](const QString& label, const QString& name) {
        ScrubbableTimeField::Parameters parameters;
        parameters.label = label;
        parameters.color = EditorTheme::primary();
        auto* field = new ScrubbableTimeField(parameters, selectedBlock);
        field->setObjectName(name);
        field->onEditingChanged = [this](bool began) { editing(began); };
        timing->addWidget(field);
        return field;
    };
    start = timeField(QStringLiteral("Начало"), QStringLiteral("videoDynamic.start"));
    end = timeField(QStringLiteral("Конец"), QStringLiteral("videoDynamic.end"));
    // The other edge is the one last drawn.
    start->onCommit = [this](double t) { dynamics.setVideoDynamicRange(shownID, t, shownEnd); };
    end->onCommit = [this](double t) { dynamics.setVideoDynamicRange(shownID, shownStart, t); };
    column->addLayout(timing);

    editButton = new QPushButton(selectedBlock);
    editButton->setObjectName(QStringLiteral("videoDynamic.edit"));
    connect(editButton, &QPushButton::clicked, this, [this] {
        // Read before finishEntry, so the click means what the button showed even if committing
        // the typing changes the editing state.
        const bool open = dynamics.isEditingVideoDynamic.get();
        finishEntry();
        if (open)
            dynamics.finishVideoDynamicEditing();
        else if (stored(shownID))
            dynamics.selectVideoDynamic(shownID);
    });
    column->addWidget(editButton, 0, Qt::AlignLeft);
}

// The callbacks hold the overlay's id, not its index, so they stay right when the list is
// reordered. Select and remove look the id up after finishEntry, because the overlay may have left
// the selection by then.
EffectListRow* VideoDynamicInspector::makeRow(const QUuid& id) {
    auto* row = new EffectListRow(QStringLiteral("videoDynamic"),
                                  {.select =
                                       [this, id] {
                                           finishEntry();
                                           if (stored(id))
                                               dynamics.selectVideoDynamic(id);
                                       },
                                   .remove =
                                       [this, id] {
                                           finishEntry();
                                           if (stored(id))
                                               dynamics.removeVideoDynamic(id);
                                       },
                                   .toggle =
                                       [this, id] {
                                           // Flips the stored flag, not the one last drawn in the
                                           // row. write already ignores an id that is gone, so no
                                           // check is needed here.
                                           write(id, [](VideoDynamicOverlay& overlay) {
                                               overlay.enabled = !overlay.enabled;
                                           });
                                       }},
                                  rowsHost);
    row->setProperty("dynamicID", id);
    return row;
}

// ---------------------------------------------------------------------------------------------
// Refresh

void VideoDynamicInspector::refresh() {
    // Disabling the common parent locks adding, rows and fields together while the model is busy
    // or the selection is audio only.
    editingBlock->setEnabled(!model.isBusy() && !model.selectionAudioOnly);
    const CowVector<VideoDynamicOverlay>& list = dynamics.selectionVideoDynamics();
    const std::optional<QUuid> selectedID = dynamics.selectedVideoDynamicID();
    // The last free place can still be filled: the button goes off once the count reaches the
    // maximum.
    add->setEnabled(list.size() < VideoDynamicOverlay::maximumListCount);
    refreshRows(list, selectedID);

    // The hint and the controls exclude each other. Without a selection refreshSelected does not
    // run and `shownID` keeps its old value, which is why users of that id look it up before
    // acting.
    const std::optional<VideoDynamicOverlay> selected = dynamics.selectedVideoDynamic();
    hint->setVisible(!selected);
    selectedBlock->setVisible(selected.has_value());
    if (selected)
        refreshSelected(*selected);
}

void VideoDynamicInspector::refreshRows(const CowVector<VideoDynamicOverlay>& list,
                                        const std::optional<QUuid>& selected) {
    // Rows are kept by overlay id, so that a redraw while typing rebuilds nothing.
    keepListedRows(rows, list);
    for (std::size_t index = 0; index < list.size(); ++index) {
        const VideoDynamicOverlay& overlay = list[index];
        // A reference to the map's slot: an unknown id yields a null pointer there, and the
        // assignment below stores the new row for later refreshes.
        EffectListRow*& row = rows[overlay.id];
        if (!row)
            row = makeRow(overlay.id);
        // A new row has index -1 and is inserted; a row in its place is left alone. When A, B, C
        // becomes C, A, B, moving C to 0 already puts A and B right, so only one row moves.
        if (rowsColumn->indexOf(row) != int(index))
            rowsColumn->insertWidget(int(index), row);
        const QString name = title(overlay.kind);
        // An empty `selected` equals no id, so without a selection no row is marked.
        row->present({.title = name,
                      .symbol = icon(overlay.kind),
                      .selected = selected == overlay.id,
                      .enabled = overlay.enabled,
                      .selectName = QStringLiteral("Выбрать: ") + name,
                      .removeName = QStringLiteral("Удалить: ") + name});
    }
    rowsHost->setVisible(!list.empty());
}

void VideoDynamicInspector::refreshSelected(const VideoDynamicOverlay& overlay) {
    // The callbacks built in buildSelected depend on these three: the id names the overlay to
    // write, and each time field passes the stored other edge along with its own.
    shownID = overlay.id;
    shownStart = overlay.start;
    shownEnd = overlay.end;
    // Passed to both number fields, so that they know whether the incoming value arrives in the
    // middle of an adjustment.
    const bool adjusting = dynamics.isAdjustingVideoDynamic.get();

    showChoice(*kind, title(overlay.kind), int(overlay.kind));
    // Must come before the style editor is filled below, which is given the readout's text.
    refreshReadout();
    const bool isCounter = overlay.kind == VideoDynamicKind::counter;
    counter->setVisible(isCounter);
    // Set for the other kinds too, while the fields are hidden, so they are already right when the
    // kind becomes counter.
    from->setValue(overlay.fromValue, overlay.decimals, adjusting);
    to->setValue(overlay.toValue, overlay.decimals, adjusting);
    swap->setToolTip(swapToolTip(overlay));
    note->setVisible(!isCounter);
    note->setText(clockNote(overlay));
    // The clamp tests whether the count has an item of its own: 1 stays 1, while 5 clamps to 2,
    // differs and so checks the item for 2, in line with precisionTitle.
    showChoice(*precision, precisionTitle(overlay.decimals),
               std::clamp(overlay.decimals, 0, 2) == overlay.decimals ? overlay.decimals : 2);

    style->setValues(overlay.style, overlay.width, readout->text());

    const double frame = model.frameDuration();
    const double duration = model.duration();
    showTimeInterval(*start, *end, overlay.start, overlay.end, frame, duration);

    const bool open = dynamics.isEditingVideoDynamic.get();
    const QVariant state(open);
    // The property holds the state last drawn, so text and icon are replaced only when editing
    // opens or closes. It is unset at first, so the first refresh fills the button in.
    if (editButton->property("open") != state) {
        editButton->setProperty("open", state);
        editButton->setText(open ? QStringLiteral("Готово")
                                 : QStringLiteral("Переместить на видео"));
        SymbolIcons::setButtonIcon(
            *editButton,
            open ? QStringLiteral("checkmark")
                 : QStringLiteral("arrow.up.and.down.and.arrow.left.and.right"),
            QSizeF(13, 13), EditorTheme::primary());
    }
}

// Kept apart from refresh because it runs at every transport notification, where only the
// displayed number can have moved. It asks for the selection anew and leaves the old text when
// there is none.
void VideoDynamicInspector::refreshReadout() {
    const std::optional<VideoDynamicOverlay> selected = dynamics.selectedVideoDynamic();
    if (!selected)
        return;
    readout->setText(selected->displayText(model.objectPreviewTime(selected->id)));
}

// ---------------------------------------------------------------------------------------------
// Edits

void VideoDynamicInspector::finishEntry() {
    VideoDynamicInteraction::finishEntry(model.transport());
}

// Calls come in pairs, true and then false. What is written between them belongs to one adjustment
// and so to one undo step; a missing end would leave that step open, which hideEvent guards
// against.
void VideoDynamicInspector::editing(bool began) {
    if (began)
        dynamics.beginVideoDynamicAdjustment();
    else
        dynamics.endVideoDynamicAdjustment();
}

// Returns a copy, so a caller can alter it without touching the document. Only the current
// selection's overlays are searched; an id from an earlier selection or of a removed overlay gives
// nullopt.
std::optional<VideoDynamicOverlay> VideoDynamicInspector::stored(const QUuid& id) const {
    for (const VideoDynamicOverlay& overlay : dynamics.selectionVideoDynamics())
        if (overlay.id == id)
            return overlay;
    return std::nullopt;
}

// The single way for field edits back to the document, apart from the time range. It starts from
// the overlay as stored now, so fields that `change` leaves alone keep their latest values, and it
// does nothing when the id is gone.
void VideoDynamicInspector::write(const QUuid& id,
                                  const std::function<void(VideoDynamicOverlay&)>& change) {
    std::optional<VideoDynamicOverlay> edited = stored(id);
    if (!edited)
        return;
    change(*edited);
    dynamics.updateVideoDynamic(*edited);
}

void VideoDynamicInspector::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void VideoDynamicInspector::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, as when the window is minimised; the typing
    // is left open for the user's return.
    if (event->spontaneous())
        return;
    // Typing is committed first so that its value still lands inside the open adjustment; the next
    // line then closes one that no field has ended.
    finishEntry();
    dynamics.endVideoDynamicAdjustment();
}

} // namespace morvane
