/*
 * Builds the panel for manual crop ranges and keeps it in step with the editor. The constructor
 * creates the fixed controls once, while the range rows and key rows are rebuilt when a text
 * signature of their contents changes. Clicks go out as commands to the editing objects or the
 * transport, and the result comes back through model topics: document, selection and job changes
 * run the full refresh, playhead moves the cheap refreshTime. The range list is drawn from a copy
 * handed in by showPlan, whereas the key list asks the vertical editing for the selected range
 * itself.
 */
#include "reframe/views/ManualReframeInspector.h"

#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/SymbolIcons.h"
#include "core/TimecodeFormatter.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "reframe/VerticalReframe.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "reframe/editing/VerticalTrackingEditing.h"
#include "reframe/views/ReframeViewStyle.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace morvane {

namespace {

namespace Style = ReframeViewStyle;

// A manual key lies at the playhead within this distance.
constexpr double keyTolerance = 0.0001;

QString timecode(double seconds) {
    return TimecodeFormatter::string(seconds, true);
}

// A button whose label is a stack of two left-aligned lines.
QPushButton* twoLineButton(QLabel*& first, QLabel*& second, QWidget* parent) {
    // The labels sit in a layout inside the button, and the button's own text stays empty. Both
    // come back through the reference parameters, so the caller sets their texts and fonts.
    auto* button = new QPushButton(parent);
    auto* column = new QVBoxLayout(button);
    column->setContentsMargins(8, 5, 8, 5);
    column->setSpacing(4);
    first = new QLabel(button);
    second = new QLabel(button);
    for (QLabel* line : {first, second}) {
        // Without this the labels would lie over the button and take the mouse events meant for
        // it.
        line->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(line);
    }
    // A push button computes its size hint from its own text and icon and ignores a layout inside
    // it, so the height has to come from the column or the two lines would be squeezed.
    button->setMinimumHeight(column->sizeHint().height() + 10);
    return button;
}

} // namespace

// Creates the controls from top to bottom, then subscribes, then fills in the state with a first
// refresh. Visibility, enabled states and changing texts are left to the refresh methods, so a new
// control that depends on the editor needs its line there as well.
ManualReframeInspector::ManualReframeInspector(EditorViewModel& model,
                                               const ReframeComponents& reframeComponents,
                                               QWidget* parent)
    : QWidget(parent), model(model), reframe(reframeComponents) {
    setObjectName(QStringLiteral("manualReframeInspector"));
    // The lambdas below capture this reference by reference, which binds them to the editing
    // object and not to the local name. That object therefore has to outlive the connections.
    VerticalReframeEditing& vertical = reframe.vertical;
    const QColor& accent = EditorTheme::manualAccent();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    QWidget* header = ExportViewStyle::symbolLabel(QStringLiteral("hand.draw"),
                                                   QStringLiteral("РУЧНАЯ КОРРЕКЦИЯ"), 10, accent,
                                                   QFont::DemiBold, this);
    auto* headerText = header->findChild<QLabel*>(QStringLiteral("text"));
    QFont headerFont = headerText->font();
    headerFont.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    headerText->setFont(headerFont);
    column->addWidget(header);

    manualKey = Style::button(QStringLiteral("Ручной ключ в текущем кадре…"),
                              QStringLiteral("diamond"), 11, this);
    manualKey->setToolTip(QStringLiteral("Выберите верное положение объекта. Автоматическая "
                                         "траектория и будущие ручные ключи сохранятся."));
    connect(manualKey, &QPushButton::clicked, this,
            [this] { reframe.tracking.prepareManualTrackingCorrection(); });
    column->addWidget(manualKey);

    column->addWidget(ExportViewStyle::note(
        QStringLiteral("Задайте A–B, затем двигайте рамку в предпросмотре. За пределами участка "
                       "работает трекер."),
        10, this));

    auto* boundaries = new QHBoxLayout;
    boundaries->setSpacing(8);
    // One pass builds A, the next B, and the conditional assignments at the end store the widgets
    // in the matching members. The boundary time is read at the click, so it is the playhead of
    // that moment.
    for (const bool isStart : {true, false}) {
        QLabel* title = nullptr;
        QLabel* time = nullptr;
        QPushButton* button = twoLineButton(title, time, this);
        title->setText(isStart ? QStringLiteral("A · курсор") : QStringLiteral("B · курсор"));
        title->setFont(ExportViewStyle::font(10, QFont::DemiBold));
        time->setFont(ExportViewStyle::monospacedFont(9));
        // Inside the constructor the plain name model means the parameter, which this lambda does
        // not capture; going through this reaches the member.
        connect(button, &QPushButton::clicked, this, [this, isStart] {
            this->reframe.vertical.setManualBoundary(this->model.currentTime, isStart);
        });
        boundaries->addWidget(button, 1);
        (isStart ? startButton : endButton) = button;
        (isStart ? startTime : endTime) = time;
    }
    column->addLayout(boundaries);

    create = Style::button(QStringLiteral("Создать участок A–B"), {}, 11, this);
    connect(create, &QPushButton::clicked, this, [&vertical] { vertical.addManualRange(); });
    column->addWidget(create);

    warning = Style::label(
        QStringLiteral("B должна быть позже A. Участки внутри IN–OUT не должны пересекаться."), 10,
        ExportViewStyle::warning(), this);
    warning->setWordWrap(true);
    column->addWidget(warning);

    // An own container for the range rows, so that they can be replaced without touching the rest
    // of the column and hidden together when the plan has no ranges.
    rangeBox = new QWidget(this);
    rangeColumn = new QVBoxLayout(rangeBox);
    rangeColumn->setContentsMargins(0, 0, 0, 0);
    rangeColumn->setSpacing(12);
    column->addWidget(rangeBox);

    selectedBlock = new QWidget(this);
    auto* selected = new QVBoxLayout(selectedBlock);
    selected->setContentsMargins(0, 0, 0, 0);
    selected->setSpacing(12);
    editing = new QCheckBox(QStringLiteral("Двигать рамку мышью"), selectedBlock);
    editing->setFont(ExportViewStyle::font(11));
    // Meant for the user's toggles. refreshTime also sets this box, but with its signals blocked,
    // so that showing the state does not issue the command.
    connect(editing, &QCheckBox::toggled, this,
            [&vertical](bool on) { vertical.setEditingManualReframe(on); });
    selected->addWidget(editing);
    caption = ExportViewStyle::note({}, 10, selectedBlock);
    selected->addWidget(caption);
    addKey = Style::button(QStringLiteral("Добавить ключ в текущем кадре"), {}, 11, selectedBlock);
    connect(addKey, &QPushButton::clicked, this, [&vertical] { vertical.addManualKeyAtCursor(); });
    selected->addWidget(addKey);
    keys = new QScrollArea(selectedBlock);
    keys->setObjectName(QStringLiteral("manualKeyList"));
    keys->setWidgetResizable(true);
    keys->setFrameShape(QFrame::NoFrame);
    keys->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    keys->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    keys->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    selected->addWidget(keys);
    selected->addWidget(ExportViewStyle::note(
        QStringLiteral("Без «Скачка» — плавное движение к ключу. До первого и после последнего "
                       "ключа рамка неподвижна. A — ручная рамка; B — возврат к трекеру."),
        10, selectedBlock));
    column->addWidget(selectedBlock);

    model.subscribe({Topic::document, Topic::selection, Topic::jobs}, this, [this] { refresh(); });
    // The playhead moves the key highlight and what the buttons may do; a hidden page catches up
    // when it is shown.
    model.subscribe({Topic::transport}, this, [this] {
        if (isVisible())
            refreshTime();
    });
    // Needed before any topic arrives: it creates the key box, hides the empty range box and sets
    // the button states. The range copy is still empty here, until showPlan delivers a plan.
    refresh();
}

// Takes a copy, which later refreshes reuse. A document change alone redraws the range rows from
// this copy, so whoever shows the panel has to call this again when the plan's ranges change.
void ManualReframeInspector::showPlan(const VerticalReframe& shown) {
    ranges = shown.manualRanges;
    refresh();
}

void ManualReframeInspector::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshTime();
}

// The order matters: rebuildKeys creates rows without icon or colour, and refreshTime then gives
// them both according to the playhead.
void ManualReframeInspector::refresh() {
    rebuildRanges();
    rebuildKeys();
    refreshTime();
}

// Compares a signature of what the rows display with the last one and leaves the widgets alone
// when they match. A selected range from 1.5 to 4 with two keys adds its id followed by
// "1.5-4/2*"; unselected, it would end in ";". Anything new that a row displays must join the
// signature, or its changes will not appear.
void ManualReframeInspector::rebuildRanges() {
    const std::optional<QUuid> selectedID = reframe.vertical.selectedManualRangeID();
    QString signature;
    for (const ManualReframeRange& range : ranges)
        signature += range.id.toString() + QString::number(range.start) + u'-' +
                     QString::number(range.end) + u'/' + QString::number(range.keys.size()) +
                     (selectedID == range.id ? u'*' : u';');
    // Stands before the early return because an empty plan gives an empty signature, equal to the
    // initial one, and the box must still be hidden then.
    rangeBox->setVisible(!ranges.empty());
    if (signature == shownRanges)
        return;
    shownRanges = signature;
    // The click that led here may come from a button in one of these rows, so deletion waits for
    // the event loop. Hiding takes the old row out of the layout at once, and clearing the list
    // afterwards drops the pointers to it.
    for (const RangeRow& row : rangeRowList) {
        row.select->parentWidget()->hide();
        row.select->parentWidget()->deleteLater();
    }
    rangeRowList.clear();
    VerticalReframeEditing& vertical = reframe.vertical;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const ManualReframeRange& range = ranges[i];
        auto* row = new QWidget(rangeBox);
        row->setObjectName(QStringLiteral("manualRangeRow"));
        row->setAttribute(Qt::WA_StyledBackground);
        row->setStyleSheet(QStringLiteral("#manualRangeRow { background: %1; border-radius: 6px; }")
                               .arg(Style::css(EditorTheme::raised())));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(9, 9, 9, 9);
        line->setSpacing(8);
        QLabel* title = nullptr;
        QLabel* times = nullptr;
        QPushButton* select = twoLineButton(title, times, row);
        select->setFlat(true);
        select->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; }"));
        select->layout()->setContentsMargins(0, 0, 0, 0);
        select->layout()->setSpacing(3);
        // The number is the position in the plan counted from 1, not an identity: once the first
        // range is deleted, the second one is titled 1.
        title->setText(QStringLiteral("Участок %1 · ключи: %2")
                           .arg(qlonglong(i + 1))
                           .arg(qlonglong(range.keys.size())));
        title->setFont(ExportViewStyle::font(11, QFont::Medium));
        times->setText(timecode(range.start) + QStringLiteral(" → ") + timecode(range.end));
        times->setFont(ExportViewStyle::monospacedFont(9));
        const QColor& colour =
            selectedID == range.id ? EditorTheme::manualAccent() : EditorTheme::secondary();
        Style::setColor(*title, colour);
        Style::setColor(*times, colour);
        // The handlers keep the id by value because the range reference points into the vector
        // that showPlan replaces.
        const QUuid id = range.id;
        connect(select, &QPushButton::clicked, this,
                [&vertical, id] { vertical.selectManualRange(id); });
        line->addWidget(select, 1);
        QToolButton* remove = Style::symbolButton(
            QStringLiteral("trash"), QStringLiteral("Удалить участок и вернуть траекторию трекера"),
            EditorTheme::secondary(), row);
        connect(remove, &QToolButton::clicked, this,
                [&vertical, id] { vertical.removeManualRange(id); });
        line->addWidget(remove);
        rangeColumn->addWidget(row);
        rangeRowList.push_back({id, select, remove});
    }
}

// Works like rebuildRanges, but on the selected range as the editing reports it. A jump key at
// 2.25 adds its id and "2.25j", a smooth one "2.25;". Without a selection the signature is empty
// and an empty box is built.
void ManualReframeInspector::rebuildKeys() {
    const std::optional<ManualReframeRange> range = reframe.vertical.selectedManualRange();
    QString signature;
    if (range)
        for (const ManualReframeKey& key : range->keys)
            signature += key.id.toString() + QString::number(key.time) + (key.jump ? u'j' : u';');
    // The check of keyBox forces the first build, when the new and the stored signature are both
    // empty.
    if (signature == shownKeys && keyBox)
        return;
    shownKeys = signature;
    keyRowList.clear();
    // A row's own control may be what asked for this rebuild.
    if (QWidget* old = keys->takeWidget())
        old->deleteLater();
    // Has no parent at first; setWidget below hands it to the scroll area, which then owns it.
    keyBox = new QWidget;
    keyBox->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* list = new QVBoxLayout(keyBox);
    list->setContentsMargins(0, 0, 4, 0);
    list->setSpacing(7);
    VerticalReframeEditing& vertical = reframe.vertical;
    if (range) {
        // The last remaining key cannot be deleted from here, which keeps the range from losing
        // its final position. The whole range goes through its own row's delete button.
        const bool single = range->keys.size() == 1;
        for (std::size_t i = 0; i < range->keys.size(); ++i) {
            const ManualReframeKey& key = range->keys[i];
            auto* line = new QHBoxLayout;
            line->setSpacing(6);
            auto* time = new QPushButton(timecode(key.time), keyBox);
            time->setFlat(true);
            time->setFont(ExportViewStyle::monospacedFont(9));
            const double at = key.time;
            connect(time, &QPushButton::clicked, this, [this, at] {
                model.transport().scrub(at);
                model.transport().requestTimelineFocus();
            });
            line->addWidget(time);
            line->addStretch(1);
            auto* jump = new QCheckBox(QStringLiteral("Скачок"), keyBox);
            jump->setFont(ExportViewStyle::font(9));
            // Set before toggled is connected, so that filling in the stored value does not send a
            // command.
            jump->setChecked(key.jump);
            // A jump holds the previous key's position until this key, and the first key has no
            // previous one.
            jump->setEnabled(i > 0);
            jump->setToolTip(QStringLiteral("До этого ключа рамка удерживает предыдущую позицию, "
                                            "затем мгновенно переходит в новую."));
            const QUuid id = key.id;
            // If the command leaves the key unchanged, the signature would match and the box would
            // keep showing the user's click. Clearing the stored signature forces new rows with
            // the stored value.
            connect(jump, &QCheckBox::toggled, this, [this, &vertical, id](bool on) {
                vertical.setManualKeyJump(id, on);
                // The command decides; the box shows what was stored.
                shownKeys.clear();
                refresh();
            });
            line->addWidget(jump);
            QToolButton* remove =
                Style::symbolButton(QStringLiteral("xmark"), QStringLiteral("Удалить ключ"),
                                    EditorTheme::secondary(), keyBox);
            remove->setEnabled(!single);
            connect(remove, &QToolButton::clicked, this,
                    [&vertical, id] { vertical.removeManualKey(id); });
            line->addWidget(remove);
            list->addLayout(line);
            keyRowList.push_back({key, time, jump, remove});
        }
    }
    list->addStretch(1);
    keys->setWidget(keyBox);
    // The list is as tall as its rows up to the limit: a hint of 90 gives 90 pixels, a hint of 200
    // gives 140 and a scroll bar.
    const int wanted = keyBox->sizeHint().height();
    keys->setFixedHeight(std::min(wanted, keyListMaximumHeight));
}

// Updates what depends on the playhead, the draft points or the permissions, without creating or
// deleting rows, so it can run on every playhead move.
void ManualReframeInspector::refreshTime() {
    VerticalReframeEditing& vertical = reframe.vertical;
    const double now = model.currentTime;
    manualKey->setEnabled(reframe.tracking.canCorrectVerticalTracking());
    // Both ends count as inside: with IN at 2 and OUT at 8, a boundary can be set at exactly 8.
    const bool inside = now >= model.inPoint && now <= model.outPoint;
    startButton->setEnabled(inside);
    endButton->setEnabled(inside);
    const std::optional<double> start = vertical.manualDraftStart.get();
    const std::optional<double> end = vertical.manualDraftEnd.get();
    startTime->setText(start ? timecode(*start) : QStringLiteral("Не задана"));
    endTime->setText(end ? timecode(*end) : QStringLiteral("Не задана"));
    const bool canAdd = vertical.canAddManualRange();
    create->setEnabled(canAdd);
    // Appears when both points are set and still refused. With one point missing it stays hidden,
    // since the draft is merely incomplete.
    warning->setVisible(start && end && !canAdd);

    const bool hasSelection = vertical.selectedManualRange().has_value();
    selectedBlock->setVisible(hasSelection);
    // The remaining controls live in the block just hidden, so their old values do not show.
    if (!hasSelection)
        return;
    {
        // Otherwise setChecked would emit toggled and send the state back to the editing as if the
        // user had clicked.
        const QSignalBlocker blocker(editing);
        editing->setChecked(vertical.isEditingManualReframe);
    }
    const bool canEdit = vertical.canEditManualCrop();
    caption->setText(canEdit ? QStringLiteral("Перетаскивание создаст ключ в ") + timecode(now)
                             : QStringLiteral("Для правки перейдите внутрь выбранного A–B. В "
                                              "точке B включается трекер."));
    addKey->setEnabled(canEdit && !vertical.currentManualKey());
    for (const KeyRow& row : keyRowList) {
        // Compares times and not indices: a key at 2 is highlighted with the playhead at 2.00005,
        // but not at 2.001.
        const bool atPlayhead = std::abs(row.key.time - now) < keyTolerance;
        const QColor& colour = atPlayhead ? EditorTheme::manualAccent() : EditorTheme::secondary();
        SymbolIcons::setButtonIcon(*row.time, QStringLiteral("diamond.fill"), QSizeF(9, 9), colour);
        row.time->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; border: none; }").arg(Style::css(colour)));
    }
}

} // namespace morvane
