/*
 * Edits the selected speed effect of the current selection and lists all its effects. Data flows
 * one way round: a control calls write() or the speed component, and a model notification leads to
 * refresh(), which refills the rows and the editor from the model. The editor's widgets belong to
 * one effect id, shownID; they are built when another effect is selected and otherwise only
 * refilled. Checkboxes are refilled with their signals blocked, so that showing a value does not
 * write it back. Continuous edits are bracketed by editing(), and hiding the panel closes such a
 * bracket too.
 */
#include "speed/views/VideoSpeedInspector.h"

#include "audio/VideoAudioClip.h"
#include "controls/DisclosureGroup.h"
#include "controls/EditorDivider.h"
#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/FilledValueControl.h"
#include "controls/InspectorRows.h"
#include "controls/ScrubbableTimeField.h"
#include "controls/SymbolIcons.h"
#include "controls/TimeIntervalFields.h"
#include "core/TimecodeFormatter.h"
#include "document/FeatureTable.h"
#include "dynamic/VideoDynamicKind.h"
#include "dynamic/VideoDynamicOverlay.h"
#include "editor/EditorViewModel.h"
#include "media/VideoMediaOverlay.h"
#include "platform/Uuid.h"
#include "speed/editing/VideoSpeedEditing.h"
#include "speed/views/VideoSpeedCurveChoice.h"
#include "speed/views/VideoSpeedTimelineLane.h"
#include "text/VideoTextOverlay.h"
#include "tracking/VideoAutoZoom.h"
#include "tracking/VideoBlurRegion.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <set>
#include <string_view>

namespace morvane {

namespace {

// At this number of effects refresh() disables both add buttons.
constexpr std::size_t maximumEffects = 128;
// Upper limit of a ramp's length field, in seconds.
constexpr double longestRamp = 3600;

template <class Record> const CowVector<Record>& selectionList(const EditorViewModel& model) {
    return model.selectionValue(FeatureTable::entry<Record>());
}

// Ordering by the id's text makes the list independent of the order in the model, so a reordering
// there does not count as a change of choices and does not rebuild the checkboxes.
void sortByIdentityText(std::vector<VideoSpeedInspector::Choice>& choices) {
    std::stable_sort(choices.begin(), choices.end(), [](const auto& a, const auto& b) {
        return Uuid::text(a.id) < Uuid::text(b.id);
    });
}

// The rate row's and the curve tiles' reading of "Выход": the exit; any other title: the entry.
bool isExit(const QString& title) {
    return title == QStringLiteral("Выход");
}

// Shared by the effect's own rate and the boundary rates of both ramps, so the three fields accept
// the same range. The value of 1 stands only until refreshEditor() sets the effect's.
FilledValueControl::Parameters rateParameters(const QString& title) {
    FilledValueControl::Parameters rate;
    rate.title = title;
    rate.symbol = QStringLiteral("speedometer");
    rate.unit = QStringLiteral("×");
    rate.lower = 0.25;
    rate.upper = 16;
    rate.step = 0.05;
    rate.scale = 1;
    rate.decimals = 2;
    rate.value = 1;
    return rate;
}

// Returns the label it was given, so that a note can be created, named and assigned in one
// expression.
QLabel* named(QLabel* label, const QString& name) {
    label->setObjectName(name);
    return label;
}

} // namespace

VideoSpeedInspector::VideoSpeedInspector(EditorViewModel& editor, VideoSpeedEditing& component,
                                         QWidget* parent)
    : QWidget(parent), model(editor), speed(component) {
    setObjectName(QStringLiteral("videoSpeedInspector"));
    // The sidebar's width holds: long titles are cut and notes wrap inside it.
    setMinimumWidth(1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* adding = new QVBoxLayout;
    adding->setSpacing(6);
    addSpeedUp = new QPushButton(QStringLiteral("Добавить ускорение"), this);
    addSpeedUp->setObjectName(QStringLiteral("speed.addSpeedUp"));
    SymbolIcons::setButtonIcon(*addSpeedUp, QStringLiteral("hare"), QSizeF(14, 14),
                               EditorTheme::primary());
    connect(addSpeedUp, &QPushButton::clicked, this,
            [this] { speed.addSpeedEffect(std::nullopt, 2.0); });
    adding->addWidget(addSpeedUp, 0, Qt::AlignLeft);
    addSlowDown = new QPushButton(QStringLiteral("Добавить замедление"), this);
    addSlowDown->setObjectName(QStringLiteral("speed.addSlowDown"));
    SymbolIcons::setButtonIcon(*addSlowDown, QStringLiteral("tortoise"), QSizeF(14, 14),
                               EditorTheme::primary());
    connect(addSlowDown, &QPushButton::clicked, this,
            [this] { speed.addSpeedEffect(std::nullopt, 0.5); });
    adding->addWidget(addSlowDown, 0, Qt::AlignLeft);
    column->addLayout(adding);

    rowsHost = new QWidget(this);
    rowsHost->setObjectName(QStringLiteral("speed.rows"));
    rowsColumn = new QVBoxLayout(rowsHost);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(4);
    column->addWidget(rowsHost);

    selectHint = named(
        ExportViewStyle::note(QStringLiteral("Выберите эффект скорости на таймлайне."), 10, this),
        QStringLiteral("speed.selectHint"));
    column->addWidget(selectHint);
    hint = named(ExportViewStyle::note(QStringLiteral("Эффект начинается у курсора и занимает 5 "
                                                      "секунд. Его границы можно растянуть на "
                                                      "таймлайне."),
                                       10, this),
                 QStringLiteral("speed.hint"));
    column->addWidget(hint);
    editorSlot = new QVBoxLayout;
    editorSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(editorSlot);
    column->addStretch(1);

    // A hidden panel skips the work; showEvent() catches up on whatever changed meanwhile. The
    // jobs topic is needed because refresh() also enables or disables the panel by the model's
    // busy state.
    model.subscribe({Topic::document, Topic::selection, Topic::jobs}, this, [this] {
        if (isVisible())
            refresh();
    });
    // Called directly, since the panel is not yet visible here and the subscription's check would
    // skip it.
    refresh();
}

VideoSpeedInspector::~VideoSpeedInspector() = default;

// ---------------------------------------------------------------------------------------------
// The exclusion choices

std::vector<VideoSpeedInspector::Choice>
VideoSpeedInspector::audioChoices(const EditorViewModel& model) {
    // Exclusion works by logical track, not by clip. Two clips with the same track id give one
    // choice, titled after the clip that comes first in the list.
    std::vector<Choice> choices;
    for (const VideoAudioClip& clip : selectionList<VideoAudioClip>(model)) {
        const QUuid track = clip.logicalTrackID();
        if (std::none_of(choices.begin(), choices.end(),
                         [&](const Choice& each) { return each.id == track; }))
            choices.push_back({track, QStringLiteral("Звук · ") + clip.name});
    }
    sortByIdentityText(choices);
    return choices;
}

std::vector<VideoSpeedInspector::Choice>
VideoSpeedInspector::visualChoices(const EditorViewModel& model) {
    std::vector<Choice> choices;
    // Used for media only, where several records can share one id; the other kinds are added
    // without this check.
    const auto offered = [&](const QUuid& id) {
        return std::any_of(choices.begin(), choices.end(),
                           [&](const Choice& each) { return each.id == id; });
    };
    // All pieces of one webcam recording are one choice.
    for (const VideoMediaOverlay& media : selectionList<VideoMediaOverlay>(model)) {
        // The choice carries the group's id when there is one, so a single entry in
        // excludedObjectIDs stands for the whole recording. Media without a group is offered under
        // its own id and name.
        const QUuid group = media.webcamGroupID.value_or(media.id);
        if (!offered(group))
            choices.push_back({group, media.webcamGroupID
                                          ? QStringLiteral("Вебкамера · изображение")
                                          : media.name});
    }
    // Long texts are cut to their first 36 UTF-16 units to keep the checkbox titles short.
    for (const VideoTextOverlay& text : selectionList<VideoTextOverlay>(model))
        choices.push_back({text.id, QStringLiteral("Текст · ") + text.text.left(36)});
    for (const VideoDynamicOverlay& dynamic : selectionList<VideoDynamicOverlay>(model))
        choices.push_back({dynamic.id, title(dynamic.kind)});
    // Regions on an inserted video are not offered, yet count in the numbers of the others.
    const CowVector<VideoBlurRegion>& regions = selectionList<VideoBlurRegion>(model);
    // The number comes from the position in the full list: of three unnamed regions, with the
    // second on an inserted video, the offered ones are numbered 1 and 3. Closing the gap would
    // change the title of the third.
    for (std::size_t index = 0; index < regions.size(); ++index) {
        const VideoBlurRegion& region = regions[index];
        if (region.targetMediaID)
            continue;
        choices.push_back(
            {region.id, region.name.value_or(QStringLiteral("Объект и фон %1").arg(index + 1))});
    }
    const CowVector<VideoAutoZoom>& zooms = selectionList<VideoAutoZoom>(model);
    for (std::size_t index = 0; index < zooms.size(); ++index)
        choices.push_back({zooms[index].id, QStringLiteral("Приближение %1").arg(index + 1)});
    // Sorting comes after the numbering, so the numbers follow the model's order and may appear
    // out of sequence in the list.
    sortByIdentityText(choices);
    return choices;
}

// ---------------------------------------------------------------------------------------------
// Refresh

void VideoSpeedInspector::refresh() {
    setEnabled(!model.isBusy());
    // A copy of its own, so the loop over the rows does not depend on the model's list staying
    // unchanged.
    const std::vector<VideoSpeedEffect> effects = speed.selectionSpeedEffects().vector();
    const bool full = effects.size() >= maximumEffects;
    addSpeedUp->setEnabled(!full);
    addSlowDown->setEnabled(!full);
    const std::optional<QUuid> selectedID = speed.selectedSpeedEffectID();
    refreshRows(effects, selectedID);

    const std::optional<VideoSpeedEffect> selected = speed.selectedSpeedEffect();
    // At most one of the two hints shows: this one when there are effects but none is selected,
    // the other when there are no effects yet. A selected effect hides both.
    selectHint->setVisible(!selected && !effects.empty());
    hint->setVisible(!selected && effects.empty());
    if (!selected) {
        // The pointers to the editor's controls are valid only while shownEditor is set. Resetting
        // it together with shownID makes the next selection build a new editor, even for the same
        // effect.
        if (shownEditor) {
            delete shownEditor;
            shownEditor = nullptr;
            shownID = QUuid();
        }
        return;
    }
    // Changes to the same effect, such as those made during a drag, keep the controls alive and
    // only refill them. Building comes first because refreshEditor() uses the control pointers
    // without checking them.
    if (!shownEditor || shownID != selected->id)
        buildEditor(*selected);
    refreshEditor(*selected);
}

void VideoSpeedInspector::refreshRows(const std::vector<VideoSpeedEffect>& effects,
                                      const std::optional<QUuid>& selected) {
    // Rows are kept by effect id, so that a redraw during a drag rebuilds nothing.
    keepListedRows(rows, effects);
    const QFont font = ExportViewStyle::font(11);
    for (std::size_t index = 0; index < effects.size(); ++index) {
        const VideoSpeedEffect& effect = effects[index];
        // A reference into the map: an id without a row yields a null pointer, and the widget made
        // below is stored through it.
        QWidget*& row = rows[effect.id];
        if (!row) {
            // The callbacks outlive this call and the list it was given, so they hold a copy of
            // the id rather than the effect.
            const QUuid id = effect.id;
            row = new QWidget(rowsHost);
            row->setObjectName(QStringLiteral("speed.row"));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(6);
            auto* choose = new QPushButton(row);
            choose->setObjectName(QStringLiteral("speed.select"));
            choose->setFlat(true);
            choose->setFont(font);
            // With its horizontal size hint ignored, a long title is cut instead of widening the
            // sidebar, and the button takes the room the remove button leaves.
            choose->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            connect(choose, &QPushButton::clicked, this,
                    [this, id] { speed.selectSpeedEffect(id); });
            line->addWidget(choose, 1);
            auto* remove = new QToolButton(row);
            remove->setObjectName(QStringLiteral("speed.remove"));
            remove->setAutoRaise(true);
            remove->setToolTip(QStringLiteral("Удалить эффект скорости"));
            remove->setAccessibleName(QStringLiteral("Удалить эффект скорости"));
            remove->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("trash"), QSizeF(12, 12),
                                                      EditorTheme::secondary(), 2)));
            connect(remove, &QToolButton::clicked, this,
                    [this, id] { speed.removeSpeedEffect(id); });
            line->addWidget(remove);
        }
        // Positions before index are already settled, so a misplaced row can only lie further on,
        // and inserting it moves it forward. When A, B, C becomes C, A, B, moving C to 0 leaves A
        // and B in place already.
        if (rowsColumn->indexOf(row) != int(index))
            rowsColumn->insertWidget(int(index), row);
        // Finds the button by the object name given above, so the two names must stay the same.
        auto* choose = row->findChild<QPushButton*>(QStringLiteral("speed.select"));
        // An empty selection compares unequal to every id, so no row is then drawn in the accent
        // colour.
        const QColor color =
            selected == effect.id ? EditorTheme::accent() : EditorTheme::secondary();
        const QString text = VideoSpeedTimelineLane::title(effect);
        if (choose->text() != text) {
            choose->setText(text);
            choose->setAccessibleName(text);
        }
        // HexArgb keeps the colour's opacity, which the plain RGB form would drop.
        choose->setStyleSheet(
            QStringLiteral("QPushButton { border: none; text-align: left; color: %1; }")
                .arg(color.name(QColor::HexArgb)));
        choose->setIcon(
            QIcon(SymbolIcons::pixmap(QStringLiteral("speedometer"), QSizeF(12, 12), color, 2)));
    }
    rowsHost->setVisible(!effects.empty());
}

// ---------------------------------------------------------------------------------------------
// The editor of the selected effect

void VideoSpeedInspector::buildEditor(const VideoSpeedEffect& effect) {
    // Deleting the old editor also destroys its child controls, so whatever points to them is
    // reset here. Emptying the shown choices matters as well: if they still equalled the current
    // ones, refreshExclusions() would see no change and the new editor would have no exclusion
    // checkboxes.
    delete shownEditor;
    shownID = effect.id;
    toggles.clear();
    shownAudioChoices.clear();
    shownVisualChoices.clear();
    // transition() appends to the list of tiles, so without this reset the list would still hold
    // the destroyed tiles of the former editor.
    entry = {};
    exit = {};

    shownEditor = new QWidget(this);
    shownEditor->setObjectName(QStringLiteral("speed.editor"));
    shownEditor->setMinimumWidth(1);
    auto* column = new QVBoxLayout(shownEditor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    enabled = new QCheckBox(QStringLiteral("Включено"), shownEditor);
    enabled->setObjectName(QStringLiteral("speed.enabled"));
    enabled->setFont(ExportViewStyle::font(11));
    // toggled also fires on changes made by code, which is why refreshEditor() blocks it while
    // filling the box.
    connect(enabled, &QCheckBox::toggled, this,
            [this](bool on) { write([on](VideoSpeedEffect& e) { e.enabled = on; }); });
    column->addWidget(enabled);

    rate = rateRow(QStringLiteral("Скорость"), shownEditor);
    rate->setObjectName(QStringLiteral("speed.rate"));
    rate->onChange = [this](double value) {
        write([value](VideoSpeedEffect& e) { e.rate = value; });
    };
    column->addWidget(rate);

    auto* times = new QHBoxLayout;
    times->setSpacing(8);
    // The helper itself captures by reference and is used only within this function; the callback
    // it installs holds nothing but this, so it stays valid after the function returns.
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
    start = timeField(QStringLiteral("Начало"), QStringLiteral("speed.start"));
    end = timeField(QStringLiteral("Конец"), QStringLiteral("speed.end"));
    // The other edge stays where it is drawn.
    start->onCommit = [this](double value) {
        // Start and end go in together, the untouched one as its field currently shows it. shownID
        // is read at the commit, so it names the effect this editor was built for.
        speed.retimeSpeedEffect(shownID, value, end->parameters().value);
    };
    end->onCommit = [this](double value) {
        speed.retimeSpeedEffect(shownID, start->parameters().value, value);
    };
    column->addLayout(times);

    auto* ramps = new DisclosureGroup(QStringLiteral("Плавный вход и выход"), false, shownEditor);
    ramps->setObjectName(QStringLiteral("speed.ramps"));
    QVBoxLayout& rampsColumn = ramps->contentLayout();
    rampsColumn.setContentsMargins(0, 8, 0, 0);
    rampsColumn.setSpacing(10);
    QWidget* entryBlock = transition(QStringLiteral("Вход"), entry, &ramps->content());
    entryBlock->setObjectName(QStringLiteral("speed.entry"));
    rampsColumn.addWidget(entryBlock);
    rampsColumn.addWidget(new EditorDivider(&ramps->content()));
    QWidget* exitBlock = transition(QStringLiteral("Выход"), exit, &ramps->content());
    exitBlock->setObjectName(QStringLiteral("speed.exit"));
    rampsColumn.addWidget(exitBlock);
    column->addWidget(ramps);

    auto* exclusions = new DisclosureGroup(QStringLiteral("Исключения"), false, shownEditor);
    exclusions->setObjectName(QStringLiteral("speed.exclusions"));
    QVBoxLayout& exclusionsColumn = exclusions->contentLayout();
    exclusionsColumn.setContentsMargins(0, 8, 0, 0);
    exclusionsColumn.setSpacing(9);
    primaryAudio =
        new QCheckBox(QStringLiteral("Основной звук — в обычной скорости"), &exclusions->content());
    primaryAudio->setObjectName(QStringLiteral("speed.primaryAudio"));
    connect(primaryAudio, &QCheckBox::toggled, this,
            [this](bool on) { write([on](VideoSpeedEffect& e) { e.excludesPrimaryAudio = on; }); });
    exclusionsColumn.addWidget(primaryAudio);
    // Left empty here; refreshExclusions() fills it. A layout of its own keeps the changing
    // checkboxes between the fixed primary audio box and the note below.
    choicesColumn = new QVBoxLayout;
    choicesColumn->setSpacing(9);
    exclusionsColumn.addLayout(choicesColumn);
    exclusionsColumn.addWidget(
        ExportViewStyle::note(QStringLiteral("Отмеченные объекты сохраняют обычную скорость. "
                                             "Музыка звучит непрерывно, а её конец "
                                             "ограничивается длительностью результата."),
                              10, &exclusions->content()));
    column->addWidget(exclusions);

    result = new QLabel(shownEditor);
    result->setObjectName(QStringLiteral("speed.result"));
    QFont resultFont = ExportViewStyle::monospacedFont(11);
    resultFont.setWeight(QFont::Medium);
    result->setFont(resultFont);
    result->setStyleSheet(ExportViewStyle::textColor(EditorTheme::accent()));
    column->addWidget(result);
    column->addWidget(ExportViewStyle::note(
        QStringLiteral("Диапазон и переходы задаются на монтажной шкале. Вместе с видео "
                       "меняется скорость трекинга, анимации и секундомера."),
        10, shownEditor));
    editorSlot->addWidget(shownEditor);
}

// Joins the bracket of a drag but leaves onChange to the caller, since each row writes a different
// field of the effect.
FilledValueControl* VideoSpeedInspector::rateRow(const QString& title, QWidget* parent) {
    auto* control = new FilledValueControl(rateParameters(title), parent);
    control->onEditingChanged = [this](bool began) { editing(began); };
    return control;
}

// Builds one ramp's block and leaves its controls in made for refreshEditor(). Both ramps share
// this code; the title alone decides whether the callbacks write the entry's fields or the exit's.
QWidget* VideoSpeedInspector::transition(const QString& title, Transition& made, QWidget* parent) {
    // Worked out once and captured by value, because the title reference may be gone by the time a
    // callback runs.
    const bool exitSide = isExit(title);
    auto* block = new QWidget(parent);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* heading = new QLabel(title, block);
    heading->setFont(ExportViewStyle::font(11, QFont::DemiBold));
    column->addWidget(heading);

    // No range is set here, as the upper bound depends on the effect; refreshEditor() supplies it
    // with the length.
    FilledValueControl::Parameters length;
    length.title = QStringLiteral("Длительность");
    length.symbol = QStringLiteral("clock");
    length.unit = QStringLiteral("с");
    length.scale = 1;
    length.decimals = 2;
    length.step = 0.05;
    made.length = new FilledValueControl(length, block);
    made.length->setObjectName(QStringLiteral("length"));
    made.length->onEditingChanged = [this](bool began) { editing(began); };
    made.length->onChange = [this, exitSide](double value) {
        // Capturing by reference is enough, because write() runs the change before it returns and
        // does not keep it.
        write([&](VideoSpeedEffect& e) { (exitSide ? e.rampOut : e.rampIn) = value; });
    };
    column->addWidget(made.length);

    made.rate = rateRow(exitSide ? QStringLiteral("Конечная скорость")
                                 : QStringLiteral("Начальная скорость"),
                        block);
    made.rate->setObjectName(QStringLiteral("rate"));
    made.rate->onChange = [this, exitSide](double value) {
        write([&](VideoSpeedEffect& e) { (exitSide ? e.exitRate : e.entryRate) = value; });
    };
    column->addWidget(made.rate);

    auto* grid = new QWidget(block);
    grid->setObjectName(QStringLiteral("curves"));
    grid->setAccessibleName(title + QStringLiteral(": характер изменения скорости"));
    auto* tiles = new QGridLayout(grid);
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setHorizontalSpacing(7);
    tiles->setVerticalSpacing(7);
    // Two tiles to a row, filled from the left: index 2 goes to row 1, column 0, and index 3 to
    // row 1, column 1.
    for (std::size_t index = 0; index < allVideoSpeedCurves.size(); ++index) {
        const VideoSpeedCurve curve = allVideoSpeedCurves[index];
        // Direction and selection are placeholders until refreshEditor() sets them from the
        // effect.
        auto* tile = new VideoSpeedCurveChoice(
            curve, false, false,
            [this, exitSide, curve] {
                write(
                    [&](VideoSpeedEffect& e) { (exitSide ? e.exitCurve : e.entryCurve) = curve; });
            },
            grid);
        const std::string_view name = enumName(curve);
        // A string_view need not end in a null character, so the size is passed along.
        tile->setObjectName(QString::fromUtf8(name.data(), qsizetype(name.size())));
        tiles->addWidget(tile, int(index / 2), int(index % 2));
        made.curves.push_back(tile);
    }
    column->addWidget(grid);
    return block;
}

// Moves values from the effect to the controls, and needs an editor already built for this effect.
// It runs on every refresh, hence also while one of the controls is being dragged.
void VideoSpeedInspector::refreshEditor(const VideoSpeedEffect& effect) {
    const double frame = model.frameDuration();
    const double duration = model.duration();
    {
        // Without the blocker, a changed check mark would emit toggled and write() would send the
        // value straight back to the model.
        const QSignalBlocker quiet(enabled);
        enabled->setChecked(effect.enabled);
    }
    rate->setValue(effect.rate);

    showTimeInterval(*start, *end, effect.start, effect.end, frame, duration);

    // A ramp may span the whole envelope when it is wider than the effect, and never an hour.
    const double longest = std::min(
        std::max(effect.duration(), effect.resolvedEnvelopeEnd() - effect.resolvedEnvelopeStart()),
        longestRamp);
    const auto refreshTransition = [&](Transition& made, double length, double boundary,
                                       VideoSpeedCurve curve, bool descending) {
        // Starts from the field's present parameters, so title, unit and step survive. Range and
        // value are passed together, so the new length is not paired with the range of an earlier
        // state.
        FilledValueControl::Parameters parameters = made.length->parameters();
        parameters.lower = 0;
        parameters.upper = longest;
        parameters.value = length;
        made.length->setParameters(parameters);
        made.rate->setValue(boundary);
        for (VideoSpeedCurveChoice* tile : made.curves)
            tile->setState(descending, tile->curve() == curve);
    };
    // The entry runs from entryRate to rate: from 1 to 2 its glyphs rise, from 1 to 0.5 they fall.
    // Equal rates are drawn as rising.
    refreshTransition(entry, effect.rampIn, effect.entryRate, effect.entryCurve,
                      effect.rate < effect.entryRate);
    // The exit runs the other way, from rate to exitRate, so an effect at 2 that ends at 1 shows
    // falling glyphs.
    refreshTransition(exit, effect.rampOut, effect.exitRate, effect.exitCurve,
                      effect.exitRate < effect.rate);

    {
        const QSignalBlocker quiet(primaryAudio);
        primaryAudio->setChecked(effect.excludesPrimaryAudio);
    }
    refreshExclusions(effect);
    result->setText(QStringLiteral("Результат IN–OUT: ") +
                    TimecodeFormatter::string(speed.selectedOutputDuration(), true));
}

// Works in two steps: the checkboxes are made again only when the offered choices differ from the
// shown ones, while their check marks are set on every call. A toggle changes the marks but not
// the choices, so the box just pressed is not destroyed by the refresh that follows.
void VideoSpeedInspector::refreshExclusions(const VideoSpeedEffect& effect) {
    std::vector<Choice> audio = audioChoices(model);
    std::vector<Choice> visual = visualChoices(model);
    if (audio != shownAudioChoices || visual != shownVisualChoices) {
        // Deleting a box also takes it out of its layout. The list is cleared right after, before
        // new boxes are added, so that it holds no destroyed ones.
        for (const Toggle& toggle : toggles)
            delete toggle.box;
        toggles.clear();
        QWidget* host = primaryAudio->parentWidget();
        const auto add = [&](const Choice& choice, bool isAudio) {
            auto* box = new QCheckBox(choice.title, host);
            box->setObjectName(QStringLiteral("speed.exclusion"));
            box->setProperty("choiceID", choice.id);
            // The callback keeps this copy, since the choice itself is a reference to an element
            // of a local list.
            const QUuid id = choice.id;
            connect(box, &QCheckBox::toggled, this, [this, id, isAudio](bool on) {
                write([&](VideoSpeedEffect& e) {
                    // Tracks and objects are excluded through separate sets, and isAudio picks the
                    // one this box belongs to. Inserting an id already present or erasing an
                    // absent one changes nothing.
                    std::set<QUuid>& set = isAudio ? e.excludedAudioTrackIDs : e.excludedObjectIDs;
                    if (on)
                        set.insert(id);
                    else
                        set.erase(id);
                });
            });
            choicesColumn->addWidget(box);
            toggles.push_back({box, id, isAudio});
        };
        for (const Choice& choice : audio)
            add(choice, true);
        for (const Choice& choice : visual)
            add(choice, false);
        // Moved only after the loops above have read both lists.
        shownAudioChoices = std::move(audio);
        shownVisualChoices = std::move(visual);
    }
    for (const Toggle& toggle : toggles) {
        // Blocks the box's own callback, which would otherwise write to the effect for each mark
        // that changes.
        const QSignalBlocker quiet(toggle.box);
        toggle.box->setChecked(
            (toggle.audio ? effect.excludedAudioTrackIDs : effect.excludedObjectIDs)
                .contains(toggle.id));
    }
}

// Every field edit of the editor except the two time fields comes through here. The effect is
// looked up afresh in the model and only the field in question is changed, so the values shown in
// other controls cannot overwrite newer ones.
void VideoSpeedInspector::write(const std::function<void(VideoSpeedEffect&)>& change) {
    const CowVector<VideoSpeedEffect>& effects = speed.selectionSpeedEffects();
    const auto found = std::find_if(effects.begin(), effects.end(),
                                    [&](const VideoSpeedEffect& e) { return e.id == shownID; });
    // The effect may have been removed since the editor was built; the edit is then dropped
    // without a message.
    if (found == effects.end())
        return;
    // The change is applied to a copy, and the model's record is replaced only through the
    // component.
    VideoSpeedEffect changed = *found;
    change(changed);
    speed.updateSpeedEffect(changed);
}

// Marks the start and end of one continuous edit, so that the component can tell the steps of a
// drag from separate edits.
void VideoSpeedInspector::editing(bool began) {
    if (began)
        speed.beginSpeedAdjustment();
    else
        speed.endSpeedAdjustment();
}

void VideoSpeedInspector::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Notifications that came while the panel was hidden were skipped, so the content is brought
    // up to date here.
    refresh();
}

void VideoSpeedInspector::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, for example on minimising, and leaves the
    // adjustment open. When the application hides the panel, the control may not get to report the
    // end of its drag, so it is ended here, whether or not one was begun.
    if (!event->spontaneous())
        speed.endSpeedAdjustment();
}

} // namespace morvane
