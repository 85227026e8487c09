/*
 * Builds the controls for one blur region and keeps them in step with it. The widgets are created
 * once in the constructor; `showRegion` then remembers the region's id and fills or hides each
 * part through the refresh methods. Edits go the other way: a control's callback looks the region
 * up again by that id and passes the change to the blur component, either by a dedicated command
 * or by `write`, which sends back a changed copy. Nothing can be edited before `showRegion` has
 * named a region the selection contains.
 */
#include "blur/views/VideoBlurRegionSettings.h"

#include "blur/editing/VideoBlurEditing.h"
#include "controls/EditorDivider.h"
#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/FilledValueControl.h"
#include "controls/ScrubbableTimeField.h"
#include "controls/SegmentedPicker.h"
#include "controls/SymbolIcons.h"
#include "core/TimecodeFormatter.h"
#include "editor/EditorViewModel.h"
#include "media/VideoMediaOverlay.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// A key is under the playhead within this many seconds.
constexpr double keyHighlightTolerance = 0.0001;

const QString followsTip = QStringLiteral("Коррекция следует выбранной области и её траектории.");

QLabel* note(const QString& text, const QString& name, QWidget* parent) {
    QLabel* label = ExportViewStyle::note(text, 10, parent);
    label->setObjectName(name);
    return label;
}

// The accessible name starts equal to the title; buttons whose title changes later go through
// `setTitle`, or set both themselves, to keep the two equal.
QPushButton* button(const QString& title, const QString& name, const QString& symbol,
                    QWidget* parent) {
    auto* made = new QPushButton(title, parent);
    made->setObjectName(name);
    made->setAccessibleName(title);
    SymbolIcons::setButtonIcon(*made, symbol, QSizeF(12, 12), EditorTheme::primary());
    return made;
}

// Sets the title and tooltip of a button and of its accessible name together.
void setTitle(QPushButton& target, const QString& title, const QString& symbol) {
    // Compared first, so a refresh that changes nothing leaves the text and the accessible name
    // untouched.
    if (target.text() != title) {
        target.setText(title);
        target.setAccessibleName(title);
    }
    // The icon is drawn anew on each call, because a symbol may change along with the title, as on
    // the box button between "viewfinder" and "checkmark".
    SymbolIcons::setButtonIcon(target, symbol, QSizeF(12, 12), EditorTheme::primary());
}

QString modeDescription(VideoBlurMode mode) {
    switch (mode) {
    case VideoBlurMode::rectangle:
        return QStringLiteral("Размывается весь прямоугольник. Его можно двигать вручную или "
                              "сопровождать трекером.");
    case VideoBlurMode::object:
        return QStringLiteral("Размывается найденный контур объекта внутри рамки. Разместите "
                              "рамку, затем рассчитайте маску.");
    case VideoBlurMode::text:
        return QStringLiteral("Размываются распознанные участки текста внутри рамки. Проверьте "
                              "результат на всём интервале.");
    }
    // Reached only by a value outside the three modes; the note is then empty.
    return {};
}

// Both a missing sample set and an empty one count as no tracked path, so the titles and notes
// treat them alike.
bool hasSamples(const VideoBlurRegion& region) {
    return region.samples && !region.samples->empty();
}

// The value starts at the lower bound as a placeholder within the range; `showRegion` puts the
// region's real value in.
FilledValueControl::Parameters valueParameters(const QString& title, const QString& symbol,
                                               double lower, double upper, double step,
                                               const QString& unit, int decimals) {
    FilledValueControl::Parameters parameters;
    parameters.title = title;
    parameters.symbol = symbol;
    parameters.lower = lower;
    parameters.upper = upper;
    parameters.step = step;
    parameters.unit = unit;
    parameters.scale = 1;
    parameters.decimals = decimals;
    parameters.value = lower;
    return parameters;
}

// Starts from the field's own parameters so that the label and whatever else it holds survive.
// When value, bounds and step are all equal already, the field is not touched.
void setBounds(ScrubbableTimeField& field, double value, double lower, double upper, double step) {
    ScrubbableTimeField::Parameters parameters = field.parameters();
    if (parameters.value == value && parameters.lower == lower && parameters.upper == upper &&
        parameters.step == step)
        return;
    parameters.value = value;
    parameters.lower = lower;
    parameters.upper = upper;
    parameters.step = step;
    field.setParameters(parameters);
}

} // namespace

VideoBlurRegionSettings::VideoBlurRegionSettings(EditorViewModel& editor,
                                                 VideoBlurEditing& component, QWidget* parent)
    : QWidget(parent), model(editor), blur(component) {
    setObjectName(QStringLiteral("blur.settings"));
    // Set before the children are made, so those without a font of their own inherit it.
    setFont(ExportViewStyle::font(11));
    // Long names are cut and notes wrap inside the sidebar's width.
    setMinimumWidth(1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);

    // The target video.
    targetBlock = new QWidget(this);
    targetBlock->setObjectName(QStringLiteral("blur.targetBlock"));
    auto* targetColumn = new QVBoxLayout(targetBlock);
    targetColumn->setContentsMargins(0, 0, 0, 0);
    targetColumn->setSpacing(9);
    auto* targetRow = new QHBoxLayout;
    targetRow->setSpacing(8);
    auto* targetLabel = new QLabel(QStringLiteral("Применить к"), targetBlock);
    targetRow->addWidget(targetLabel);
    target = new QComboBox(targetBlock);
    target->setObjectName(QStringLiteral("blur.target"));
    target->setAccessibleName(QStringLiteral("Применить к"));
    // The width follows the minimum length of 8 characters set below and not the longest entry, so
    // a long clip name cannot widen the sidebar.
    target->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    target->setMinimumContentsLength(8);
    targetLabel->setBuddy(target);
    // `activated` is emitted only when the user picks an entry. Filling the list and setting the
    // index in `refreshTarget` therefore never write a target back and need no signal blocker.
    connect(target, &QComboBox::activated, this, [this](int index) { chooseTarget(index); });
    targetRow->addWidget(target, 1);
    targetColumn->addLayout(targetRow);
    targetNote = note(
        QStringLiteral("Коррекция действует только на выбранную вставку в пределах её времени."),
        QStringLiteral("blur.targetNote"), targetBlock);
    targetColumn->addWidget(targetNote);
    column->addWidget(targetBlock);

    fullFrame = new QCheckBox(QStringLiteral("Весь кадр"), this);
    fullFrame->setObjectName(QStringLiteral("blur.fullFrame"));
    fullFrame->setToolTip(QStringLiteral("Использовать весь кадр выбранного видео как область для "
                                         "коррекции или поиска объекта."));
    // `toggled` also fires when code changes the check mark, which is why `showRegion` blocks the
    // signals of this box, and of the other check boxes, while it sets them.
    connect(fullFrame, &QCheckBox::toggled, this, [this](bool on) {
        if (const std::optional<VideoBlurRegion> region = current())
            blur.setBlurFullFrame(region->id, on);
    });
    column->addWidget(fullFrame);

    // The segments must stay in the order of `allVideoBlurModes`: the callback uses the segment's
    // index to read the mode from that array, and `showRegion` finds the segment by searching the
    // same array. Adding a mode means extending both, and the loop over the fonts.
    mode = new SegmentedPicker(
        {QStringLiteral("Область"), QStringLiteral("Объект"), QStringLiteral("Текст")},
        [this](int index) {
            if (const std::optional<VideoBlurRegion> region = current())
                blur.setBlurMode(region->id, allVideoBlurModes[std::size_t(index)]);
        },
        this);
    mode->setObjectName(QStringLiteral("blur.mode"));
    mode->setAccessibleName(QStringLiteral("Тип выделения"));
    for (int index = 0; index < 3; ++index)
        mode->segment(index).setFont(ExportViewStyle::font(10));
    column->addWidget(mode);
    // Left empty here; `showRegion` fills it with the description of the region's mode.
    modeNote = note(QString(), QStringLiteral("blur.modeNote"), this);
    column->addWidget(modeNote);

    // What is changed: the selection or the rest.
    invertedRow = new QWidget(this);
    invertedRow->setObjectName(QStringLiteral("blur.invertedRow"));
    // The label above its segments: "Вне выделения" needs the sidebar's whole width.
    auto* invertedLine = new QVBoxLayout(invertedRow);
    invertedLine->setContentsMargins(0, 0, 0, 0);
    invertedLine->setSpacing(5);
    auto* invertedLabel = new QLabel(QStringLiteral("Изменять"), invertedRow);
    invertedLine->addWidget(invertedLabel);
    inverted = new SegmentedPicker(
        {QStringLiteral("Выделение"), QStringLiteral("Вне выделения")},
        [this](int index) {
            // Segment 1 is the outside in every mode. For an object region `showRegion` only
            // renames the two segments to "Объект" and "Фон"; the stored meaning stays the same.
            write([index](VideoBlurRegion& region) { region.inverted = index == 1; });
        },
        invertedRow);
    inverted->setObjectName(QStringLiteral("blur.inverted"));
    inverted->setAccessibleName(QStringLiteral("Изменять"));
    inverted->setToolTip(followsTip);
    for (int index = 0; index < 2; ++index)
        inverted->segment(index).setFont(ExportViewStyle::font(10));
    invertedLine->addWidget(inverted);
    column->addWidget(invertedRow);
    // Takes the place of the row above when the whole frame is a plain rectangle; `showRegion`
    // shows one or the other.
    invertedNote =
        note(QStringLiteral("Чтобы изменить только фон, выберите «Объект», затем «Фон»."),
             QStringLiteral("blur.invertedNote"), this);
    column->addWidget(invertedNote);

    fadesIn = new QCheckBox(QStringLiteral("Плавное появление · 300 мс"), this);
    fadesIn->setObjectName(QStringLiteral("blur.fadesIn"));
    fadesIn->setToolTip(QStringLiteral("Коррекция плавно усиливается в первые 300 мс. При обрезке "
                                       "видео появление сохраняет исходное время."));
    connect(fadesIn, &QCheckBox::toggled, this,
            [this](bool on) { write([on](VideoBlurRegion& region) { region.fadesIn = on; }); });
    column->addWidget(fadesIn);

    refineSelection =
        button(QStringLiteral("Выбрать и уточнить объект…"),
               QStringLiteral("object.refineSelection"), QStringLiteral("lasso"), this);
    // Takes no region id, so the component works from its own selection and not from `shownID`.
    connect(refineSelection, &QPushButton::clicked, this,
            [this] { blur.prepareBlurObjectSelection(); });
    column->addWidget(refineSelection, 0, Qt::AlignLeft);

    // The mask of an object or text region.
    maskBlock = new QWidget(this);
    maskBlock->setObjectName(QStringLiteral("blur.maskBlock"));
    auto* maskColumn = new QVBoxLayout(maskBlock);
    maskColumn->setContentsMargins(0, 0, 0, 0);
    maskColumn->setSpacing(9);
    maskColumn->addWidget(note(QStringLiteral("Маска анализируется по опорным кадрам. Один "
                                              "интервал — до 10 минут; результат нужно проверить."),
                               QStringLiteral("blur.maskNote"), maskBlock));
    auto* statusLine = new QHBoxLayout;
    statusLine->setSpacing(6);
    maskIcon = new QLabel(maskBlock);
    statusLine->addWidget(maskIcon);
    maskStatus = new QLabel(maskBlock);
    maskStatus->setObjectName(QStringLiteral("blur.maskStatus"));
    statusLine->addWidget(maskStatus, 1);
    maskColumn->addLayout(statusLine);
    analyzeMask =
        button(QStringLiteral("Маска в выбранной области"), QStringLiteral("blur.analyzeMask"),
               QStringLiteral("square.dashed.inset.filled"), maskBlock);
    analyzeMask->setToolTip(QStringLiteral("Рассчитать или обновить маску на всём интервале по уже "
                                           "заданному положению и траектории области. Движение "
                                           "области не пересчитывается."));
    // Acts on the component's selected region, like the tracking button below, and not on an id
    // given from here. The region shown should therefore be the selected one.
    connect(analyzeMask, &QPushButton::clicked, this, [this] { blur.analyzeSelectedBlurMask(); });
    maskColumn->addWidget(analyzeMask, 0, Qt::AlignLeft);
    maskColumn->addWidget(
        note(QStringLiteral("Сохраняет текущий путь области и рассчитывает только маску."),
             QStringLiteral("blur.maskPathNote"), maskBlock));
    column->addWidget(maskBlock);

    blurEnabled = new QCheckBox(QStringLiteral("Размытие"), this);
    blurEnabled->setObjectName(QStringLiteral("object.blurEnabled"));
    connect(blurEnabled, &QCheckBox::toggled, this,
            [this](bool on) { write([on](VideoBlurRegion& region) { region.blurEnabled = on; }); });
    column->addWidget(blurEnabled);

    // Shared set-up of the sliders, leaving only `onChange` to each caller. `column` is captured
    // as a pointer copy, and the control belongs to this widget through its parent. The start and
    // the end of an interaction are both passed to `adjusting`, so the component can tell which
    // changes fall between them.
    const auto valueControl = [this, column](const FilledValueControl::Parameters& parameters,
                                             const QString& name) {
        auto* control = new FilledValueControl(parameters, this);
        control->setObjectName(name);
        control->setAccessibleName(parameters.title);
        control->onEditingChanged = [this](bool began) { adjusting(began); };
        column->addWidget(control);
        return control;
    };
    strength = valueControl(valueParameters(QStringLiteral("Сила размытия"),
                                            QStringLiteral("drop.halffull"), 5, 60, 1, {}, 0),
                            QStringLiteral("blur.strength"));
    // Strength has a command of its own; exposure and saturation below go through `write` as part
    // of the whole region.
    strength->onChange = [this](double value) {
        if (const std::optional<VideoBlurRegion> region = current())
            blur.setBlurStrength(region->id, value);
    };
    exposure = valueControl(valueParameters(QStringLiteral("Экспозиция"), QStringLiteral("sun.max"),
                                            -4, 4, 0.05, QStringLiteral("EV"), 2),
                            QStringLiteral("blur.exposure"));
    exposure->onChange = [this](double value) {
        write([value](VideoBlurRegion& region) { region.exposure = value; });
    };
    saturation = valueControl(valueParameters(QStringLiteral("Насыщенность"),
                                              QStringLiteral("circle.lefthalf.filled"), 0, 200, 1,
                                              QStringLiteral("%"), 0),
                              QStringLiteral("blur.saturation"));
    // Stored as a factor, 1 leaving the colours as they are; shown in percent.
    saturation->onChange = [this](double value) {
        write([value](VideoBlurRegion& region) { region.saturation = value / 100; });
    };

    // The fields start without useful bounds, since those depend on the region and on the video;
    // `setBounds` supplies them from `showRegion`. As with the sliders, an interaction is
    // bracketed by `adjusting`.
    const auto timeField = [this, column](const QString& label, const QString& name) {
        ScrubbableTimeField::Parameters parameters;
        parameters.label = label;
        auto* field = new ScrubbableTimeField(parameters, this);
        field->setObjectName(name);
        field->setAccessibleName(label);
        field->onEditingChanged = [this](bool began) { adjusting(began); };
        column->addWidget(field);
        return field;
    };
    start = timeField(QStringLiteral("Начало"), QStringLiteral("blur.start"));
    // Only one edge comes from the field. The other is read from the region at the moment of the
    // commit, so a change made to it meanwhile is kept; the end field below mirrors this.
    start->onCommit = [this](double value) {
        if (const std::optional<VideoBlurRegion> region = current())
            blur.setBlurRange(region->id, value, region->end);
    };
    end = timeField(QStringLiteral("Конец"), QStringLiteral("blur.end"));
    end->onCommit = [this](double value) {
        if (const std::optional<VideoBlurRegion> region = current())
            blur.setBlurRange(region->id, region->start, value);
    };

    // The box of its own: manual keys, tracking, the box on the preview.
    area = new QWidget(this);
    area->setObjectName(QStringLiteral("blur.area"));
    auto* areaColumn = new QVBoxLayout(area);
    areaColumn->setContentsMargins(0, 0, 0, 0);
    areaColumn->setSpacing(9);
    auto* keys = new QVBoxLayout;
    keys->setSpacing(8);
    keys->addWidget(new EditorDivider(area));
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    QWidget* keysTitle =
        ExportViewStyle::symbolLabel(QStringLiteral("diamond.fill"), QStringLiteral("Ручные ключи"),
                                     10, EditorTheme::primary(), QFont::DemiBold, area);
    // The lookup depends on `symbolLabel` giving its text label the object name "text"; the result
    // is used directly. Wrapping is turned off to keep the title on one line beside the count.
    keysTitle->findChild<QLabel*>(QStringLiteral("text"))->setWordWrap(false);
    header->addWidget(keysTitle);
    header->addStretch(1);
    keyCount = new QLabel(area);
    keyCount->setObjectName(QStringLiteral("blur.keyCount"));
    keyCount->setFont(ExportViewStyle::monospacedFont(10));
    keyCount->setStyleSheet(ExportViewStyle::textColor(EditorTheme::secondary()));
    header->addWidget(keyCount);
    keys->addLayout(header);
    addKey = button(QStringLiteral("Добавить ключ в текущем кадре"),
                    QStringLiteral("blur.addManualKey"), QStringLiteral("plus"), area);
    addKey->setToolTip(QStringLiteral("Сохранить положение области в текущем кадре. Для "
                                      "следующего ключа перейдите к другому моменту и поправьте "
                                      "рамку."));
    // The region is looked up at the click, so the key goes to the region shown then, and nothing
    // happens when that region has left the selection.
    connect(addKey, &QPushButton::clicked, this, [this] {
        if (const std::optional<VideoBlurRegion> region = current())
            blur.addBlurManualKey(region->id);
    });
    keys->addWidget(addKey, 0, Qt::AlignLeft);
    keyList = new QScrollArea(area);
    keyList->setObjectName(QStringLiteral("blur.keyList"));
    keyList->setFrameShape(QFrame::NoFrame);
    // Lets the rows' host follow the width of the list, so the rows fill it and no horizontal
    // scroll bar is needed.
    keyList->setWidgetResizable(true);
    keyList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    keyList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    keyList->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* keyColumn = new QWidget(keyList);
    keyColumn->setStyleSheet(QStringLiteral("background: transparent;"));
    keyRows = new QVBoxLayout(keyColumn);
    keyRows->setContentsMargins(0, 0, 0, 0);
    keyRows->setSpacing(4);
    // This stretch stays the last item of the layout for good and pushes the rows to the top.
    // `rebuildKeys` relies on it: it removes items until one is left and inserts the new rows
    // before it.
    keyRows->addStretch(1);
    keyList->setWidget(keyColumn);
    keys->addWidget(keyList);
    // Has no title yet: `refreshArea` chooses it, because removing the keys means something else
    // when a tracked path lies beneath them.
    clearKeys = new QPushButton(area);
    clearKeys->setObjectName(QStringLiteral("blur.clearKeys"));
    clearKeys->setFlat(true);
    clearKeys->setFont(ExportViewStyle::font(10));
    clearKeys->setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; color: %1; }")
            .arg(EditorTheme::accent().name(QColor::HexArgb)));
    clearKeys->setToolTip(
        QStringLiteral("Удалить только ручные ключи. Автоматическое сопровождение сохраняется."));
    connect(clearKeys, &QPushButton::clicked, this, [this] {
        if (const std::optional<VideoBlurRegion> region = current())
            blur.clearBlurManualKeys(region->id);
    });
    keys->addWidget(clearKeys, 0, Qt::AlignLeft);
    keysNote = note(QString(), QStringLiteral("blur.keysNote"), area);
    keys->addWidget(keysNote);
    areaColumn->addLayout(keys);

    track = button(QStringLiteral("Отследить движение области"), QStringLiteral("blur.track"),
                   QStringLiteral("point.topleft.down.to.point.bottomright.curvepath"), area);
    connect(track, &QPushButton::clicked, this, [this] { blur.trackSelectedBlurRegion(); });
    areaColumn->addWidget(track, 0, Qt::AlignLeft);
    trackNote = note(QStringLiteral("Сначала рассчитывает движение от курсора, затем маску по "
                                    "новому пути."),
                     QStringLiteral("blur.trackNote"), area);
    areaColumn->addWidget(trackNote);
    edit = button(QStringLiteral("Изменить область"), QStringLiteral("blur.edit"),
                  QStringLiteral("viewfinder"), area);
    // One button with three meanings; `pressBoxButton` decides by the state at the click, and
    // `refreshArea` picks the matching title.
    connect(edit, &QPushButton::clicked, this, [this] { pressBoxButton(); });
    areaColumn->addWidget(edit, 0, Qt::AlignLeft);
    column->addWidget(area);
}

// ---------------------------------------------------------------------------------------------
// Pure parts

int VideoBlurRegionSettings::keyListHeight(std::size_t keys) {
    // A row is 28 high with 4 between rows, so n rows need 28n + 4(n - 1) = 32n - 4. Three keys
    // give 92; four would give 124 and are held at 116, which leaves the fourth row partly
    // visible, and the list scrolls. Needs at least one key, as zero would give -4.
    return std::min(32 * int(keys) - 4, 116);
}

// The start time is added only when another target with a different id has the same name. Two
// inserts called "clip" both get their times, while a single "clip" keeps its plain name. `target`
// may itself be in the list, hence the comparison of ids.
QString VideoBlurRegionSettings::targetTitle(const VideoMediaOverlay& target,
                                             const std::vector<VideoMediaOverlay>& targets) {
    const bool shared = std::any_of(targets.begin(), targets.end(), [&](const auto& other) {
        return other.id != target.id && other.name == target.name;
    });
    return shared ? target.name + QStringLiteral(" · ") + TimecodeFormatter::string(target.start)
                  : target.name;
}

// ---------------------------------------------------------------------------------------------
// Writing

std::optional<VideoBlurRegion> VideoBlurRegionSettings::current() const {
    // Searched afresh on each call, because the region may have been changed or deleted since it
    // was shown. The result is a copy, so changing it has no effect on the model until it is sent
    // back.
    for (const VideoBlurRegion& region : blur.selectionBlurRegions())
        if (region.id == shownID)
            return region;
    return std::nullopt;
}

// Reads the current region, changes the copy and sends it back whole. Starting from the current
// state and not from the one last shown keeps the other fields as they are now. Without a region
// the change is dropped.
template <class Change> void VideoBlurRegionSettings::write(Change change) {
    std::optional<VideoBlurRegion> region = current();
    if (!region)
        return;
    change(*region);
    blur.updateBlurRegion(*region);
}

// Each begin needs its matching end, so a control must report both through `onEditingChanged`.
void VideoBlurRegionSettings::adjusting(bool began) {
    if (began)
        blur.beginBlurAdjustment();
    else
        blur.endBlurAdjustment();
}

void VideoBlurRegionSettings::chooseTarget(int index) {
    const std::optional<VideoBlurRegion> region = current();
    // A negative index means no entry; it must not reach the lookup below, whose null id would be
    // taken for the main video.
    if (!region || index < 0)
        return;
    const QUuid id = target->itemData(index).toUuid();
    // The main video is stored in the list as a null id and in the region as no target, so the one
    // is turned into the other here. `refreshTarget` makes the opposite step with `value_or`.
    blur.setBlurTarget(region->id, id.isNull() ? std::nullopt : std::optional(id));
}

void VideoBlurRegionSettings::pressBoxButton() {
    const std::optional<VideoBlurRegion> region = current();
    if (!region)
        return;
    // The order of these cases must match the titles in `refreshArea`. A region on an insert comes
    // first: its area is set elsewhere, even while box editing is on for the main video.
    if (region->targetMediaID)
        blur.prepareBlurMediaArea();
    else if (blur.isEditingBlur)
        blur.finishBlurEditing();
    else
        blur.selectBlurRegion(region->id);
}

// ---------------------------------------------------------------------------------------------
// Showing

void VideoBlurRegionSettings::showRegion(const VideoBlurRegion& region) {
    // Set before anything else, since `refreshTime`, reached through `refreshArea`, finds the
    // region by this id. The callbacks use it too.
    shownID = region.id;
    refreshTarget(region);
    {
        // Without the blocker `setChecked` would emit `toggled` and send the value just read back
        // as an edit, for instance when the user merely selects another region.
        const QSignalBlocker quiet(fullFrame);
        fullFrame->setChecked(region.usesFullFrame);
    }
    // The distance from the start of the array is the segment's index, the reverse of the lookup
    // in the picker's callback.
    mode->setCurrent(
        int(std::find(allVideoBlurModes.begin(), allVideoBlurModes.end(), region.mode) -
            allVideoBlurModes.begin()));
    modeNote->setText(modeDescription(region.mode));

    // A rectangle over the full frame leaves nothing outside it, so choosing a side makes no sense
    // and the note explains how to reach the background. A full-frame object or text region still
    // has two sides.
    const bool replacesSide = region.usesFullFrame && region.mode == VideoBlurMode::rectangle;
    invertedRow->setVisible(!replacesSide);
    invertedNote->setVisible(replacesSide);
    const bool object = region.mode == VideoBlurMode::object;
    inverted->segment(0).setText(object ? QStringLiteral("Объект") : QStringLiteral("Выделение"));
    inverted->segment(1).setText(object ? QStringLiteral("Фон") : QStringLiteral("Вне выделения"));
    inverted->setCurrent(region.inverted ? 1 : 0);

    {
        const QSignalBlocker quiet(fadesIn);
        fadesIn->setChecked(region.fadesIn);
    }
    refineSelection->setVisible(object);
    refreshMask(region);
    {
        const QSignalBlocker quiet(blurEnabled);
        blurEnabled->setChecked(region.blurEnabled);
    }
    // Only the strength goes with the blur switch: exposure and saturation are corrections of
    // their own and stay available with the blur off.
    strength->setVisible(region.blurEnabled);
    strength->setValue(region.strength);
    exposure->setValue(region.exposure);
    // The reverse of the division in `onChange`: a stored 1.2 is shown as 120 and written back as
    // 1.2.
    saturation->setValue(region.saturation * 100);

    const double frame = model.frameDuration();
    const double duration = model.duration();
    // Keeps the range at least one frame long. With frames of 0.04 s, a duration of 10 and a
    // region from 2 to 5, the start may go from 0 to 4.96 and the end from 2.04 to 10. `std::max`
    // and `std::min` keep the bounds inside the video when the region lies within a frame of its
    // beginning or end.
    setBounds(*start, region.start, 0, std::max(region.end - frame, 0.0), frame);
    setBounds(*end, region.end, std::min(region.start + frame, duration), duration, frame);

    area->setVisible(!region.usesFullFrame);
    // A full-frame region has its area controls hidden, so their old contents may stay until a
    // region with a box is shown.
    if (!region.usesFullFrame)
        refreshArea(region);
}

void VideoBlurRegionSettings::refreshTarget(const VideoBlurRegion& region) {
    const std::vector<VideoMediaOverlay> targets = blur.blurVideoTargets();
    // Also shown when no insert is left but the region still points to one; otherwise the user
    // could not move it back to the main video.
    targetBlock->setVisible(!targets.empty() || region.targetMediaID);
    targetNote->setVisible(region.targetMediaID.has_value());
    // `isVisibleTo` asks about the block itself and not about the screen, so the list is filled
    // even while the whole page is hidden.
    if (!targetBlock->isVisibleTo(this))
        return;
    std::vector<std::pair<QString, QUuid>> entries{{QStringLiteral("Основное видео"), QUuid()}};
    for (const VideoMediaOverlay& each : targets)
        entries.emplace_back(targetTitle(each, targets), each.id);
    // A target that is gone gets an entry of its own. Without it `findData` would return -1 and
    // the picker would show nothing for this region.
    if (region.targetMediaID &&
        std::none_of(targets.begin(), targets.end(), [&](const VideoMediaOverlay& each) {
            return each.id == *region.targetMediaID;
        }))
        entries.emplace_back(QStringLiteral("Вставка недоступна"), *region.targetMediaID);
    // The entries change rarely: the picker is filled again only then, so an open list stays.
    bool same = target->count() == int(entries.size());
    for (int index = 0; same && index < target->count(); ++index)
        same = target->itemText(index) == entries[std::size_t(index)].first &&
               target->itemData(index).toUuid() == entries[std::size_t(index)].second;
    if (!same) {
        target->clear();
        for (const auto& [title, id] : entries)
            target->addItem(title, id);
    }
    // No target is looked up as the null id, which is the entry for the main video.
    target->setCurrentIndex(target->findData(region.targetMediaID.value_or(QUuid())));
}

void VideoBlurRegionSettings::refreshMask(const VideoBlurRegion& region) {
    maskBlock->setVisible(region.mode != VideoBlurMode::rectangle);
    if (region.mode == VideoBlurMode::rectangle)
        return;
    // Asks about the component's selected region and not about the argument, so the status is
    // right only while the two are the same region.
    const bool ready = blur.selectedBlurMaskReady();
    QString symbol = QStringLiteral("clock.arrow.circlepath");
    QString text = QStringLiteral("Нужно рассчитать маску");
    QColor color = EditorTheme::systemOrange();
    // The review case comes before the plain ready one, which would otherwise hide it. It changes
    // the symbol and the text but keeps the orange of the missing mask; only a ready mask without
    // a need for review gets the accent colour.
    if (ready && blur.selectedBlurMaskNeedsReview()) {
        symbol = QStringLiteral("exclamationmark.triangle");
        text = QStringLiteral("Проверьте результат");
    } else if (ready) {
        symbol = QStringLiteral("checkmark.circle");
        text = QStringLiteral("Маска рассчитана");
        color = EditorTheme::accent();
    }
    maskIcon->setPixmap(SymbolIcons::pixmap(symbol, QSizeF(12, 12), color, devicePixelRatioF()));
    maskStatus->setText(text);
    maskStatus->setStyleSheet(ExportViewStyle::textColor(color));
    // Tracked samples or manual keys mean that the box has a path, and the title then says that
    // the mask follows it. A box without either stays in one place.
    setTitle(*analyzeMask,
             hasSamples(region) || !region.manualKeys.empty()
                 ? QStringLiteral("Маска по текущей траектории")
                 : QStringLiteral("Маска в выбранной области"),
             QStringLiteral("square.dashed.inset.filled"));
}

void VideoBlurRegionSettings::refreshArea(const VideoBlurRegion& region) {
    const bool samples = hasSamples(region);
    const bool keyed = !region.manualKeys.empty();
    keyCount->setText(QString::number(region.manualKeys.size()));
    // Done before `refreshTime` at the end, which colours the rows created here.
    rebuildKeys(region);
    keyList->setVisible(keyed);
    clearKeys->setVisible(keyed);
    // Keys lie over the tracked path, so removing them brings that path back if there are samples;
    // otherwise they are simply deleted.
    clearKeys->setText(samples ? QStringLiteral("Вернуть автоматическую траекторию")
                               : QStringLiteral("Удалить ручные ключи"));
    clearKeys->setAccessibleName(clearKeys->text());
    // Samples are tested before keys: with a tracked path the note has to explain how both
    // combine, whether or not there are keys yet.
    if (samples)
        keysNote->setText(QStringLiteral("Правка рамки добавляет ручной ключ. До первого ключа "
                                         "сохраняется автоматический путь, между ручными ключами "
                                         "— плавное движение, после последнего — удержание."));
    else if (keyed)
        keysNote->setText(QStringLiteral("Правка рамки добавляет ручной ключ. Между ключами "
                                         "область движется плавно, после последнего — "
                                         "удерживается."));
    else
        keysNote->setText(QStringLiteral("Для движения области добавьте первый ключ. Затем "
                                         "перейдите к другому моменту и поправьте рамку — "
                                         "появится следующий ключ."));

    const bool rectangle = region.mode == VideoBlurMode::rectangle;
    setTitle(*track,
             rectangle ? QStringLiteral("Отследить движение области")
                       : QStringLiteral("Движение области + маска"),
             QStringLiteral("point.topleft.down.to.point.bottomright.curvepath"));
    track->setToolTip(rectangle ? QStringLiteral("Рассчитать движение области от курсора до конца "
                                                 "её интервала. Уже проверенное начало "
                                                 "сохраняется.")
                                : QStringLiteral("Рассчитать движение области от курсора, затем "
                                                 "маску вдоль нового пути. Уже проверенное начало "
                                                 "сохраняется."));
    // Only object and text regions get a mask after the movement, so the note about that order is
    // hidden for a rectangle.
    trackNote->setVisible(!rectangle);

    // Tested in the same order as in `pressBoxButton`, so that the title names what a click will
    // do.
    if (region.targetMediaID)
        setTitle(*edit, QStringLiteral("Задать область на вставке…"), QStringLiteral("viewfinder"));
    else if (blur.isEditingBlur)
        setTitle(*edit, QStringLiteral("Готово"), QStringLiteral("checkmark"));
    else
        setTitle(*edit, QStringLiteral("Изменить область"), QStringLiteral("viewfinder"));
    // Comes last, as rows that `rebuildKeys` has just made have no colour or icon until this call.
    refreshTime();
}

// Keys are compared by id and time, so the rows are made again when a key is added, removed, moved
// or reordered, but not on other refreshes. This keeps the widgets, their focus and the scroll
// position in place during ordinary updates.
void VideoBlurRegionSettings::rebuildKeys(const VideoBlurRegion& region) {
    std::vector<std::pair<QUuid, double>> listed;
    for (const BlurManualKey& key : region.manualKeys)
        listed.emplace_back(key.id, key.time);
    if (listed == shownKeys)
        return;
    shownKeys = listed;
    // Stops at one item, the stretch added in the constructor.
    while (keyRows->count() > 1) {
        QLayoutItem* item = keyRows->takeAt(0);
        // A row may be the sender of the click that removed its key.
        QWidget* old = item->widget();
        old->hide();
        // Detached at once, because the deletion itself waits for the event loop. Until then
        // `findChildren` in `refreshTime` would still find the old buttons under the host.
        old->setParent(nullptr);
        old->deleteLater();
        // `takeAt` hands over the layout item, which does not own its widget, so the two are
        // deleted separately.
        delete item;
    }
    QWidget* host = keyList->widget();
    int index = 0;
    for (const auto& [id, time] : listed) {
        const QString text = TimecodeFormatter::string(time);
        auto* row = new QFrame(host);
        row->setObjectName(QStringLiteral("blur.keyRow"));
        row->setFixedHeight(28);
        row->setStyleSheet(QStringLiteral(".QFrame { background: %1; border-radius: 5px; }")
                               .arg(EditorTheme::withOpacity(EditorTheme::background(), 0.5)
                                        .name(QColor::HexArgb)));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        auto* go = new QPushButton(text, row);
        go->setObjectName(QStringLiteral("blur.keyTime"));
        go->setFlat(true);
        go->setFont(ExportViewStyle::monospacedFont(10));
        go->setFixedHeight(28);
        go->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        go->setAccessibleName(QStringLiteral("Перейти к ручному ключу ") + text);
        // Read back by `refreshTime`, which compares the exact number and not the formatted text
        // of the button.
        go->setProperty("keyTime", time);
        // The key's id is copied into the handler, since `listed` is gone by the time of a click.
        // `shownID` is read at the click and so names the region shown then. The remove button
        // below does the same.
        connect(go, &QPushButton::clicked, this,
                [this, keyID = id] { blur.selectBlurManualKey(shownID, keyID); });
        line->addWidget(go, 1);
        auto* remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("blur.keyRemove"));
        remove->setAutoRaise(true);
        remove->setFixedSize(28, 28);
        remove->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("trash"), QSizeF(10, 10),
                                                  EditorTheme::secondary(), devicePixelRatioF())));
        remove->setToolTip(QStringLiteral("Удалить ручной ключ"));
        remove->setAccessibleName(QStringLiteral("Удалить ручной ключ ") + text);
        connect(remove, &QToolButton::clicked, this,
                [this, keyID = id] { blur.removeBlurManualKey(shownID, keyID); });
        line->addWidget(remove);
        // Counting up from 0 keeps the keys in the region's order and the stretch behind them.
        keyRows->insertWidget(index++, row);
    }
    // With no keys the height stays as it was: the formula would be negative, and `refreshArea`
    // hides the list anyway.
    if (!listed.empty())
        keyList->setFixedHeight(keyListHeight(listed.size()));
}

// Updates only what depends on the playhead: whether a key can be added and which key is marked.
// It looks the region up itself and creates no rows, so it can run without a full `showRegion`.
void VideoBlurRegionSettings::refreshTime() {
    const std::optional<VideoBlurRegion> region = current();
    if (!region || region->usesFullFrame)
        return;
    // A key can be added only while the region is active at the playhead, measured in the region's
    // own local time.
    addKey->setEnabled(region->isActive(blur.blurLocalTime(*region)));
    const double now = model.currentTime;
    for (QPushButton* go :
         keyList->widget()->findChildren<QPushButton*>(QStringLiteral("blur.keyTime"))) {
        // A small tolerance stands in for equality of doubles. A key at 2.5 is marked with the
        // playhead at 2.50005, but not at 2.51. Several keys within the tolerance would all be
        // marked.
        const bool under =
            std::abs(go->property("keyTime").toDouble() - now) <= keyHighlightTolerance;
        // The property remembers the last state, so only rows whose state changed get a new style
        // sheet and icon. On a new row it is not valid yet, so the row is styled whatever its
        // state.
        if (go->property("current").isValid() && go->property("current").toBool() == under)
            continue;
        go->setProperty("current", under);
        const QColor color = under ? EditorTheme::accent() : EditorTheme::secondary();
        go->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; "
                                         "padding: 0 7px; color: %1; }")
                              .arg(color.name(QColor::HexArgb)));
        go->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("diamond.fill"), QSizeF(10, 10), color,
                                              devicePixelRatioF())));
    }
}

// Tells whether the area is shown within this widget, even when the widget itself or its page is
// hidden; `isVisible` would then be false.
bool VideoBlurRegionSettings::showsAreaControls() const {
    return area->isVisibleTo(this);
}

} // namespace morvane
