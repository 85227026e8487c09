/*
 * Builds and keeps up to date the sidebar page for media overlays: a webcam slot, an add button, a
 * row per overlay, and an editor for the one selected. Data flows one way in refresh(), which
 * reads the selection from `media` and pushes stored values into the controls. User input goes
 * back through write(), which alters a copy of the stored overlay and submits it, or through range
 * and mode calls on `media`. Continuous gestures are bracketed by adjust(), and typing a name by
 * the `naming` flag with endNaming(). The editor is built once per overlay id and refilled after
 * that, so `shownID`, `shownModes` and the control pointers must change together with it.
 */
#include "media/views/VideoMediaInspector.h"

#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/FilledValueControl.h"
#include "controls/FilledValueInputView.h"
#include "controls/InspectorRows.h"
#include "controls/MenuButton.h"
#include "controls/ScrubbableTimeField.h"
#include "controls/SegmentedPicker.h"
#include "controls/SymbolIcons.h"
#include "controls/VideoOverlayTransformControls.h"
#include "editor/EditorComponentRegistry.h"
#include "editor/EditorViewModel.h"
#include "media/editing/VideoMediaEditing.h"
#include "webcam/editing/WebcamRecordingEditing.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace morvane {

namespace {

// Shared by the page column, the webcam slot, the controls block and the editor, so sections stay
// evenly spaced wherever they are nested.
constexpr int spacing = 12;

// The position in this list is the item index of both animation pickers: animationPicker() adds
// items in this order, indexOf() turns a value into an index, and the `activated` handlers turn an
// index back into a value. The list is built on the first call and kept, so the returned reference
// stays valid.
const std::vector<VideoMediaEntrance>& animations() {
    static const std::vector<VideoMediaEntrance> all = [] {
        std::vector<VideoMediaEntrance> values;
        for (const auto& [value, name] : EnumNames<VideoMediaEntrance>::values)
            values.push_back(value);
        return values;
    }();
    return all;
}

// The title is used both as the visible label and as the accessible name; a caller that needs a
// different spoken name sets it afterwards, as the exit picker does. The row's layout is handed to
// `column`, while the label and the picker belong to `parent`.
QComboBox* animationPicker(const QString& title, const QString& name, QWidget* parent,
                           QVBoxLayout& column) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* label = new QLabel(title, parent);
    row->addWidget(label);
    auto* picker = new QComboBox(parent);
    picker->setObjectName(name);
    picker->setAccessibleName(title);
    for (const VideoMediaEntrance animation : animations())
        picker->addItem(videoMediaEntranceTitle(animation));
    label->setBuddy(picker);
    row->addWidget(picker, 1);
    column.addLayout(row);
    return picker;
}

// Gives the picker index for a value, relying on the same order in which the items were added. A
// value absent from the list would give the list's size, one past the last item.
int indexOf(VideoMediaEntrance animation) {
    const auto& all = animations();
    return int(std::find(all.begin(), all.end(), animation) - all.begin());
}

// The switch has no default case, so a compiler that checks enum switches can point here when a
// mode is added; the empty string after it serves values outside the named ones.
QString modeTitle(VideoMediaMode mode) {
    switch (mode) {
    case VideoMediaMode::fullFrame:
        return QStringLiteral("Весь кадр");
    case VideoMediaMode::pip:
        return QStringLiteral("В картинке");
    case VideoMediaMode::block:
        return QStringLiteral("Кадрирование");
    }
    return {};
}

// Starts from the field's present parameters and replaces just the value, bounds and step, so the
// label and colour set in timeField() survive each refresh.
void setTimeField(ScrubbableTimeField& field, double value, double lower, double upper,
                  double step) {
    ScrubbableTimeField::Parameters parameters = field.parameters();
    parameters.value = value;
    parameters.lower = lower;
    parameters.upper = upper;
    parameters.step = step;
    field.setParameters(parameters);
}

} // namespace

VideoMediaInspector::VideoMediaInspector(EditorViewModel& editor, VideoMediaEditing& component,
                                         WebcamRecordingEditing& recording, QWidget* parent)
    : QWidget(parent), model(editor), media(component), webcam(recording) {
    setObjectName(QStringLiteral("videoMediaInspector"));
    setFont(ExportViewStyle::font(11));
    // The sidebar's width holds: long names are cut and notes wrap inside it.
    setMinimumWidth(1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);

    QWidget* header = ExportViewStyle::sectionTitle(QStringLiteral("МЕДИА"),
                                                    QStringLiteral("photo.on.rectangle"), this);
    header->setObjectName(QStringLiteral("media.header"));
    column->addWidget(header);

    // Holds the section handed over by setWebcamSection(). It sits beside `controls`, not inside
    // it, so refresh() can hide or disable the media controls while the webcam section stays
    // usable.
    webcamSlot = new QWidget(this);
    webcamSlot->setObjectName(QStringLiteral("media.webcam"));
    webcamColumn = new QVBoxLayout(webcamSlot);
    webcamColumn->setContentsMargins(0, 0, 0, 0);
    webcamColumn->setSpacing(spacing);
    column->addWidget(webcamSlot);

    controls = new QWidget(this);
    controls->setObjectName(QStringLiteral("media.controls"));
    controls->setMinimumWidth(1);
    auto* part = new QVBoxLayout(controls);
    part->setContentsMargins(0, 0, 0, 0);
    part->setSpacing(spacing);

    add = new MenuButton(controls);
    add->setObjectName(QStringLiteral("media.add"));
    add->setText(QStringLiteral("Добавить медиа"));
    add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    add->setIcon(QIcon(
        SymbolIcons::pixmap(QStringLiteral("plus"), QSizeF(12, 12), EditorTheme::accent(), 2)));
    add->setStyleSheet(
        QStringLiteral("QToolButton { border: none; padding: 8px; border-radius: 7px; "
                       "background: %1; color: %2; }"
                       "QToolButton::menu-indicator { image: none; }")
            .arg(EditorTheme::withOpacity(EditorTheme::accent(), 0.08).name(QColor::HexArgb),
                 EditorTheme::accent().name(QColor::HexArgb)));
    auto* menu = new QMenu(add);
    menu->setObjectName(QStringLiteral("media.addMenu"));
    // Both actions merely start the work in `media`; nothing is updated here. The page follows
    // through the subscription below, for instance by showing the reading row while an import is
    // under way.
    connect(menu->addAction(QStringLiteral("Открыть файл…")), &QAction::triggered, this,
            [this] { media.importVideoMedia(); });
    connect(menu->addAction(QStringLiteral("Буфер обмена")), &QAction::triggered, this,
            [this] { media.pasteVideoMedia(); });
    add->setMenu(menu);
    part->addWidget(add, 0, Qt::AlignLeft);

    reading = new QWidget(controls);
    reading->setObjectName(QStringLiteral("media.reading"));
    auto* readingRow = new QHBoxLayout(reading);
    readingRow->setContentsMargins(0, 0, 0, 0);
    readingRow->setSpacing(6);
    auto* spinner = new QProgressBar(reading);
    // An equal minimum and maximum of 0 puts a QProgressBar into its busy state, which suits a
    // read whose progress is not known here.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 6);
    readingRow->addWidget(spinner);
    readingRow->addWidget(new QLabel(QStringLiteral("Читаю медиа…"), reading));
    readingRow->addStretch(1);
    part->addWidget(reading);

    // Rows live in their own host, apart from the editor, so replacing the editor on a new
    // selection leaves the list untouched.
    rowsHost = new QWidget(controls);
    rowsHost->setObjectName(QStringLiteral("media.rows"));
    rowsColumn = new QVBoxLayout(rowsHost);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(4);
    part->addWidget(rowsHost);

    hint = ExportViewStyle::note(QStringLiteral("Добавьте изображение, PNG с прозрачностью или "
                                                "видео. Непересекающиеся интервалы используют "
                                                "общую дорожку."),
                                 10, controls);
    hint->setObjectName(QStringLiteral("media.hint"));
    part->addWidget(hint);

    // An empty place for the editor of the selected overlay. buildEditor() puts a widget in it,
    // and deleting that widget takes it out of the layout again.
    editorSlot = new QVBoxLayout;
    editorSlot->setContentsMargins(0, 0, 0, 0);
    part->addLayout(editorSlot);
    column->addWidget(controls);
    column->addStretch(1);

    // Changes that arrive while the page is hidden are skipped, since showEvent() refreshes once
    // when it reappears. Dropping either half would waste work on a hidden page or show it with
    // old values.
    model.subscribe({Topic::document, Topic::selection, Topic::jobs}, this, [this] {
        if (isVisible())
            refresh();
    });
    refresh();
}

// The search is limited to direct children because deleting a widget deletes its own children too;
// a recursive list would hold pointers to widgets already gone by the time the loop reached them.
VideoMediaInspector::~VideoMediaInspector() {
    // A control destroyed in the middle of a gesture reports its end, which closes the media
    // adjustment: the controls go while the inspector is still whole, so that it reaches it.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

// Takes the webcam component from the model's registry, so the caller supplies just the model and
// the media component. The result is owned by `parent` when one is given, otherwise by the caller.
VideoMediaInspector* VideoMediaInspector::forEditor(EditorViewModel& model,
                                                    VideoMediaEditing& media, QWidget* parent) {
    return new VideoMediaInspector(model, media,
                                   model.componentRegistry().get<WebcamRecordingEditing>(), parent);
}

// The order is that of the segments in the mode picker: index 0 is the full frame, 1 the picture
// in picture, and 2 the block when it is allowed. Putting the optional mode last keeps the other
// two indices fixed.
std::vector<VideoMediaMode> VideoMediaInspector::offeredModes(bool allowsBlock) {
    std::vector<VideoMediaMode> modes{VideoMediaMode::fullFrame, VideoMediaMode::pip};
    if (allowsBlock)
        modes.push_back(VideoMediaMode::block);
    return modes;
}

// Reparenting makes the slot the owner of the section, so it is destroyed with the page. The
// refresh then settles whether the slot shows for the present selection.
void VideoMediaInspector::setWebcamSection(QWidget* section) {
    section->setParent(webcamSlot);
    webcamColumn->addWidget(section);
    refresh();
}

// ---------------------------------------------------------------------------------------------
// Refresh

void VideoMediaInspector::refresh() {
    // `selected` may be a webcam piece, while `ordinary` is what the editor below works on. Both
    // are copies held in optionals, so they stay readable while the widgets are rebuilt from them.
    const std::optional<VideoMediaOverlay> selected = media.selectedVideoMedia();
    const std::optional<VideoMediaOverlay> ordinary = media.selectedOrdinaryVideoMedia();
    const bool importingWebcam = webcam.isImportingWebcam;
    webcamSlot->setVisible(!ordinary || importingWebcam);
    // A webcam piece or reveal is edited in the webcam section alone.
    const bool webcamSelected =
        (selected && selected->webcamGroupID) || webcam.selectedWebcamRevealID().has_value();
    // Hiding depends on the selection, disabling on the model being busy. Both act on the whole
    // block, so the add button, the rows and the editor follow together without being handled one
    // by one.
    controls->setVisible(!webcamSelected);
    controls->setEnabled(!model.isBusy());
    reading->setVisible(media.isImportingVideoMedia && !importingWebcam);

    // Overlays with a webcam group are left out, so the rows show ordinary media alone. With two
    // ordinary overlays and one webcam piece in the selection list, two rows appear.
    std::vector<VideoMediaOverlay> listed;
    for (const VideoMediaOverlay& overlay : media.selectionVideoMedia())
        if (!overlay.webcamGroupID)
            listed.push_back(overlay);
    refreshRows(listed, media.selectedVideoMediaID());
    hint->setVisible(!ordinary && !model.hasWebcamTrack());

    // An ordinary selection alone is not enough: while a webcam reveal is selected the editor goes
    // as well. Naming is closed before the deletion so its adjustment does not stay open, and
    // `shownID` is cleared so that selecting the same overlay again builds a new editor.
    if (!ordinary || webcamSelected) {
        if (shownEditor) {
            endNaming();
            delete shownEditor;
            shownEditor = nullptr;
            shownID = QUuid();
        }
        return;
    }
    // A rebuild happens for a different overlay id alone. Changes to the same overlay just refill
    // the controls, so a slider or text field in use is not destroyed under the user's hand.
    if (!shownEditor || shownID != ordinary->id)
        buildEditor(*ordinary);
    refreshEditor(*ordinary);
}

void VideoMediaInspector::refreshRows(const std::vector<VideoMediaOverlay>& overlays,
                                      const std::optional<QUuid>& selected) {
    // Rows are kept by overlay id, so that a redraw during a drag rebuilds nothing.
    keepListedRows(rows, overlays);
    for (std::size_t index = 0; index < overlays.size(); ++index) {
        const VideoMediaOverlay& overlay = overlays[index];
        // A reference into the map: an id seen for the first time yields a null pointer, and the
        // widget created below is stored through it.
        QWidget*& row = rows[overlay.id];
        if (!row) {
            // The handlers capture a copy of the id, because the row outlives this call while
            // `overlay` refers to a list that does not.
            const QUuid id = overlay.id;
            row = new QWidget(rowsHost);
            row->setObjectName(QStringLiteral("media.row"));
            row->setAttribute(Qt::WA_StyledBackground);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(0);
            auto* choose = new QPushButton(row);
            choose->setObjectName(QStringLiteral("media.select"));
            choose->setFlat(true);
            // With an ignored width hint a long name cannot push the row wider; the button takes
            // what the remove button leaves and the text is cut.
            choose->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            connect(choose, &QPushButton::clicked, this,
                    [this, id] { media.selectVideoMedia(id); });
            line->addWidget(choose, 1);
            auto* remove = new QToolButton(row);
            remove->setObjectName(QStringLiteral("media.remove"));
            remove->setAutoRaise(true);
            remove->setToolTip(QStringLiteral("Удалить медиа"));
            remove->setAccessibleName(QStringLiteral("Удалить медиа"));
            remove->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 10px; }"));
            connect(remove, &QToolButton::clicked, this,
                    [this, id] { media.removeVideoMedia(id); });
            line->addWidget(remove);
        }
        // Covers new rows, whose index is -1, and rows whose place has changed. Going upwards, the
        // positions before `index` are already right, so inserting here brings the layout into
        // list order. For A, B becoming B, A, moving B to 0 leaves A at 1 with nothing more to do.
        if (rowsColumn->indexOf(row) != int(index))
            rowsColumn->insertWidget(int(index), row);
        const bool isSelected = selected == overlay.id;
        const QColor color = isSelected ? EditorTheme::accent() : EditorTheme::primary();
        // The dot in the object name is escaped because a style sheet would otherwise read `.row`
        // as a class selector and the rule would not match this widget.
        const QString style =
            QStringLiteral("QWidget#media\\.row { background: %1; border-radius: 8px; }")
                .arg(QColor::fromRgbF(1, 1, 1, isSelected ? 0.09f : 0.03f).name(QColor::HexArgb));
        // Setting a style sheet makes Qt work out the widget's style again, so it is applied when
        // the text differs and not on each refresh. The name and the button's style below are
        // compared for the same reason.
        if (row->styleSheet() != style)
            row->setStyleSheet(style);
        auto* choose = row->findChild<QPushButton*>(QStringLiteral("media.select"));
        if (choose->text() != overlay.name) {
            choose->setText(overlay.name);
            choose->setAccessibleName(overlay.name);
        }
        const QString chooseStyle = QStringLiteral("QPushButton { border: none; text-align: left; "
                                                   "padding: 10px; background: transparent; "
                                                   "color: %1; }")
                                        .arg(color.name(QColor::HexArgb));
        if (choose->styleSheet() != chooseStyle)
            choose->setStyleSheet(chooseStyle);
        choose->setIcon(QIcon(SymbolIcons::pixmap(overlay.kind == VideoMediaKind::video
                                                      ? QStringLiteral("film")
                                                      : QStringLiteral("photo"),
                                                  QSizeF(12, 12), color, 2)));
        auto* remove = row->findChild<QToolButton*>(QStringLiteral("media.remove"));
        remove->setIcon(
            QIcon(SymbolIcons::pixmap(QStringLiteral("trash"), QSizeF(12, 12), color, 2)));
    }
}

// ---------------------------------------------------------------------------------------------
// The editor of the selected overlay

FilledValueControl* VideoMediaInspector::slider(const QString& title, double lower, double upper,
                                                const QString& unit, double multiplier,
                                                const std::function<void(double)>& changed,
                                                QWidget* parent) {
    // Values are kept as fractions and shown scaled: with a multiplier of 100, the size bounds
    // 0.02 and 1 read as 2 % and 100 % without decimals, and with 1 the zoom scale shows two
    // decimals. The initial value is a placeholder at the lower bound until refreshEditor() sets
    // the stored one. Each gesture is reported to adjust(), each new value to `changed`.
    return FilledValueControl::make(
        {.title = title,
         .value = lower,
         .lower = lower,
         .upper = upper,
         .step = 0.01,
         .unit = unit,
         .scale = multiplier,
         .decimals = multiplier == 1 ? 2 : 0},
        {}, [this](bool began) { adjust(began); }, changed, parent, title);
}

// Bounds, value and step are not set here; setTimeField() supplies them on the refresh that
// follows the build. The caller adds `onCommit`, since each field writes somewhere different.
ScrubbableTimeField* VideoMediaInspector::timeField(const QString& label, QWidget* parent) {
    ScrubbableTimeField::Parameters parameters;
    parameters.label = label;
    parameters.color = EditorTheme::primary();
    auto* field = new ScrubbableTimeField(parameters, parent);
    field->onEditingChanged = [this](bool began) { adjust(began); };
    return field;
}

void VideoMediaInspector::buildEditor(const VideoMediaOverlay& overlay) {
    // Order matters: the open naming belongs to the previous overlay and is closed before its
    // editor goes. The old mode picker dies with that editor, so `mode` must be nulled, or
    // refreshModes() would delete it a second time.
    endNaming();
    delete shownEditor;
    shownID = overlay.id;
    mode = nullptr;
    shownModes.clear();

    shownEditor = new QWidget(controls);
    shownEditor->setObjectName(QStringLiteral("media.editor"));
    shownEditor->setMinimumWidth(1);
    auto* column = new QVBoxLayout(shownEditor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);

    name = new QLineEdit(shownEditor);
    name->setObjectName(QStringLiteral("media.name"));
    name->setPlaceholderText(QStringLiteral("Название"));
    name->setAccessibleName(QStringLiteral("Название медиа"));
    // One naming is one undo step: the adjustment opens at the first typed character and closes
    // when the entry finishes.
    connect(name, &QLineEdit::textEdited, this, [this](const QString& text) {
        // `textEdited` fires for the user's typing and not for setText(), so a refresh does not
        // write the name back. `naming` takes the component's own flag: if the adjustment did not
        // open, it stays false and the next character tries again.
        if (!naming && media.selectedOrdinaryVideoMedia()) {
            media.beginVideoMediaAdjustment(false);
            naming = media.isAdjustingVideoMedia;
        }
        write([&text](VideoMediaOverlay& o) { o.name = text; });
    });
    connect(name, &QLineEdit::editingFinished, this, [this] { endNaming(); });
    column->addWidget(name);

    modeHost = new QWidget(shownEditor);
    modeHost->setObjectName(QStringLiteral("media.mode"));
    modeHost->setAccessibleName(QStringLiteral("Размещение"));
    auto* modeRow = new QVBoxLayout(modeHost);
    modeRow->setContentsMargins(0, 0, 0, 0);
    column->addWidget(modeHost);

    // The slider drives the overlay's width alone, as a fraction from 0.02 to 1. refreshEditor()
    // shows it in picture-in-picture mode only.
    size = slider(
        QStringLiteral("Размер"), 0.02, 1, QStringLiteral("%"), 100,
        [this](double value) { write([value](VideoMediaOverlay& o) { o.width = value; }); },
        shownEditor);
    size->setObjectName(QStringLiteral("media.size"));
    column->addWidget(size);

    shadow = new QCheckBox(QStringLiteral("Отбрасывать тень"), shownEditor);
    shadow->setObjectName(QStringLiteral("media.shadow"));
    // The checkbox reduces a numeric strength to on and off. A stored 0.3 shows as checked, and
    // switching it off and on again leaves 0.5, not 0.3.
    connect(shadow, &QCheckBox::toggled, this,
            [this](bool on) { write([on](VideoMediaOverlay& o) { o.shadow = on ? 0.5 : 0; }); });
    column->addWidget(shadow);

    cornerRadius = slider(
        QStringLiteral("Скругление"), 0, 0.5, QStringLiteral("%"), 100,
        [this](double value) { write([value](VideoMediaOverlay& o) { o.cornerRadius = value; }); },
        shownEditor);
    cornerRadius->setObjectName(QStringLiteral("media.cornerRadius"));
    column->addWidget(cornerRadius);

    transform = new VideoOverlayTransformControls(shownEditor);
    transform->setObjectName(QStringLiteral("media.transform"));
    transform->onEditing = [this](bool began) { adjust(began); };
    // The optional is passed on as it comes, so an empty value clears the overlay's transform.
    // Capturing by reference is sound because write() runs the change before it returns.
    transform->onChange = [this](const std::optional<VideoOverlayTransform>& value) {
        write([&value](VideoMediaOverlay& o) { o.transform = value; });
    };
    column->addWidget(transform);

    // Optional hooks through which other code adds its own block; one may be unset or may return
    // null, and then nothing is added. They are asked while an editor is being built, so a hook
    // set later takes effect with the next overlay shown.
    if (makeBackgroundRemovalControls)
        if (QWidget* block = makeBackgroundRemovalControls(overlay.id, shownEditor)) {
            block->setObjectName(QStringLiteral("media.backgroundRemoval"));
            column->addWidget(block);
        }
    if (makeForegroundControls)
        if (QWidget* block = makeForegroundControls(overlay.id, shownEditor)) {
            block->setObjectName(QStringLiteral("media.foreground"));
            column->addWidget(block);
        }

    entrance = animationPicker(QStringLiteral("Появление"), QStringLiteral("media.entrance"),
                               shownEditor, *column);
    // `activated` reports a choice made by the user, not setCurrentIndex(), so filling the picker
    // in refreshEditor() causes no write and needs no signal blocker.
    connect(entrance, &QComboBox::activated, this, [this](int index) {
        const VideoMediaEntrance chosen = animations().at(std::size_t(index));
        write([chosen](VideoMediaOverlay& o) { o.entrance = chosen; });
    });
    exit = animationPicker(QStringLiteral("Исчезновение"), QStringLiteral("media.exit"),
                           shownEditor, *column);
    exit->setAccessibleName(QStringLiteral("Анимация исчезновения медиа"));
    connect(exit, &QComboBox::activated, this, [this](int index) {
        const VideoMediaEntrance chosen = animations().at(std::size_t(index));
        // No exit animation is stored as an empty optional, not as the value `none`.
        // refreshEditor() maps the empty optional back to `none`, so the picker shows the same
        // item after the round trip.
        write([chosen](VideoMediaOverlay& o) {
            o.exitAnimation = chosen == VideoMediaEntrance::none
                                  ? std::nullopt
                                  : std::optional<VideoMediaEntrance>(chosen);
        });
    });

    auto* crop = new QPushButton(QStringLiteral("Выбрать область источника…"), shownEditor);
    crop->setObjectName(QStringLiteral("media.crop"));
    SymbolIcons::setButtonIcon(*crop, QStringLiteral("crop"), QSizeF(13, 13),
                               EditorTheme::primary());
    connect(crop, &QPushButton::clicked, this, [this] { media.editVideoMediaCrop(shownID); });
    column->addWidget(crop, 0, Qt::AlignLeft);

    sound = new QCheckBox(QStringLiteral("Звук видео"), shownEditor);
    sound->setObjectName(QStringLiteral("media.sound"));
    connect(sound, &QCheckBox::toggled, this,
            [this](bool on) { write([on](VideoMediaOverlay& o) { o.muted = !on; }); });
    column->addWidget(sound);

    // The volume is heard while it changes: the playback goes on.
    volume = FilledValueControl::make(
        FilledValueControl::volumeParameters(), QStringLiteral("media.volume"),
        [this](bool began) { adjust(began, false); },
        [this](double value) { write([value](VideoMediaOverlay& o) { o.audioGain = value; }); },
        shownEditor, QStringLiteral("Громкость добавленного видео"));
    column->addWidget(volume);

    auto* times = new QHBoxLayout;
    times->setSpacing(8);
    start = timeField(QStringLiteral("Начало"), shownEditor);
    start->setObjectName(QStringLiteral("media.start"));
    // The other end of the range is read at commit time, because the editor stays while the
    // overlay moves; an end captured at build time would undo later changes. The range goes
    // through its own call on `media` instead of write().
    start->onCommit = [this](double value) {
        if (const std::optional<VideoMediaOverlay> stored = media.selectedOrdinaryVideoMedia())
            media.setVideoMediaRange(shownID, value, stored->end);
    };
    times->addWidget(start, 1);
    end = timeField(QStringLiteral("Конец"), shownEditor);
    end->setObjectName(QStringLiteral("media.end"));
    end->onCommit = [this](double value) {
        if (const std::optional<VideoMediaOverlay> stored = media.selectedOrdinaryVideoMedia())
            media.setVideoMediaRange(shownID, stored->start, value);
    };
    times->addWidget(end, 1);
    column->addLayout(times);

    // Built for each overlay, even one without a zoom, and shown or hidden by refreshEditor(). A
    // zoom that appears later therefore needs no rebuild.
    zoom = new QWidget(shownEditor);
    zoom->setObjectName(QStringLiteral("media.zoom"));
    auto* zoomColumn = new QVBoxLayout(zoom);
    zoomColumn->setContentsMargins(0, 0, 0, 0);
    zoomColumn->setSpacing(spacing);
    auto* zoomTitle = new QLabel(QStringLiteral("Приближение внутри медиа"), zoom);
    zoomTitle->setObjectName(QStringLiteral("media.zoomTitle"));
    zoomTitle->setFont(ExportViewStyle::font(10, QFont::DemiBold));
    zoomColumn->addWidget(zoomTitle);
    zoomScale = slider(
        QStringLiteral("Масштаб"), 1, 4, QStringLiteral("×"), 1,
        [this](double value) {
            // The change works on the overlay as stored at that moment, which may no longer have a
            // zoom, hence the check before the optional is used. The zoom's time fields do the
            // same.
            write([value](VideoMediaOverlay& o) {
                if (o.localZoom)
                    o.localZoom->scale = value;
            });
        },
        zoom);
    zoomScale->setObjectName(QStringLiteral("media.zoomScale"));
    zoomColumn->addWidget(zoomScale);
    auto* zoomTimes = new QHBoxLayout;
    zoomTimes->setSpacing(8);
    zoomStart = timeField(QStringLiteral("Начало зума"), zoom);
    zoomStart->setObjectName(QStringLiteral("media.zoomStart"));
    zoomStart->onCommit = [this](double value) {
        write([value](VideoMediaOverlay& o) {
            if (o.localZoom)
                o.localZoom->start = value;
        });
    };
    zoomTimes->addWidget(zoomStart, 1);
    zoomEnd = timeField(QStringLiteral("Конец зума"), zoom);
    zoomEnd->setObjectName(QStringLiteral("media.zoomEnd"));
    zoomEnd->onCommit = [this](double value) {
        write([value](VideoMediaOverlay& o) {
            if (o.localZoom)
                o.localZoom->end = value;
        });
    };
    zoomTimes->addWidget(zoomEnd, 1);
    zoomColumn->addLayout(zoomTimes);
    auto* removeZoom = new QPushButton(QStringLiteral("Удалить приближение"), zoom);
    removeZoom->setObjectName(QStringLiteral("media.zoomRemove"));
    // Clearing the optional removes scale, start and end together; the refresh after the stored
    // change then hides this block.
    connect(removeZoom, &QPushButton::clicked, this,
            [this] { write([](VideoMediaOverlay& o) { o.localZoom = std::nullopt; }); });
    zoomColumn->addWidget(removeZoom, 0, Qt::AlignLeft);
    column->addWidget(zoom);

    edit = new QPushButton(shownEditor);
    edit->setObjectName(QStringLiteral("media.edit"));
    // One button with two roles, picked from the state at the moment of the click. refreshEditor()
    // takes the label and icon from the same flag, so the text tells which role applies.
    connect(edit, &QPushButton::clicked, this, [this] {
        if (media.isEditingVideoMedia)
            media.finishVideoMediaEditing();
        else
            media.selectVideoMedia(shownID);
    });
    column->addWidget(edit, 0, Qt::AlignLeft);

    editorSlot->addWidget(shownEditor);
    // Shown at once, not when the layout gets round to it, so that the refresh that follows
    // already sees the editor it fills.
    shownEditor->show();
}

void VideoMediaInspector::refreshModes(const VideoMediaOverlay& overlay) {
    std::vector<VideoMediaMode> offered = offeredModes(media.allowsMediaBlock());
    // The picker is replaced when there is none yet or when the offered modes differ, for example
    // when the block mode becomes available and two segments become three. Otherwise it is kept
    // and only its current segment is set.
    if (!mode || offered != shownModes) {
        delete mode;
        QStringList titles;
        for (const VideoMediaMode each : offered)
            titles << modeTitle(each);
        mode = new SegmentedPicker(
            titles,
            [this](int index) {
                // The index is looked up in `shownModes`, which must match the segments on screen.
                // That is why the list is replaced in the same step as the picker.
                const VideoMediaMode chosen = shownModes.at(std::size_t(index));
                media.setVideoMediaMode(shownID, chosen);
                // A refused change shows the stored mode again.
                if (const std::optional<VideoMediaOverlay> stored =
                        media.selectedOrdinaryVideoMedia()) {
                    const auto at = std::find(shownModes.begin(), shownModes.end(), stored->mode);
                    if (at != shownModes.end())
                        mode->setCurrent(int(at - shownModes.begin()));
                }
            },
            modeHost);
        modeHost->layout()->addWidget(mode);
        shownModes = std::move(offered);
    }
    const auto found = std::find(shownModes.begin(), shownModes.end(), overlay.mode);
    if (found != shownModes.end())
        mode->setCurrent(int(found - shownModes.begin()));
}

void VideoMediaInspector::refreshEditor(const VideoMediaOverlay& overlay) {
    const double frame = model.frameDuration();
    const double duration = model.duration();
    // setText() moves the cursor to the end, so writing back an unchanged name after each typed
    // character would disturb editing in the middle of it.
    if (name->text() != overlay.name)
        name->setText(overlay.name);
    refreshModes(overlay);
    const bool pip = overlay.mode == VideoMediaMode::pip;
    size->setVisible(pip);
    size->setValue(overlay.width);
    shadow->setVisible(pip);
    {
        // Unlike the pickers' `activated`, `toggled` also fires for setChecked(). Without the
        // blocker, filling the box would write to the document: a stored strength of 0.3 would
        // turn into 0.5 merely by being shown.
        const QSignalBlocker quiet(shadow);
        shadow->setChecked(overlay.shadow > 0);
    }
    cornerRadius->setValue(overlay.cornerRadius);
    transform->setValue(overlay.transform);
    entrance->setCurrentIndex(indexOf(overlay.entrance));
    exit->setCurrentIndex(indexOf(overlay.exitAnimation.value_or(VideoMediaEntrance::none)));

    const bool video = overlay.kind == VideoMediaKind::video;
    sound->setVisible(video);
    {
        const QSignalBlocker quiet(sound);
        sound->setChecked(!overlay.muted);
    }
    volume->setVisible(video);
    // The control stays visible but disabled while the sound is off, so the stored gain can still
    // be read. An overlay without a gain of its own shows 1.
    volume->setEnabled(!overlay.muted);
    volume->setValue(overlay.audioGain.value_or(1));

    // The bounds keep at least a frame between start and end where there is room. With a frame of
    // 0.04 s and an end at 5 s, the start may go up to 4.96; with a start at 9.98 in a 10 s video,
    // the end's lower bound would be 10.02 and is held at 10, so it does not exceed the upper
    // bound.
    setTimeField(*start, overlay.start, 0, std::max(0.0, overlay.end - frame), frame);
    setTimeField(*end, overlay.end, std::min(overlay.start + frame, duration), duration, frame);

    zoom->setVisible(overlay.localZoom.has_value());
    if (overlay.localZoom) {
        const VideoMediaZoom& local = *overlay.localZoom;
        zoomScale->setValue(local.scale);
        // Zoom times share the overlay's time base and are bounded by its range, not counted from
        // its start. For an overlay from 2 to 6 s with a zoom from 3 to 5 s and a frame of 0.04 s,
        // the start may lie between 2 and 4.96 and the end between 3.04 and 6.
        setTimeField(*zoomStart, local.start, overlay.start,
                     std::max(overlay.start, local.end - frame), frame);
        setTimeField(*zoomEnd, local.end, std::min(local.start + frame, overlay.end), overlay.end,
                     frame);
    }

    const bool open = media.isEditingVideoMedia;
    edit->setText(open ? QStringLiteral("Готово") : QStringLiteral("Изменить на видео"));
    SymbolIcons::setButtonIcon(*edit,
                               open ? QStringLiteral("checkmark") : QStringLiteral("move.3d"),
                               QSizeF(13, 13), EditorTheme::primary());
}

// The common path for edits of single properties: looks up the overlay by `shownID`, applies
// `change` to a copy and submits the whole overlay. Starting from the stored overlay keeps the
// properties the control knows nothing about. If the overlay is no longer in the list, the edit is
// dropped.
void VideoMediaInspector::write(const std::function<void(VideoMediaOverlay&)>& change) {
    const CowVector<VideoMediaOverlay>& overlays = media.selectionVideoMedia();
    const auto found = std::find_if(overlays.begin(), overlays.end(),
                                    [&](const VideoMediaOverlay& o) { return o.id == shownID; });
    if (found == overlays.end())
        return;
    // A copy, because the update may replace the list that `found` points into, while `before` is
    // still needed afterwards to restore the controls.
    const VideoMediaOverlay before = *found;
    VideoMediaOverlay changed = before;
    change(changed);
    // A refused change shows the stored values again; the page's own refresh waits for the
    // published change, so no control goes while it is still handling its event.
    if (media.updateVideoMedia(changed) != VideoMediaEditing::Outcome::stored && shownEditor)
        refreshEditor(before);
}

// Sliders, time fields and the transform controls report the start and end of a gesture here, so
// the values written between the two belong to one adjustment. `pausesPlayback` matters at the
// start alone; the end ignores it.
void VideoMediaInspector::adjust(bool began, bool pausesPlayback) {
    if (began) {
        // Another control's gesture ends a naming first, so that each stays one step.
        endNaming();
        media.beginVideoMediaAdjustment(pausesPlayback);
    } else {
        media.endVideoMediaAdjustment();
    }
}

// May be called at any time: without an open naming it does nothing, so it cannot close an
// adjustment that a slider opened. The flag is cleared before the adjustment ends, so a call that
// came back here meanwhile would return at once.
void VideoMediaInspector::endNaming() {
    if (!naming)
        return;
    naming = false;
    media.endVideoMediaAdjustment();
}

// Catches up with whatever changed while the page was hidden and the subscription skipped its
// refreshes.
void VideoMediaInspector::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

// A spontaneous event comes from the window system, for instance when the window is minimised, and
// leaves the gesture open. When the application itself hides the page, the adjustment is closed
// whether a naming or a control opened it, since its own end may not arrive. Clearing `naming`
// first keeps a later endNaming() from closing an adjustment that is not its own.
void VideoMediaInspector::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    naming = false;
    media.endVideoMediaAdjustment();
}

} // namespace morvane
