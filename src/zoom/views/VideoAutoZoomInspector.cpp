/*
 * Shows the automatic zooms of the selection as rows and edits the selected one. Controls write
 * through the zoom component, model notifications lead to refresh(), and refresh() puts the stored
 * values back into the controls. Rows and the editor are kept as long as their zoom's id stays, so
 * a refresh in the middle of a drag does not destroy the control being dragged. Handlers look the
 * zoom up again by id before changing its values. Drags are bracketed by editing(), and an open
 * adjustment is also ended when the editor is replaced or the panel is hidden.
 */
#include "zoom/views/VideoAutoZoomInspector.h"

#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/FilledValueControl.h"
#include "controls/InspectorRows.h"
#include "controls/PairedIconValueControl.h"
#include "controls/ScrubbableTimeField.h"
#include "controls/SegmentedPicker.h"
#include "controls/SymbolIcons.h"
#include "controls/TimeIntervalFields.h"
#include "controls/VideoPivotControl.h"
#include "editor/EditorViewModel.h"
#include "zoom/editing/VideoAutoZoomEditing.h"
#include "zoom/views/TrackedZoomControls.h"
#include "zoom/views/TrackedZoomSetupView.h"
#include "zoom/views/VideoTiltPad.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

using Scope = VideoAutoZoomScope;

// Hands the label back so that it can be named inside the call that places it.
QLabel* named(QLabel* label, const QString& name) {
    label->setObjectName(name);
    return label;
}

// The panel menu's button: its label on one line, cut in the middle when it does not fit.
class PanelMenuButton : public QPushButton {
public:
    using QPushButton::QPushButton;

    // The whole label is kept apart from the button's text, which may be the shortened form. Each
    // resize cuts from the whole one again, so a wider button gets its letters back.
    void setLabel(const QString& text) {
        label = text;
        setToolTip(text);
        fit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QPushButton::resizeEvent(event);
        fit();
    }

private:
    void fit() {
        // Before the first layout the button has no width of its own yet: the whole label.
        const int room = width() - 40;
        const QString shown =
            room > 40 ? fontMetrics().elidedText(label, Qt::ElideMiddle, room) : label;
        if (text() != shown)
            setText(shown);
    }

    QString label;
};

// A new tilt as the switch makes it: to the right by 15 degrees, no fill, axes or pivot.
VideoAutoZoomTilt freshTilt() {
    VideoAutoZoomTilt tilt;
    tilt.direction = VideoAutoZoomTilt::Direction::right;
    tilt.degrees = 15;
    tilt.fillSpace = false;
    return tilt;
}

} // namespace

// Builds the parts that last as long as the panel: the scope picker, the add button, the rows'
// host and the hint. The controls of a single zoom are not among them; buildEditor() makes those
// when a zoom is selected.
VideoAutoZoomInspector::VideoAutoZoomInspector(EditorViewModel& editor,
                                               VideoAutoZoomEditing& component, QWidget* parent)
    : QWidget(parent), model(editor), zooms(component) {
    setObjectName(QStringLiteral("videoAutoZoomInspector"));
    // The sidebar's width holds: long titles are cut and notes wrap inside it.
    setMinimumWidth(1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    scopeHost = new QWidget(this);
    scopeHost->setObjectName(QStringLiteral("autozoom.scope"));
    auto* scopeColumn = new QVBoxLayout(scopeHost);
    scopeColumn->setContentsMargins(0, 0, 0, 0);
    scopeColumn->setSpacing(6);
    scopePicker = new SegmentedPicker(
        {QStringLiteral("Весь кадр"), QStringLiteral("Блок 9:16")},
        [this](int index) {
            // The order of the titles above fixes these indexes; refreshScope() maps the scope
            // back to the same ones.
            const Scope scope = index == 1 ? Scope::panel : Scope::fullFrame;
            // An id alone is not enough, the zoom itself must be found too. Without one the choice
            // is kept as the pending scope, which the add button uses for the next zoom.
            if (const std::optional<QUuid> id = zooms.selectedAutoZoomID();
                id && zooms.selectedAutoZoom())
                zooms.setAutoZoomScope(*id, scope);
            else
                zooms.setPendingAutoZoomScope(scope);
        },
        scopeHost);
    scopePicker->setObjectName(QStringLiteral("autozoom.scopePicker"));
    scopePicker->setAccessibleName(QStringLiteral("Область автоматического приближения"));
    scopePicker->setToolTip(
        QStringLiteral("Приблизить всю раскладку или содержимое одного блока внутри неё"));
    scopePicker->setFont(ExportViewStyle::font(10));
    scopeColumn->addWidget(scopePicker);
    noPanel = new QWidget(scopeHost);
    auto* noPanelColumn = new QVBoxLayout(noPanel);
    noPanelColumn->setContentsMargins(0, 0, 0, 0);
    noPanelColumn->setSpacing(6);
    noPanelColumn->addWidget(named(
        ExportViewStyle::note(QStringLiteral("На этом кадре нет блока для выбранного приближения."),
                              11, noPanel),
        QStringLiteral("autozoom.noPanel")));
    // On view only while the selected zoom wants a panel and there is none to offer. Changing the
    // scope removes that condition, so the next refresh hides the note and this button.
    auto* wholeFrame = new QPushButton(QStringLiteral("Применить ко всему кадру"), noPanel);
    wholeFrame->setObjectName(QStringLiteral("autozoom.wholeFrame"));
    connect(wholeFrame, &QPushButton::clicked, this, [this] {
        if (const std::optional<QUuid> id = zooms.selectedAutoZoomID())
            zooms.setAutoZoomScope(*id, Scope::fullFrame);
    });
    noPanelColumn->addWidget(wholeFrame, 0, Qt::AlignLeft);
    scopeColumn->addWidget(noPanel);
    column->addWidget(scopeHost);

    add = new QPushButton(QStringLiteral("Добавить приближение"), this);
    add->setObjectName(QStringLiteral("autozoom.add"));
    SymbolIcons::setButtonIcon(*add, QStringLiteral("plus.magnifyingglass"), QSizeF(14, 14),
                               EditorTheme::primary());
    connect(add, &QPushButton::clicked, this, [this] {
        // The same choice as in refreshScope(), so a new zoom gets the scope that the picker
        // shows.
        const std::optional<VideoAutoZoom> selected = zooms.selectedAutoZoom();
        zooms.addAutoZoom(selected ? selected->scope : zooms.pendingAutoZoomScope.get());
    });
    column->addWidget(add, 0, Qt::AlignLeft);

    rowsHost = new QWidget(this);
    rowsHost->setObjectName(QStringLiteral("autozoom.rows"));
    rowsColumn = new QVBoxLayout(rowsHost);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(4);
    column->addWidget(rowsHost);

    // Holds the editor's place between the rows and the hint. An editor built later goes into this
    // layout and does not end up below the hint.
    editorSlot = new QVBoxLayout;
    editorSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(editorSlot);
    hint = named(ExportViewStyle::note(QString(), 10, this), QStringLiteral("autozoom.hint"));
    column->addWidget(hint);
    column->addStretch(1);

    // Changes that arrive while the panel is hidden are dropped here; showEvent() makes up for
    // them with a full refresh.
    model.subscribe({Topic::document, Topic::selection, Topic::jobs}, this, [this] {
        if (isVisible())
            refresh();
    });
    // The panels a panel zoom can use change with the playhead; nothing else here does.
    model.subscribe({Topic::transport}, this, [this] {
        if (!isVisible())
            return;
        // Only the scope and the panel menu are redone here, which keeps playback from running the
        // full refresh at every step.
        const std::optional<VideoAutoZoom> selected = zooms.selectedAutoZoom();
        refreshScope(selected);
        // The selection can already be on another zoom while the editor still shows the old one.
        // Its menu is then left alone until refresh() has built the right editor.
        if (selected && shownEditor && shownID == selected->id && selected->scope == Scope::panel)
            refreshPanelMenu(*selected);
    });
    // Called directly because the panel is not visible yet, and the subscriptions above would skip
    // it.
    refresh();
}

VideoAutoZoomInspector::~VideoAutoZoomInspector() = default;

QString VideoAutoZoomInspector::centerText(const VideoAutoZoom& zoom) {
    return (zoom.scope == Scope::panel ? QStringLiteral("Центр в блоке: ")
                                       : QStringLiteral("Центр: ")) +
           QStringLiteral("%1 % × %2 %")
               .arg(qint64(std::round(zoom.centerX * 100)))
               .arg(qint64(std::round(zoom.centerY * 100)));
}

// ---------------------------------------------------------------------------------------------
// Refresh

void VideoAutoZoomInspector::refresh() {
    // Disabling the panel disables its child widgets with it, so the rows and the editor need no
    // check of their own for a busy model or an audio-only selection.
    setEnabled(!model.isBusy() && !model.selectionAudioOnly);
    const CowVector<VideoAutoZoom>& list = zooms.selectionAutoZooms();
    const std::optional<VideoAutoZoom> selected = zooms.selectedAutoZoom();
    refreshScope(selected);
    // At the maximum count the button goes grey until a zoom is removed.
    add->setEnabled(list.size() < VideoAutoZoom::maximumListCount);
    refreshRows(list, zooms.selectedAutoZoomID());
    hint->setText(list.empty()
                      ? QStringLiteral("Добавьте приближение и укажите его центр на видео. Начало "
                                       "и конец можно задать на таймлайне или таймкодами.")
                      : QStringLiteral("Приближение плавно появляется и возвращается к исходному "
                                       "кадру в пределах интервала. Его края можно двигать на "
                                       "дорожке."));
    if (!selected) {
        if (shownEditor) {
            // Deletes the controls inside as well. Of the pointers to them only the tracking
            // container is cleared, so code that reaches for the others must check shownEditor
            // first, as the transport handler does.
            delete shownEditor;
            shownEditor = nullptr;
            tracking = nullptr;
            shownID = QUuid();
        }
        return;
    }
    // A new editor is needed only when another zoom is shown. For the same id the values alone are
    // renewed, which keeps focus, open menus and drags alive.
    if (!shownEditor || shownID != selected->id)
        buildEditor(*selected);
    // Needed after a build too, since buildEditor() leaves most of the controls without their
    // values.
    refreshEditor(*selected);
}

void VideoAutoZoomInspector::refreshScope(const std::optional<VideoAutoZoom>& selected) {
    // The picker and the note exclude each other: with panels the picker shows, and without them
    // the note shows, but only for a selected zoom of panel scope. With no panels and a full-frame
    // zoom, neither does.
    const bool panels = !zooms.availableAutoZoomPanels().empty();
    scopePicker->setVisible(panels);
    noPanel->setVisible(!panels && selected && selected->scope == Scope::panel);
    const Scope scope = selected ? selected->scope : zooms.pendingAutoZoomScope.get();
    scopePicker->setCurrent(scope == Scope::panel ? 1 : 0);
    // isHidden() reads each widget's own flag. isVisible() is also false while a parent is hidden,
    // so once the host was hidden it could never come back.
    scopeHost->setVisible(!scopePicker->isHidden() || !noPanel->isHidden());
}

void VideoAutoZoomInspector::refreshRows(const CowVector<VideoAutoZoom>& list,
                                         const std::optional<QUuid>& selected) {
    // Rows are kept by zoom id, so that a redraw during a drag rebuilds nothing.
    keepListedRows(rows, list);
    const QFont font = ExportViewStyle::font(11);
    for (std::size_t index = 0; index < list.size(); ++index) {
        const VideoAutoZoom& zoom = list[index];
        // A reference into the map: a new id starts with a null pointer, and the assignment below
        // stores the new row under that id.
        QWidget*& row = rows[zoom.id];
        if (!row) {
            // The handlers keep a copy of the id and not the index, because positions shift when
            // an earlier zoom is removed, while the row lives on.
            const QUuid id = zoom.id;
            row = new QWidget(rowsHost);
            row->setObjectName(QStringLiteral("autozoom.row"));
            row->setAttribute(Qt::WA_StyledBackground);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(9, 9, 9, 9);
            line->setSpacing(8);
            auto* on = new QCheckBox(row);
            on->setObjectName(QStringLiteral("enabled"));
            connect(on, &QCheckBox::toggled, this,
                    [this, id](bool checked) { zooms.setAutoZoomEnabled(id, checked); });
            line->addWidget(on);
            auto* choose = new QPushButton(row);
            choose->setObjectName(QStringLiteral("select"));
            choose->setFlat(true);
            choose->setFont(font);
            // The ignored width lets the sidebar be narrower than the title; otherwise the text
            // would set a minimum for the whole panel.
            choose->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            connect(choose, &QPushButton::clicked, this, [this, id] { zooms.selectAutoZoom(id); });
            line->addWidget(choose, 1);
            auto* remove = new QToolButton(row);
            remove->setObjectName(QStringLiteral("remove"));
            remove->setAutoRaise(true);
            remove->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("trash"), QSizeF(12, 12),
                                                      EditorTheme::secondary(), 2)));
            connect(remove, &QToolButton::clicked, this, [this, id] { zooms.removeAutoZoom(id); });
            line->addWidget(remove);
        }
        // A new row reports -1 and a moved one its old place; both are put at the index of their
        // zoom. Going from the front, the places before this one are already right.
        if (rowsColumn->indexOf(row) != int(index))
            rowsColumn->insertWidget(int(index), row);
        // An empty selection compares unequal to every id, so no row is marked then.
        const bool isSelected = selected == zoom.id;
        // Numbers follow the position in the list, so removing the first zoom turns the second
        // into number 1. That is why the texts are renewed on kept rows too.
        const qint64 n = qint64(index) + 1;
        const QString rowStyle =
            QStringLiteral(".QWidget { background: rgba(255, 255, 255, %1); border-radius: 8px; }")
                .arg(isSelected ? 0.07 : 0.025);
        // Setting a style sheet makes Qt style the row and its children again even when the text
        // is the same, which is too much work to repeat during a drag.
        if (row->styleSheet() != rowStyle)
            row->setStyleSheet(rowStyle);
        auto* on = row->findChild<QCheckBox*>(QStringLiteral("enabled"));
        {
            // Without the blocker, setChecked() would emit toggled and the handler would write to
            // the zoom in the middle of a refresh.
            const QSignalBlocker quiet(on);
            on->setChecked(zoom.enabled);
        }
        on->setAccessibleName(QStringLiteral("Включить приближение %1").arg(n));
        auto* choose = row->findChild<QPushButton*>(QStringLiteral("select"));
        const QString text = QStringLiteral("Приближение %1").arg(n);
        if (choose->text() != text) {
            choose->setText(text);
            choose->setAccessibleName(text);
        }
        const QColor color = isSelected ? EditorTheme::accent() : EditorTheme::primary();
        const QString chooseStyle =
            QStringLiteral("QPushButton { border: none; text-align: left; color: %1; }")
                .arg(color.name(QColor::HexArgb));
        // The icon is drawn in the same colour as the text, so both change together. A new row has
        // an empty style sheet and therefore gets both on its first pass.
        if (choose->styleSheet() != chooseStyle) {
            choose->setStyleSheet(chooseStyle);
            choose->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("plus.magnifyingglass"),
                                                      QSizeF(12, 12), color, 2)));
        }
        row->findChild<QToolButton*>(QStringLiteral("remove"))
            ->setAccessibleName(QStringLiteral("Удалить приближение %1").arg(n));
    }
    rowsHost->setVisible(!list.empty());
}

// ---------------------------------------------------------------------------------------------
// The editor of the selected zoom

void VideoAutoZoomInspector::buildEditor(const VideoAutoZoom& zoom) {
    // An open adjustment belongs to the editor that goes.
    if (shownEditor)
        zooms.endAutoZoomAdjustment();
    // Takes the old controls with it, along with their connections. On the first build the pointer
    // is null and nothing happens.
    delete shownEditor;
    // The handlers below read this member when they run. It changes only together with the editor,
    // so they act on the zoom whose controls were used.
    shownID = zoom.id;

    shownEditor = new QWidget(this);
    shownEditor->setObjectName(QStringLiteral("autozoom.editor"));
    // A minimum set by hand overrides the one that the layout would work out from its contents, so
    // the sidebar decides the width here as well.
    shownEditor->setMinimumWidth(1);
    auto* column = new QVBoxLayout(shownEditor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    panelBlock = new QWidget(shownEditor);
    auto* panelColumn = new QVBoxLayout(panelBlock);
    panelColumn->setContentsMargins(0, 0, 0, 0);
    panelColumn->setSpacing(4);
    panelMenu = new PanelMenuButton(panelBlock);
    panelMenu->setObjectName(QStringLiteral("autozoom.panel"));
    panelMenu->setFont(ExportViewStyle::font(11));
    panelMenu->setAccessibleName(QStringLiteral("Блок для автоматического приближения"));
    panelMenu->setStyleSheet(QStringLiteral("QPushButton { text-align: left; }"));
    panelMenu->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Empty for now; refreshPanelMenu() fills it and keeps it up to date. It belongs to the button
    // and is deleted with it.
    panelMenu->setMenu(new QMenu(panelMenu));
    panelColumn->addWidget(panelMenu);
    panelColumn->addWidget(ExportViewStyle::note(
        QStringLiteral("Если блока нет в другой сцене, приближение в ней не применяется."), 10,
        panelBlock));
    column->addWidget(panelBlock);

    scale = FilledValueControl::make(
        {.title = QStringLiteral("Масштаб"),
         .value = zoom.scale,
         .lower = 1,
         .upper = 4,
         .step = 0.05,
         .symbol = QStringLiteral("plus.magnifyingglass"),
         .unit = QStringLiteral("×"),
         .decimals = 2},
        QStringLiteral("autozoom.scale"), [this](bool began) { editing(began); },
        [this](double value) {
            // The value may arrive after the zoom has left the selection, and is then ignored.
            if (shownZoom())
                zooms.setAutoZoomScale(shownID, value);
        },
        shownEditor, QStringLiteral("Масштаб автоматического приближения"));
    column->addWidget(scale);

    tiltSwitch = new QCheckBox(QStringLiteral("3D-наклон"), shownEditor);
    tiltSwitch->setObjectName(QStringLiteral("autozoom.tilt"));
    tiltSwitch->setFont(ExportViewStyle::font(11));
    // Switching off removes the whole tilt, angles, fill and pivot included. Switching on again
    // starts from the fresh one and does not bring the old values back.
    connect(tiltSwitch, &QCheckBox::toggled, this, [this](bool on) {
        if (shownZoom())
            zooms.setAutoZoomTilt(shownID, on ? std::optional(freshTilt()) : std::nullopt);
    });
    column->addWidget(tiltSwitch);

    // Built whether or not the zoom has a tilt; refreshEditor() shows it only for a zoom that has
    // one. Turning the switch therefore needs no new editor.
    tiltControls = new QWidget(shownEditor);
    tiltControls->setObjectName(QStringLiteral("autozoom.tiltControls"));
    auto* tiltColumn = new QVBoxLayout(tiltControls);
    tiltColumn->setContentsMargins(0, 0, 0, 0);
    tiltColumn->setSpacing(10);
    auto* tiltHeader = new QHBoxLayout;
    auto* tiltTitle = new QLabel(QStringLiteral("Наклон по двум осям"), tiltControls);
    tiltTitle->setFont(ExportViewStyle::font(11));
    tiltHeader->addWidget(tiltTitle);
    tiltHeader->addStretch(1);
    auto* reset = new QToolButton(tiltControls);
    reset->setObjectName(QStringLiteral("autozoom.tilt.reset"));
    reset->setAutoRaise(true);
    reset->setToolTip(QStringLiteral("Сбросить наклон"));
    reset->setAccessibleName(QStringLiteral("Сбросить наклон"));
    reset->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("arrow.counterclockwise"),
                                             QSizeF(12, 12), EditorTheme::secondary(), 2)));
    // Only the axes are asked to go to 0. The zoom still has a tilt afterwards, so the switch
    // stays on and these controls stay in view.
    connect(reset, &QToolButton::clicked, this,
            [this] { writeTilt([](VideoAutoZoomTilt& tilt) { tilt.setAxes(0, 0); }); });
    tiltHeader->addWidget(reset);
    tiltColumn->addLayout(tiltHeader);

    pad = new VideoTiltPad(tiltControls);
    pad->setFixedHeight(VideoTiltPad::padHeight);
    pad->onEditing = [this](bool began) { editing(began); };
    // The lambda passed on may hold the two angles by reference because writeTilt() calls it
    // before it returns and does not keep it.
    pad->onChange = [this](double h, double v) {
        writeTilt([&](VideoAutoZoomTilt& tilt) { tilt.setAxes(h, v); });
    };
    tiltColumn->addWidget(pad);

    PairedIconValueControl::Parameters exact;
    exact.title = QStringLiteral("Точные углы");
    exact.firstTitle = QStringLiteral("Горизонтальный наклон");
    exact.firstSymbol = QStringLiteral("arrow.left.and.right");
    exact.secondTitle = QStringLiteral("Вертикальный наклон");
    exact.secondSymbol = QStringLiteral("arrow.up.and.down");
    // Both fields share the pad's limit, so an angle set in one control is within reach of the
    // other.
    exact.firstLower = exact.secondLower = -VideoTiltPad::limit;
    exact.firstUpper = exact.secondUpper = VideoTiltPad::limit;
    exact.step = 1;
    exact.unit = QStringLiteral("°");
    exact.scale = 1;
    exact.decimals = 0;
    angles = new PairedIconValueControl(exact, tiltControls);
    angles->setObjectName(QStringLiteral("autozoom.tilt.angles"));
    angles->onEditingChanged = [this](bool began) { editing(began); };
    // setAxes() takes both angles, so the one not being edited is read from the stored tilt. With
    // 15 and 5 stored, a new first value of 20 writes 20 and 5.
    angles->onFirstChange = [this](double value) {
        writeTilt(
            [&](VideoAutoZoomTilt& tilt) { tilt.setAxes(value, tilt.resolvedVerticalDegrees()); });
    };
    angles->onSecondChange = [this](double value) {
        writeTilt([&](VideoAutoZoomTilt& tilt) {
            tilt.setAxes(tilt.resolvedHorizontalDegrees(), value);
        });
    };
    tiltColumn->addWidget(angles);

    fill = new QCheckBox(QStringLiteral("Заполнить пространство"), tiltControls);
    fill->setObjectName(QStringLiteral("autozoom.tilt.fill"));
    fill->setFont(ExportViewStyle::font(11));
    fill->setToolTip(QStringLiteral(
        "Дополнительно увеличить изображение, чтобы поворот не оставлял пустых краёв"));
    connect(fill, &QCheckBox::toggled, this,
            [this](bool on) { writeTilt([on](VideoAutoZoomTilt& tilt) { tilt.fillSpace = on; }); });
    tiltColumn->addWidget(fill);

    pivot = new VideoPivotControl(tiltControls);
    pivot->setObjectName(QStringLiteral("autozoom.tilt.pivot"));
    pivot->onEditing = [this](bool began) { editing(began); };
    pivot->onChange = [this](double x, double y) {
        writeTilt([&](VideoAutoZoomTilt& tilt) {
            tilt.pivotX = x;
            tilt.pivotY = y;
        });
    };
    tiltColumn->addWidget(pivot);

    auto* placePivot =
        new QPushButton(QStringLiteral("Указать центр наклона на видео"), tiltControls);
    placePivot->setObjectName(QStringLiteral("autozoom.tilt.placePivot"));
    SymbolIcons::setButtonIcon(*placePivot, QStringLiteral("scope"), QSizeF(14, 14),
                               EditorTheme::primary());
    connect(placePivot, &QPushButton::clicked, this, [this] {
        if (!shownZoom())
            return;
        // setPlacingAutoZoom() takes no id, so the shown zoom is made the selected one first. The
        // second argument is true for the tilt's pivot; the button for the zoom's centre passes
        // false.
        zooms.selectAutoZoom(shownID);
        zooms.setPlacingAutoZoom(true, true);
    });
    tiltColumn->addWidget(placePivot, 0, Qt::AlignLeft);
    column->addWidget(tiltControls);

    auto* times = new QHBoxLayout;
    times->setSpacing(8);
    // Captures by reference and is used only within this function. The field's own handler, which
    // lives longer, captures nothing but the panel.
    const auto timeField = [&](const QString& label, const QString& name) {
        ScrubbableTimeField::Parameters parameters;
        parameters.label = label;
        parameters.color = EditorTheme::primary();
        auto* field = new ScrubbableTimeField(parameters, shownEditor);
        field->setObjectName(name);
        field->onEditingChanged = [this](bool began) { editing(began); };
        times->addWidget(field, 1);
        return field;
    };
    start = timeField(QStringLiteral("Начало"), QStringLiteral("autozoom.start"));
    end = timeField(QStringLiteral("Конец"), QStringLiteral("autozoom.end"));
    // The other edge stays where the zoom has it now.
    start->onCommit = [this](double value) {
        // Looked up at the commit because the other edge can change while the editor is open. If a
        // zoom of 2–5 s has since been stretched to 6, a new start of 3 writes 3–6.
        if (const std::optional<VideoAutoZoom> zoom = shownZoom())
            zooms.setAutoZoomRange(shownID, value, zoom->end);
    };
    end->onCommit = [this](double value) {
        if (const std::optional<VideoAutoZoom> zoom = shownZoom())
            zooms.setAutoZoomRange(shownID, zoom->start, value);
    };
    column->addLayout(times);

    // The tracking controls of this zoom go here; the container is new with every zoom shown.
    tracking = new QWidget(shownEditor);
    tracking->setObjectName(QStringLiteral("autozoom.tracking"));
    auto* trackingColumn = new QVBoxLayout(tracking);
    trackingColumn->setContentsMargins(0, 0, 0, 0);
    trackingColumn->addWidget(new TrackedZoomControls(model, zoom.id, {}, tracking));
    column->addWidget(tracking);

    place = new QPushButton(shownEditor);
    place->setObjectName(QStringLiteral("autozoom.place"));
    connect(place, &QPushButton::clicked, this, [this] {
        // The button works as a switch. Leaving the placing mode comes before the lookup, so it
        // still works when the shown zoom is no longer there.
        if (zooms.isPlacingAutoZoom) {
            zooms.setPlacingAutoZoom(false);
            return;
        }
        if (!shownZoom())
            return;
        zooms.selectAutoZoom(shownID);
        zooms.setPlacingAutoZoom(true, false);
    });
    column->addWidget(place, 0, Qt::AlignLeft);
    center = new QLabel(shownEditor);
    center->setObjectName(QStringLiteral("autozoom.center"));
    center->setFont(ExportViewStyle::monospacedFont(10));
    center->setStyleSheet(ExportViewStyle::textColor(EditorTheme::secondary()));
    column->addWidget(center);
    editorSlot->addWidget(shownEditor);
}

// Copies the stored values into the controls built by buildEditor(), which must have run for this
// zoom. The frame length and total duration are needed only by the time fields.
void VideoAutoZoomInspector::refreshEditor(const VideoAutoZoom& zoom) {
    const double frame = model.frameDuration();
    const double duration = model.duration();

    panelBlock->setVisible(zoom.scope == Scope::panel);
    if (zoom.scope == Scope::panel)
        refreshPanelMenu(zoom);
    scale->setValue(zoom.scale);

    {
        // Without the blocker, going from a flat zoom to one tilted by 30 degrees would emit
        // toggled, and its handler would replace that tilt with a fresh one of 15.
        const QSignalBlocker quiet(tiltSwitch);
        tiltSwitch->setChecked(zoom.tilt.has_value());
    }
    tiltControls->setVisible(zoom.tilt.has_value());
    // Without a tilt the hidden controls keep their last values, and they are filled again as soon
    // as there is one.
    if (zoom.tilt) {
        const VideoAutoZoomTilt& tilt = *zoom.tilt;
        pad->configure(tilt.resolvedHorizontalDegrees(), tilt.resolvedVerticalDegrees(), true);
        // The parameters are taken as they are and only the two angles replaced, so the titles,
        // limits and step from buildEditor() stay.
        PairedIconValueControl::Parameters exact = angles->parameters();
        exact.first = tilt.resolvedHorizontalDegrees();
        exact.second = tilt.resolvedVerticalDegrees();
        angles->setParameters(exact);
        {
            // Blocked for the same reason as the tilt switch: its handler would write the tilt
            // back during the refresh.
            const QSignalBlocker quiet(fill);
            fill->setChecked(tilt.fillSpace);
        }
        const QPointF at = tilt.resolvedPivot();
        pivot->setValue(at.x(), at.y());
    }

    showTimeInterval(*start, *end, zoom.start, zoom.end, frame, duration);

    // While a zoom has tracking, the controls for a fixed centre are hidden and their texts left
    // as they were. The first refresh without tracking brings them up to date.
    const bool tracked = zoom.tracking.has_value();
    place->setVisible(!tracked);
    center->setVisible(!tracked);
    if (!tracked) {
        const bool placing = zooms.isPlacingAutoZoom;
        const QString text =
            placing ? QStringLiteral("Готово") : QStringLiteral("Выбрать точку на видео");
        // The text also stands for the state of the icon, so the pixmap is drawn again only when
        // placing starts or ends. A new button has no text and gets both.
        if (place->text() != text) {
            place->setText(text);
            place->setIcon(QIcon(
                SymbolIcons::pixmap(placing ? QStringLiteral("checkmark") : QStringLiteral("scope"),
                                    QSizeF(14, 14), EditorTheme::primary(), 2)));
        }
        center->setText(centerText(zoom));
    }
}

void VideoAutoZoomInspector::refreshPanelMenu(const VideoAutoZoom& zoom) {
    const std::vector<SmartPanel> panels = zooms.availableAutoZoomPanels();
    // The zoom may name a panel that is not available at the playhead. The label then asks for a
    // choice, but the zoom keeps its panel id, so the title returns along with the panel.
    const auto current = std::find_if(panels.begin(), panels.end(), [&](const SmartPanel& panel) {
        return zoom.panelID == panel.id;
    });
    const QString label =
        current != panels.end() ? current->title : QStringLiteral("Выберите блок на видео");
    // The cast holds because buildEditor() makes this button as a PanelMenuButton. Calling
    // setText() instead would leave the stored label behind, and the next resize would bring the
    // old text back.
    static_cast<PanelMenuButton*>(panelMenu)->setLabel(label);
    panelMenu->setEnabled(!panels.empty());

    // The menu is made anew only when its panels or its choice change, so that an open menu
    // stays as it is while the playhead moves.
    QStringList signature;
    // Three strings a panel: id, title and a mark for the chosen one. Two panels with the second
    // chosen give id, title, empty, id, title, star, so a new order, title or choice makes the
    // list differ.
    for (const SmartPanel& panel : panels)
        signature << panel.id.toString() << panel.title
                  << (zoom.panelID == panel.id ? QStringLiteral("*") : QString());
    QMenu* menu = panelMenu->menu();
    // The signature is stored on the menu itself, so the menu of a new editor starts without one.
    // A missing property reads as an empty list, just like having no panels; the test for actions
    // keeps an empty menu from counting as up to date.
    if (menu->property("panels").toStringList() == signature && !menu->actions().isEmpty())
        return;
    menu->setProperty("panels", signature);
    // Deletes the old actions, which the menu owns, and their connections go with them.
    menu->clear();
    for (const SmartPanel& panel : panels) {
        QAction* action = menu->addAction(panel.title);
        const bool isCurrent = zoom.panelID == panel.id;
        action->setCheckable(true);
        action->setChecked(isCurrent);
        if (isCurrent)
            action->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("checkmark"), QSizeF(12, 12),
                                                      EditorTheme::primary(), 2)));
        // Copied because the handler outlives the local list of panels.
        const QUuid panelID = panel.id;
        connect(action, &QAction::triggered, this, [this, panelID] {
            if (shownZoom())
                zooms.setAutoZoomPanel(shownID, panelID);
        });
    }
}

// Looks the zoom up in the current selection and returns a copy, which stays unchanged while a
// setter alters the list. The result is empty when the zoom was removed or the selection no longer
// holds it, and callers then do nothing.
std::optional<VideoAutoZoom> VideoAutoZoomInspector::shownZoom() const {
    for (const VideoAutoZoom& zoom : zooms.selectionAutoZooms())
        if (zoom.id == shownID)
            return zoom;
    return std::nullopt;
}

// The one way in which the tilt controls write. It changes a copy of the stored tilt and stores
// that whole, so a handler touches only its own part and the rest is carried over. Without a
// stored tilt it returns, so a late event from these controls cannot switch the tilt on again.
void VideoAutoZoomInspector::writeTilt(const std::function<void(VideoAutoZoomTilt&)>& change) {
    const std::optional<VideoAutoZoom> zoom = shownZoom();
    if (!zoom || !zoom->tilt)
        return;
    VideoAutoZoomTilt tilt = *zoom->tilt;
    change(tilt);
    zooms.setAutoZoomTilt(shownID, tilt);
}

// Called with true when a drag or edit begins and with false when it ends. The scale, pad, angles,
// pivot and time fields all go through here, so their changes in between belong to one adjustment.
void VideoAutoZoomInspector::editing(bool began) {
    if (began)
        zooms.beginAutoZoomAdjustment();
    else
        zooms.endAutoZoomAdjustment();
}

void VideoAutoZoomInspector::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Catches up with the notifications that were skipped while the panel was hidden.
    refresh();
}

void VideoAutoZoomInspector::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, as when the window is minimised, and leaves
    // the adjustment open. When the program itself hides the panel, the control may not get to
    // report the end of its drag, so the adjustment is ended here.
    if (!event->spontaneous())
        zooms.endAutoZoomAdjustment();
}

} // namespace morvane
