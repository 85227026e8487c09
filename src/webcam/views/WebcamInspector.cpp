/*
 * Builds the fixed controls of the webcam section once, in the constructor, and afterwards only
 * brings them up to date. Callbacks that edit the recording send commands to the webcam and media
 * components; refresh() then reads the result back from the model into the controls. The
 * subscriptions call refresh() only while the widget is visible, and showEvent catches up on what
 * was skipped. Values that belong to the panel alone, such as the times for filling a gap by hand,
 * live in `state`. Drags pass through adjust(), which keeps one begin/end pair open on the media
 * component, and reveal rows are not rebuilt while it is open.
 */
#include "webcam/views/WebcamInspector.h"

#include "controls/DisclosureGroup.h"
#include "controls/EditorDivider.h"
#include "controls/EditorIconChoice.h"
#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/FilledValueControl.h"
#include "controls/IconValueControl.h"
#include "controls/InspectorNotice.h"
#include "controls/LatticeProgressPanel.h"
#include "controls/MenuButton.h"
#include "controls/PairedIconValueControl.h"
#include "controls/ScrubbableTimeField.h"
#include "controls/SymbolIcons.h"
#include "core/InspectorSection.h"
#include "core/TimecodeFormatter.h"
#include "document/FeatureTable.h"
#include "editor/EditorComponentRegistry.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "media/editing/VideoMediaEditing.h"
#include "reframe/SmartLayout.h"
#include "reframe/StackedLayout.h"
#include "reframe/VerticalReframe.h"
#include "webcam/WebcamAudioSource.h"
#include "webcam/WebcamShape.h"
#include "webcam/editing/WebcamRecordingEditing.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

namespace morvane {

namespace {

// Tallest the gap list may grow, in pixels; refreshGaps gives the scroll area the smaller of this
// and the height of the content.
constexpr double gapListHeight = 110;

// Hands back the same label, so that a name can be given in the expression that creates a note.
QLabel* named(QLabel* label, const QString& name) {
    label->setObjectName(name);
    return label;
}

// A small title above a row of tiles: secondary colour, one line.
QLabel* smallTitle(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(ExportViewStyle::font(10));
    label->setStyleSheet(ExportViewStyle::textColor(EditorTheme::secondary()));
    return label;
}

// The red of buttons that remove something.
const QColor& destructiveRed() {
    // One colour shared by all callers, built on the first call; being static, it makes the
    // returned reference valid after the function ends.
    static const QColor red(255, 69, 58);
    return red;
}

// A bare column of controls without margins. The layout is a QVBoxLayout in every case, and
// callers rely on that when they static_cast layout() to add to it; another layout type here would
// break those casts.
QWidget* stack(QWidget* parent, int spacing, const QString& name = {}) {
    auto* widget = new QWidget(parent);
    // An explicit minimum width takes the place of the one the layout would ask for, so long texts
    // inside cannot force the sidebar wider.
    widget->setMinimumWidth(1);
    if (!name.isEmpty())
        widget->setObjectName(name);
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return widget;
}

QPushButton* bordered(const QString& text, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFont(ExportViewStyle::font(10));
    return button;
}

// A bordered button in red, for a removal.
QPushButton* destructive(const QString& text, const QString& name, QWidget* parent) {
    QPushButton* button = bordered(text, name, parent);
    // The rule sets the text colour and nothing else; font and object name come from bordered().
    button->setStyleSheet(
        QStringLiteral("QPushButton { %1 }").arg(ExportViewStyle::textColor(destructiveRed())));
    return button;
}

// A semibold caption above a section.
QLabel* sectionCaption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(ExportViewStyle::font(10, QFont::DemiBold));
    return label;
}

// A row of tiles: one accessible element with the tiles inside.
QWidget* tileRow(const QString& name, const QString& accessibleName, QWidget* parent) {
    // Only the row and its layout are made here. Callers add the tiles and then a stretch, which
    // must come last to keep the tiles packed to the left.
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    row->setAccessibleName(accessibleName);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    return row;
}

// "start — end", both timecodes with milliseconds.
QString rangeText(double start, double end) {
    return TimecodeFormatter::string(start, true) + QStringLiteral(" — ") +
           TimecodeFormatter::string(end, true);
}

// The unit of a filled control built from a title alone: seconds for a title that says so,
// otherwise a factor.
QString unitForTitle(const QString& title) {
    // Looks for the Russian ", с" in the title: "Время раскрытия, с" gives "с", while "Масштаб
    // внутри" has no such ending and gives "×". Rewording a title can therefore change the unit
    // its slider shows.
    return title.contains(QStringLiteral(", с")) ? QStringLiteral("с") : QStringLiteral("×");
}

} // namespace

// The controls are created here in the order they appear, all with placeholder values; the
// refresh() at the end fills them and decides which are visible.
WebcamInspector::WebcamInspector(EditorViewModel& editor, WebcamRecordingEditing& recording,
                                 VideoMediaEditing& component, QWidget* parent)
    : QWidget(parent), model(editor), webcam(recording), media(component) {
    // The button that opens the recording calls this member instead of QDesktopServices directly,
    // so the way a file is opened can be swapped without touching the button.
    openFile = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    setObjectName(QStringLiteral("webcamInspector"));
    // A QWidget subclass does not paint a style sheet background by itself; without this attribute
    // the tinted rounded panel set below would not appear.
    setAttribute(Qt::WA_StyledBackground);
    // Selecting by object name keeps the background and the radius off the child widgets, which
    // would inherit a plain QWidget rule.
    setStyleSheet(
        QStringLiteral("QWidget#webcamInspector { background: %1; border-radius: 8px; }")
            .arg(EditorTheme::withOpacity(EditorTheme::accent(), 0.04).name(QColor::HexArgb)));
    // The sidebar's width holds: the name and the notes wrap inside it.
    setMinimumWidth(1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(10);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("webcam.header"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(ExportViewStyle::sectionTitle(QStringLiteral("ВЕБКАМЕРА"),
                                                       QStringLiteral("web.camera"), header));
    headerRow->addStretch(1);
    cancel = bordered(QStringLiteral("Отмена"), QStringLiteral("webcam.cancel"), header);
    connect(cancel, &QPushButton::clicked, this, [this] { webcam.cancelWebcamAnalysis(); });
    headerRow->addWidget(cancel);
    column->addWidget(header);

    // Starts with no title and no progress; refresh() supplies both while an import runs. Its
    // callback cancels the analysis just as the header button does.
    progress = new LatticeProgressPanel(
        QString(), 0, [this] { webcam.cancelWebcamAnalysis(); }, this);
    progress->setObjectName(QStringLiteral("webcam.progress"));
    column->addWidget(progress);

    add = new QPushButton(QStringLiteral("Добавить запись вебкамеры…"), this);
    add->setObjectName(QStringLiteral("webcam.add"));
    connect(add, &QPushButton::clicked, this, [this] { webcam.importWebcam(); });
    column->addWidget(add, 0, Qt::AlignLeft);
    addNote = named(ExportViewStyle::note(QStringLiteral("Одна запись камеры. Общий звук помогает "
                                                         "найти её части в готовом скринкасте."),
                                          10, this),
                    QStringLiteral("webcam.addNote"));
    column->addWidget(addNote);

    // Everything that needs an existing recording hangs under this one widget, so refresh() can
    // hide it, or disable it while the editor is busy, in a single call.
    track = stack(this, 10, QStringLiteral("webcam.track"));
    buildTrackControls(*static_cast<QVBoxLayout*>(track->layout()));
    column->addWidget(track);

    // Changes that arrive while the section is hidden are dropped here, which costs nothing
    // because showEvent refreshes in full.
    model.subscribe({Topic::document, Topic::selection, Topic::jobs}, this, [this] {
        if (isVisible())
            refresh();
    });
    refresh();
}

// Left to ~QWidget, the children would be destroyed after this class's own members were gone,
// while their callbacks still reach for `adjusting` and `media`.
WebcamInspector::~WebcamInspector() {
    // A control destroyed in the middle of a drag reports its end: the controls go while the
    // block is still whole, so that the bracket is closed here.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    // Usually the dying control has already reported its end through adjust(), which lowers the
    // flag, so the media component does not get a second end. This covers a drag whose control
    // stayed silent.
    if (adjusting)
        media.endVideoMediaAdjustment();
}

// Looks up both components in the editor's registry by type. The destructor may still call the
// media component, so the registry's components have to outlive the inspector.
WebcamInspector* WebcamInspector::forEditor(EditorViewModel& model, QWidget* parent) {
    return new WebcamInspector(model, model.componentRegistry().get<WebcamRecordingEditing>(),
                               model.componentRegistry().get<VideoMediaEditing>(), parent);
}

// ---------------------------------------------------------------------------------------------
// Building

void WebcamInspector::buildTrackControls(QVBoxLayout& column) {
    // Called once from the constructor, after `track` is assigned, because `track` is the parent
    // of nearly everything made here. The widgets get their texts and callbacks now; their values
    // come later from refreshTrack().
    name = new QLabel(track);
    name->setObjectName(QStringLiteral("webcam.name"));
    name->setFont(ExportViewStyle::font(10, QFont::DemiBold));
    name->setWordWrap(true);
    column.addWidget(name);

    // Sound source.
    QWidget* sound = stack(track, 5);
    static_cast<QVBoxLayout*>(sound->layout())
        ->addWidget(smallTitle(QStringLiteral("Звук"), sound));
    auto* audioRow = new QWidget(sound);
    audioRow->setObjectName(QStringLiteral("webcam.audio"));
    audioRow->setAccessibleName(QStringLiteral("Источник звука"));
    auto* audioLine = new QHBoxLayout(audioRow);
    audioLine->setContentsMargins(0, 0, 0, 0);
    audioLine->setSpacing(6);
    struct AudioTile {
        WebcamAudioSource source;
        const char* title;
        const char* symbol;
        const char* help;
    };
    // The order has to match EnumNames<WebcamAudioSource>::values: refreshTrack() lights tile
    // number n by comparing the n-th enum entry with the recording's source, so swapping two
    // entries here would light the wrong tile.
    const std::array<AudioTile, 2> audioChoices{
        AudioTile{WebcamAudioSource::screencast, "Скринкаст", "desktopcomputer",
                  "Звук основной записи экрана"},
        AudioTile{WebcamAudioSource::camera, "Вебкамера", "person.crop.rectangle",
                  "Звук записи автора; в пробелах используется скринкаст"}};
    for (const AudioTile& choice : audioChoices) {
        const WebcamAudioSource source = choice.source;
        auto* tile = new EditorIconChoice(
            QString::fromUtf8(choice.title), QString::fromLatin1(choice.symbol), false,
            [this, source] { webcam.setWebcamAudio(source); }, audioRow);
        tile->setToolTip(QString::fromUtf8(choice.help));
        audioLine->addWidget(tile);
        audioTiles.push_back(tile);
    }
    audioLine->addStretch(1);
    static_cast<QVBoxLayout*>(sound->layout())->addWidget(audioRow);
    column.addWidget(sound);

    // Shown only while the camera is the chosen sound source; refreshTrack() switches it.
    audioNote = named(ExportViewStyle::note(QStringLiteral("В пробелах остаётся звук скринкаста. "
                                                           "Его системные звуки на покрытых "
                                                           "участках заменяются звуком камеры."),
                                            10, track),
                      QStringLiteral("webcam.audioNote"));
    column.addWidget(audioNote);

    // The smart block that places the camera here.
    block = stack(track, 5, QStringLiteral("webcam.block"));
    static_cast<QVBoxLayout*>(block->layout())
        ->addWidget(named(
            ExportViewStyle::note(
                QStringLiteral("В этой сцене форму и положение камеры задаёт блок."), 10, block),
            QStringLiteral("webcam.blockNote")));
    auto* configure = new QPushButton(QStringLiteral("Настроить блок…"), block);
    configure->setObjectName(QStringLiteral("webcam.configureBlock"));
    configure->setFlat(true);
    configure->setFont(ExportViewStyle::font(10));
    // The camera's placement in such a scene belongs to the smart block, so the button leads to
    // the vertical section where that block is edited.
    connect(configure, &QPushButton::clicked, this,
            [this] { model.showInspectorSection(InspectorSection::vertical); });
    static_cast<QVBoxLayout*>(block->layout())->addWidget(configure, 0, Qt::AlignLeft);
    column.addWidget(block);

    // Shape.
    shapeBlock = stack(track, 5);
    static_cast<QVBoxLayout*>(shapeBlock->layout())
        ->addWidget(smallTitle(QStringLiteral("Форма"), shapeBlock));
    auto* shapeRow = new QWidget(shapeBlock);
    shapeRow->setObjectName(QStringLiteral("webcam.shape"));
    shapeRow->setAccessibleName(QStringLiteral("Форма вебкамеры"));
    auto* shapeLine = new QHBoxLayout(shapeRow);
    shapeLine->setContentsMargins(0, 0, 0, 0);
    shapeLine->setSpacing(6);
    // Tiles are made in the order of EnumNames, the same order refreshTrack() walks to mark the
    // selected one.
    for (const auto& [shape, caseName] : EnumNames<WebcamShape>::values) {
        // A named copy for the lambda: structured bindings cannot be captured portably, and the
        // loop variable is gone by the time of the click.
        const WebcamShape chosen = shape;
        auto* tile = new EditorIconChoice(
            webcamShapeTitle(chosen),
            chosen == WebcamShape::circle ? QStringLiteral("circle") : QStringLiteral("rectangle"),
            false, [this, chosen] { webcam.setWebcamShape(chosen); }, shapeRow);
        shapeLine->addWidget(tile);
        shapeTiles.push_back(tile);
    }
    shapeLine->addStretch(1);
    static_cast<QVBoxLayout*>(shapeBlock->layout())->addWidget(shapeRow);
    column.addWidget(shapeBlock);

    picture = new QCheckBox(QStringLiteral("Показывать изображение камеры"), track);
    picture->setObjectName(QStringLiteral("webcam.picture"));
    picture->setFont(ExportViewStyle::font(10));
    picture->setToolTip(QStringLiteral("Скрытие изображения сохраняет выбранный звук."));
    // `toggled` fires for changes made in code as well as for clicks, which is why refreshTrack()
    // blocks signals around its setChecked.
    connect(picture, &QCheckBox::toggled, this,
            [this](bool on) { webcam.setWebcamImageVisible(on); });
    column.addWidget(picture);

    geometry = new DisclosureGroup(QStringLiteral("Общее положение и масштаб"),
                                   state.geometryExpanded, track);
    geometry->setObjectName(QStringLiteral("webcam.geometry"));
    geometry->toggle().setFont(ExportViewStyle::font(10));
    // The open or closed state is copied into `state`, and refreshTrack() applies it back from
    // there; without this line the next refresh would undo the user's click.
    connect(geometry, &DisclosureGroup::expandedChanged, this,
            [this](bool expanded) { state.geometryExpanded = expanded; });
    geometry->contentLayout().addWidget(buildWindowControls(&geometry->content()));
    column.addWidget(geometry);

    // An empty layout that only holds the place in the column. refreshBackgroundRemoval() puts
    // controls into it once there is a piece to work on.
    backgroundRemovalSlot = new QVBoxLayout;
    backgroundRemovalSlot->setContentsMargins(0, 0, 0, 0);
    column.addLayout(backgroundRemovalSlot);

    // Split and the IN–OUT presentation.
    QWidget* actions = stack(track, 6);
    split =
        bordered(QStringLiteral("Разделить на курсоре"), QStringLiteral("webcam.split"), actions);
    connect(split, &QPushButton::clicked, this, [this] { webcam.splitWebcamAtPlayhead(); });
    static_cast<QVBoxLayout*>(actions->layout())->addWidget(split);
    presentation = new MenuButton(actions);
    presentation->setObjectName(QStringLiteral("webcam.presentation"));
    presentation->setText(QStringLiteral("Размер для IN–OUT"));
    presentation->setFont(ExportViewStyle::font(10));
    presentation->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* sizes = new QMenu(presentation);
    sizes->setObjectName(QStringLiteral("webcam.presentationMenu"));
    for (const auto& [value, caseName] : EnumNames<WebcamPresentation>::values) {
        const WebcamPresentation chosen = value;
        QAction* item = sizes->addAction(webcamPresentationTitle(chosen));
        // The enum's case name travels with the action, so an entry can be told apart without
        // relying on its translated title.
        item->setData(QString::fromLatin1(caseName));
        // This command gets no piece id: it works on the IN–OUT selection, unlike the tiles of the
        // selected piece, which pass shownPieceID.
        connect(item, &QAction::triggered, this,
                [this, chosen] { webcam.applyWebcamPresentationToSelection(chosen); });
    }
    presentation->setMenu(sizes);
    static_cast<QVBoxLayout*>(actions->layout())->addWidget(presentation);
    column.addWidget(actions);

    // Coverage.
    QWidget* coverage = stack(track, 5);
    auto* coverageColumn = static_cast<QVBoxLayout*>(coverage->layout());
    counts = new QLabel(coverage);
    counts->setObjectName(QStringLiteral("webcam.counts"));
    counts->setFont(ExportViewStyle::font(10));
    coverageColumn->addWidget(counts);
    // Created without text; refreshTrack() passes it the current webcam notice, which is also
    // where a refused manual piece is explained.
    notice = named(ExportViewStyle::note(QString(), 10, coverage), QStringLiteral("webcam.notice"));
    coverageColumn->addWidget(notice);
    // Starts closed, and unlike the geometry and manual groups its expansion is not stored in
    // `state`.
    gaps = new DisclosureGroup(QStringLiteral("Участки без подтверждённого совпадения"), false,
                               coverage);
    gaps->setObjectName(QStringLiteral("webcam.gaps"));
    gaps->toggle().setFont(ExportViewStyle::font(10));
    gapScroll = new QScrollArea(&gaps->content());
    gapScroll->setWidgetResizable(true);
    gapScroll->setFrameShape(QFrame::NoFrame);
    gapScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    gapScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list lies on the block's own background.
    gapScroll->viewport()->setAutoFillBackground(false);
    // Made without a parent because setWidget() below hands it to the scroll area, which then owns
    // it.
    gapList = new QWidget;
    gapColumn = new QVBoxLayout(gapList);
    gapColumn->setContentsMargins(0, 0, 0, 0);
    gapColumn->setSpacing(5);
    // The stretch must remain the last item: it pushes the buttons to the top, and refreshGaps()
    // clears the column by removing items until exactly this one is left.
    gapColumn->addStretch(1);
    gapScroll->setWidget(gapList);
    // Has to come after setWidget(), since QScrollArea turns autoFillBackground on for the widget
    // it receives. Set earlier, it would be overridden and the list would cover the panel's tint.
    gapList->setAutoFillBackground(false);
    gaps->contentLayout().addWidget(gapScroll);
    coverageColumn->addWidget(gaps);
    column.addWidget(coverage);

    column.addWidget(buildSelectedPieceControls(track));
    column.addWidget(buildRevealControls(track));

    manual = new DisclosureGroup(QStringLiteral("Заполнить пробел вручную"), state.manualExpanded,
                                 track);
    manual->setObjectName(QStringLiteral("webcam.manual"));
    manual->toggle().setFont(ExportViewStyle::font(10));
    // Same arrangement as for the geometry group: `state` is the value that counts, and openGap()
    // can open the group by changing it.
    connect(manual, &DisclosureGroup::expandedChanged, this,
            [this](bool expanded) { state.manualExpanded = expanded; });
    manual->contentLayout().addWidget(buildManualControls(&manual->content()));
    column.addWidget(manual);

    auto* last = new QHBoxLayout;
    last->setContentsMargins(0, 0, 0, 0);
    auto* replace =
        bordered(QStringLiteral("Заменить запись…"), QStringLiteral("webcam.replace"), track);
    // Replacing runs the same import command as the button for the first recording.
    connect(replace, &QPushButton::clicked, this, [this] { webcam.importWebcam(); });
    last->addWidget(replace);
    last->addStretch(1);
    auto* remove = new QPushButton(track);
    remove->setObjectName(QStringLiteral("webcam.remove"));
    // The button shows only a symbol, so assistive tools need the name spelled out.
    remove->setAccessibleName(QStringLiteral("Удалить запись камеры"));
    remove->setToolTip(QStringLiteral("Удалить запись камеры и все её части"));
    SymbolIcons::setButtonIcon(*remove, QStringLiteral("trash"), QSizeF(12, 12), destructiveRed());
    connect(remove, &QPushButton::clicked, this, [this] { webcam.removeWebcam(); });
    last->addWidget(remove);
    column.addLayout(last);
}

QWidget* WebcamInspector::buildWindowControls(QWidget* parent) {
    // Window size, position, inner zoom and crop, for the camera as a whole. Each geometry
    // callback fills its own place in setWebcamGeometry(x, y, width, zoom) and passes std::nullopt
    // in the other three, so one control never sends another's possibly outdated value.
    QWidget* controls = stack(parent, 8);
    controls->layout()->setContentsMargins(0, 6, 0, 0);
    auto* column = static_cast<QVBoxLayout*>(controls->layout());

    // The value is a fraction between 0.05 and 0.9; the scale of 100 and the "%" only affect how
    // it is displayed, so 0.35 reads as 35 %.
    size = slider(
        QStringLiteral("Размер окна"), QStringLiteral("webcam.size"), 0.05, 0.9, 0.005, 100, 0,
        QStringLiteral("%"),
        [this](double value) {
            webcam.setWebcamGeometry(std::nullopt, std::nullopt, value, std::nullopt);
        },
        controls);
    column->addWidget(size);

    PairedIconValueControl::Parameters pair;
    pair.title = QStringLiteral("Положение окна");
    pair.firstTitle = QStringLiteral("По горизонтали");
    pair.firstSymbol = QStringLiteral("arrow.left.and.right");
    pair.secondTitle = QStringLiteral("По вертикали");
    pair.secondSymbol = QStringLiteral("arrow.up.and.down");
    pair.step = 0.01;
    position = new PairedIconValueControl(pair, controls);
    position->setObjectName(QStringLiteral("webcam.position"));
    // Asks for playback to pause during the drag, whereas controls made by slider() let it go on.
    position->onEditingChanged = [this](bool began) { adjust(began, true); };
    position->onFirstChange = [this](double value) {
        webcam.setWebcamGeometry(value, std::nullopt, std::nullopt, std::nullopt);
    };
    position->onSecondChange = [this](double value) {
        webcam.setWebcamGeometry(std::nullopt, value, std::nullopt, std::nullopt);
    };
    column->addWidget(position);

    // No unit is given, so it is derived from the title, which has no ", с" and therefore yields
    // "×".
    zoom = slider(
        QStringLiteral("Масштаб внутри"), QStringLiteral("webcam.zoom"), 1, 4, 0.01, 1, 2,
        std::nullopt,
        [this](double value) {
            webcam.setWebcamGeometry(std::nullopt, std::nullopt, std::nullopt, value);
        },
        controls);
    column->addWidget(zoom);

    // Appears when the active panel does not follow the camera's crop; zoom and crop are disabled
    // in the same case, and this tells the user where to change them.
    cropNote = named(ExportViewStyle::note(QStringLiteral("У этого блока своё кадрирование. "
                                                          "Измените его в настройках блока."),
                                           10, controls),
                     QStringLiteral("webcam.cropNote"));
    column->addWidget(cropNote);

    // Kept in a widget of its own so that divider and crop fields vanish together: refreshTrack()
    // shows them for the rectangular shape only.
    cropPart = stack(controls, 8);
    auto* cropColumn = static_cast<QVBoxLayout*>(cropPart->layout());
    cropColumn->addWidget(new EditorDivider(cropPart));
    PairedIconValueControl::Parameters halves;
    halves.title = QStringLiteral("Кадрирование");
    halves.firstTitle = QStringLiteral("Убрать сверху");
    halves.firstSymbol = QStringLiteral("rectangle.topthird.inset.filled");
    // Just the widest possible limit. Each refresh replaces both upper limits with those of
    // cropHalves(), where the room for one half depends on the other.
    halves.firstUpper = 0.9;
    halves.secondTitle = QStringLiteral("Убрать снизу");
    halves.secondSymbol = QStringLiteral("rectangle.bottomthird.inset.filled");
    halves.secondUpper = 0.9;
    halves.step = 0.005;
    crop = new PairedIconValueControl(halves, cropPart);
    crop->setObjectName(QStringLiteral("webcam.crop"));
    crop->onEditingChanged = [this](bool began) { adjust(began, true); };
    // Top and bottom are sent separately, with std::nullopt for the half that did not move.
    crop->onFirstChange = [this](double value) { webcam.setWebcamCrop(value, std::nullopt); };
    crop->onSecondChange = [this](double value) { webcam.setWebcamCrop(std::nullopt, value); };
    cropColumn->addWidget(crop);
    column->addWidget(cropPart);
    return controls;
}

QWidget* WebcamInspector::buildManualControls(QWidget* parent) {
    // Three time fields that write into `state`, and two buttons. The document changes only when
    // the add button sends the three values together.
    QWidget* controls = stack(parent, 7);
    controls->layout()->setContentsMargins(0, 5, 0, 0);
    auto* column = static_cast<QVBoxLayout*>(controls->layout());

    // These fields change the block's own values only: no adjustment, nothing to undo.
    const auto field = [&](const QString& label, const QString& name,
                           std::function<void(double)> commit) {
        ScrubbableTimeField::Parameters parameters;
        parameters.label = label;
        parameters.color = EditorTheme::primary();
        auto* made = new ScrubbableTimeField(parameters, controls);
        made->setObjectName(name);
        made->setAccessibleName(label);
        // The commit has to run before the refresh: refreshManualFields() writes `state` back into
        // the fields, so in the opposite order the field would jump back to its previous value.
        // The refresh is explicit because `state` is not part of the model and no topic announces
        // it.
        made->onCommit = [this, commit = std::move(commit)](double value) {
            commit(value);
            refresh();
        };
        column->addWidget(made);
        return made;
    };
    manualStart = field(QStringLiteral("Начало на таймлайне"), QStringLiteral("webcam.manualStart"),
                        [this](double value) { state.manualStart = value; });
    manualEnd = field(QStringLiteral("Конец на таймлайне"), QStringLiteral("webcam.manualEnd"),
                      [this](double value) { state.manualEnd = value; });
    manualOffset =
        field(QStringLiteral("Начало в записи камеры"), QStringLiteral("webcam.manualOffset"),
              [this](double value) { state.manualOffset = value; });

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    open = bordered(QStringLiteral("Открыть запись"), QStringLiteral("webcam.open"), controls);
    // The path is read at the click, not when the button is built, so after a replacement the
    // current recording is opened; without a recording nothing happens.
    connect(open, &QPushButton::clicked, this, [this] {
        if (const std::optional<WebcamTrack>& recording = model.webcamTrack.get(); recording)
            openFile(QUrl::fromLocalFile(recording->sourcePath));
    });
    row->addWidget(open);
    row->addStretch(1);
    addPiece =
        bordered(QStringLiteral("Добавить часть"), QStringLiteral("webcam.addPiece"), controls);
    // The command checks the three values and says in the notice why it refuses them.
    connect(addPiece, &QPushButton::clicked, this, [this] {
        // Reads `state` at the moment of the click, so values prefilled by openGap() and values
        // typed by hand are treated alike.
        webcam.addManualWebcamPiece(state.manualStart, state.manualEnd, state.manualOffset);
    });
    row->addWidget(addPiece);
    column->addLayout(row);
    return controls;
}

QWidget* WebcamInspector::buildSelectedPieceControls(QWidget* parent) {
    // Controls for the camera piece selected on the timeline. Their callbacks read shownPieceID
    // when they fire; refreshSelectedPiece() stores that id whenever it shows the section, and
    // hides the section when there is no piece, so the id in use belongs to the piece on display.
    pieceSection = stack(parent, 7, QStringLiteral("webcam.piece"));
    auto* column = static_cast<QVBoxLayout*>(pieceSection->layout());
    column->addWidget(sectionCaption(QStringLiteral("Выбранная часть камеры"), pieceSection));

    QWidget* sizes = tileRow(QStringLiteral("webcam.pieceSize"),
                             QStringLiteral("Размер выбранной части"), pieceSection);
    for (const auto& [value, caseName] : EnumNames<WebcamPresentation>::values) {
        const WebcamPresentation chosen = value;
        // The last symbol covers every presentation other than inset and expanded, so a new enum
        // value would get the full-screen arrows until it has a branch of its own.
        const QString symbol = chosen == WebcamPresentation::inset ? QStringLiteral("pip")
                               : chosen == WebcamPresentation::expanded
                                   ? QStringLiteral("rectangle.inset.filled")
                                   : QStringLiteral("arrow.up.left.and.arrow.down.right");
        auto* tile = new EditorIconChoice(
            webcamPresentationTitle(chosen), symbol, false,
            [this, chosen] { webcam.setWebcamPresentation(chosen, shownPieceID); }, sizes);
        sizes->layout()->addWidget(tile);
        pieceTiles.push_back(tile);
    }
    static_cast<QHBoxLayout*>(sizes->layout())->addStretch(1);
    column->addWidget(sizes);

    column->addWidget(named(ExportViewStyle::note(QStringLiteral("80 % и весь экран добавляют "
                                                                 "плавное раскрытие от курсора с "
                                                                 "возвратом в маленькое окно."),
                                                  10, pieceSection),
                            QStringLiteral("webcam.pieceNote")));

    // A local button; the pair of fields for the whole camera is the member with the same name,
    // built in buildWindowControls().
    auto* crop = bordered(QStringLiteral("Кадрирование выбранной части…"),
                          QStringLiteral("webcam.pieceCrop"), pieceSection);
    connect(crop, &QPushButton::clicked, this, [this] { media.editVideoMediaCrop(shownPieceID); });
    column->addWidget(crop, 0, Qt::AlignLeft);

    // Only the stretch of the recording the piece plays moves; its place on the timeline stays.
    pieceOffset = commandTimeField(
        QStringLiteral("Момент в записи"), QStringLiteral("webcam.pieceOffset"),
        [this](double value) { webcam.setWebcamSourceOffset(shownPieceID, value); }, pieceSection);
    pieceOffset->setToolTip(
        QStringLiteral("Уточнить синхронизацию выбранной части без сдвига на таймлайне"));
    column->addWidget(pieceOffset);

    auto* remove = destructive(QStringLiteral("Удалить выбранную часть"),
                               QStringLiteral("webcam.pieceRemove"), pieceSection);
    connect(remove, &QPushButton::clicked, this,
            [this] { webcam.removeWebcamPiece(shownPieceID); });
    column->addWidget(remove, 0, Qt::AlignLeft);
    return pieceSection;
}

QWidget* WebcamInspector::buildRevealControls(QWidget* parent) {
    // The list of reveals with the settings of the selected one beneath it. Both are hidden
    // together by refreshReveals() when there are no reveals.
    revealSection = stack(parent, 8, QStringLiteral("webcam.reveals"));
    auto* column = static_cast<QVBoxLayout*>(revealSection->layout());
    column->addWidget(sectionCaption(QStringLiteral("Раскрытия камеры"), revealSection));
    // The rows go into their own column, rebuilt apart from the rest.
    auto* rows = stack(revealSection, 8);
    revealColumn = static_cast<QVBoxLayout*>(rows->layout());
    column->addWidget(rows);
    column->addWidget(buildSelectedRevealControls(revealSection));
    return revealSection;
}

QWidget* WebcamInspector::buildSelectedRevealControls(QWidget* parent) {
    // Settings of the selected reveal. All callbacks use shownRevealID, stored by
    // refreshSelectedReveal(). The optional arguments of updateWebcamReveal run start, end,
    // presentation, coverage, ramp in, ramp out; each control fills its own place and leaves the
    // ones before it as std::nullopt.
    revealSettings = stack(parent, 7, QStringLiteral("webcam.selectedReveal"));
    auto* column = static_cast<QVBoxLayout*>(revealSettings->layout());

    QWidget* formats = tileRow(QStringLiteral("webcam.revealFormat"),
                               QStringLiteral("Формат раскрытия"), revealSettings);
    // refreshSelectedReveal() addresses these tiles by fixed index, expanded as 0 and full frame
    // as 1, so the order must not change. The inset presentation has no tile, as a reveal is an
    // enlargement.
    const std::array<std::tuple<WebcamPresentation, const char*, const char*>, 2> formatChoices{
        std::tuple{WebcamPresentation::expanded, "Область", "rectangle.inset.filled"},
        std::tuple{WebcamPresentation::fullFrame, "Весь экран",
                   "arrow.up.left.and.arrow.down.right"}};
    for (const auto& [value, title, symbol] : formatChoices) {
        const WebcamPresentation chosen = value;
        auto* tile = new EditorIconChoice(
            QString::fromUtf8(title), QString::fromLatin1(symbol), false,
            [this, chosen] {
                webcam.updateWebcamReveal(shownRevealID, std::nullopt, std::nullopt, chosen);
            },
            formats);
        formats->layout()->addWidget(tile);
        formatTiles.push_back(tile);
    }
    static_cast<QHBoxLayout*>(formats->layout())->addStretch(1);
    column->addWidget(formats);

    revealStart = commandTimeField(
        QStringLiteral("Начало раскрытия"), QStringLiteral("webcam.revealStart"),
        [this](double value) { webcam.updateWebcamReveal(shownRevealID, value); }, revealSettings);
    column->addWidget(revealStart);
    revealEnd = commandTimeField(
        QStringLiteral("Конец раскрытия"), QStringLiteral("webcam.revealEnd"),
        [this](double value) { webcam.updateWebcamReveal(shownRevealID, std::nullopt, value); },
        revealSettings);
    column->addWidget(revealEnd);

    // A fraction from 0.4 to 0.95 shown as 40 to 95 %. It is visible only for an expanded reveal,
    // where the size of the area matters.
    revealCoverage = slider(
        QStringLiteral("Размер области"), QStringLiteral("webcam.revealCoverage"), 0.4, 0.95, 0.005,
        100, 0, QStringLiteral("%"),
        [this](double value) {
            webcam.updateWebcamReveal(shownRevealID, std::nullopt, std::nullopt, std::nullopt,
                                      value);
        },
        revealSettings);
    column->addWidget(revealCoverage);
    // The ", с" in the title makes unitForTitle() pick seconds, hence no explicit unit; the value
    // runs from 0.05 to 3 and is not scaled.
    revealRampIn = slider(
        QStringLiteral("Время раскрытия, с"), QStringLiteral("webcam.revealRampIn"), 0.05, 3, 0.01,
        1, 2, std::nullopt,
        [this](double value) {
            webcam.updateWebcamReveal(shownRevealID, std::nullopt, std::nullopt, std::nullopt,
                                      std::nullopt, value);
        },
        revealSettings);
    column->addWidget(revealRampIn);
    revealRampOut = slider(
        QStringLiteral("Время сворачивания, с"), QStringLiteral("webcam.revealRampOut"), 0.05, 3,
        0.01, 1, 2, std::nullopt,
        [this](double value) {
            webcam.updateWebcamReveal(shownRevealID, std::nullopt, std::nullopt, std::nullopt,
                                      std::nullopt, std::nullopt, value);
        },
        revealSettings);
    column->addWidget(revealRampOut);

    column->addWidget(named(ExportViewStyle::note(QStringLiteral("Время раскрытия и сворачивания "
                                                                 "входит в выбранный интервал."),
                                                  10, revealSettings),
                            QStringLiteral("webcam.revealNote")));

    auto* preview = bordered(QStringLiteral("Посмотреть раскрытие"),
                             QStringLiteral("webcam.revealPreview"), revealSettings);
    SymbolIcons::setButtonIcon(*preview, QStringLiteral("play.fill"), QSizeF(10, 10),
                               EditorTheme::primary());
    preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The preview gets the id on display at the click, so the button needs no rewiring when
    // another reveal is selected.
    connect(preview, &QPushButton::clicked, this,
            [this] { webcam.previewWebcamReveal(shownRevealID); });
    column->addWidget(preview);

    auto* remove = destructive(QStringLiteral("Удалить раскрытие"),
                               QStringLiteral("webcam.revealRemove"), revealSettings);
    connect(remove, &QPushButton::clicked, this,
            [this] { webcam.removeWebcamReveal(shownRevealID); });
    column->addWidget(remove, 0, Qt::AlignLeft);
    return revealSettings;
}

FilledValueControl* WebcamInspector::slider(const QString& title, const QString& name, double lower,
                                            double upper, double step, double scale, int decimals,
                                            std::optional<QString> unit,
                                            std::function<void(double)> changed, QWidget* parent) {
    // Common setup of the filled sliders. The drag is reported to adjust() without pausing
    // playback, while each new value goes straight to `changed`.
    FilledValueControl::Parameters parameters;
    parameters.title = title;
    parameters.lower = lower;
    parameters.upper = upper;
    // Only a valid starting point within the range; the refresh methods set the real value.
    parameters.value = lower;
    parameters.step = step;
    parameters.scale = scale;
    parameters.decimals = decimals;
    // A given unit wins; std::nullopt leaves the choice to the title.
    parameters.unit = unit.value_or(unitForTitle(title));
    auto* control = new FilledValueControl(parameters, parent);
    control->setObjectName(name);
    control->setAccessibleName(title);
    control->onEditingChanged = [this](bool began) { adjust(began, false); };
    control->onChange = std::move(changed);
    return control;
}

ScrubbableTimeField* WebcamInspector::commandTimeField(const QString& label, const QString& name,
                                                       std::function<void(double)> commit,
                                                       QWidget* parent) {
    // A time field whose commit edits the document. It brackets its drag through adjust() and
    // pauses playback, which the manual-fill fields deliberately do without, as they change
    // nothing but `state`.
    ScrubbableTimeField::Parameters parameters;
    parameters.label = label;
    parameters.color = EditorTheme::primary();
    auto* field = new ScrubbableTimeField(parameters, parent);
    field->setObjectName(name);
    field->setAccessibleName(label);
    field->onEditingChanged = [this](bool began) { adjust(began, true); };
    field->onCommit = std::move(commit);
    return field;
}

// ---------------------------------------------------------------------------------------------
// Derived values

bool WebcamInspector::hasSmartLayout(const std::optional<VerticalReframe>& plan) {
    // Tells whether a smart layout occurs anywhere in the plan, regardless of the playhead.
    // refresh() needs this broader answer: a layout that starts later must already make the
    // section follow the playhead, or it would miss the moment the block takes over.
    if (!plan)
        return false;
    if (plan->stackedLayout && plan->stackedLayout->smart)
        return true;
    // A plan may be divided into timed slices, each with a plan of its own, so the search goes
    // down recursively and stops at the first smart layout.
    if (plan->timelinePlans)
        for (const TimedVerticalReframe& slice : *plan->timelinePlans)
            if (hasSmartLayout(slice.plan))
                return true;
    return false;
}

// The smart panel that shows this recording at the playhead, or nothing. It needs a recording, a
// vertical plan for the current selection, a smart layout once that plan is resolved for the
// current time, and a panel whose webcam group is the recording's id; missing any of them gives
// std::nullopt. The first matching panel wins.
std::optional<SmartPanel> WebcamInspector::activeCameraPanel(const EditorViewModel& model) {
    const std::optional<WebcamTrack>& recording = model.webcamTrack.get();
    if (!recording)
        return std::nullopt;
    const std::optional<VerticalReframe>& plan =
        model.selectionValue(FeatureTable::entry<VerticalReframe>());
    if (!plan)
        return std::nullopt;
    const double now = model.currentTime;
    const std::optional<VerticalReframe> resolved = plan->resolved(now);
    if (!resolved || !resolved->stackedLayout || !resolved->stackedLayout->smart)
        return std::nullopt;
    for (const SmartPanel& panel : resolved->stackedLayout->smart->panelsAt(now))
        if (panel.webcamGroupID == recording->id)
            return panel;
    return std::nullopt;
}

// The piece whose values represent the whole camera in the shared geometry controls: the first
// one, if there is any. Without pieces the track itself builds an overlay, so the controls still
// have numbers to show; its length argument is capped at 1, so a 0.4 s recording gives 0.4 and a
// 90 s one gives 1.
VideoMediaOverlay WebcamInspector::geometryPiece(const WebcamTrack& track,
                                                 const std::vector<VideoMediaOverlay>& pieces) {
    if (!pieces.empty())
        return pieces.front();
    return track.overlay(0, std::min(track.sourceDuration, 1.0), 0);
}

// When a piece carries webcamInset, that rectangle is shown and the piece's own centre and width
// are ignored, so the controls keep describing the small window.
WebcamInspector::Window WebcamInspector::window(const VideoMediaOverlay& piece) {
    if (piece.webcamInset)
        return {piece.webcamInset->x, piece.webcamInset->y, piece.webcamInset->width};
    return {piece.centerX, piece.centerY, piece.width};
}

// Turns the stored crop into amounts cut from the top and the bottom, with a limit for each. A
// crop with y 0.1 and height 0.6 gives top 0.1 and bottom 0.3; the top may then go up to 0.65 and
// the bottom up to 0.85.
WebcamInspector::CropHalves WebcamInspector::cropHalves(const WebcamTrack& track) {
    CropHalves halves;
    if (track.sourceCrop) {
        halves.top = track.sourceCrop->y;
        // The lower bound of 0 absorbs rounding and crops that reach past the edge: y 0.5 with
        // height 0.6 would otherwise give -0.1.
        halves.bottom = std::max(1 - track.sourceCrop->y - track.sourceCrop->height, 0.0);
    }
    // The two halves together may take at most 0.95 of the height, leaving 5 % of the picture, and
    // one half alone at most 0.9.
    const double topUpper = std::min(0.95 - halves.bottom, 0.9);
    const double bottomUpper = std::min(0.95 - halves.top, 0.9);
    // A half with no room left (the other beyond 0.95) is pinned at 0 and cannot be moved.
    halves.topPinned = !(topUpper >= 0);
    // The negated comparison also catches NaN, for which `< 0` would be false and the half would
    // stay movable with a meaningless limit. With a bottom of 0.97 the top limit is -0.02, so the
    // top is the one pinned.
    halves.bottomPinned = !(bottomUpper >= 0);
    halves.topUpper = halves.topPinned ? 0 : topUpper;
    halves.bottomUpper = halves.bottomPinned ? 0 : bottomUpper;
    // Done only after both limits are known, because each limit is computed from the other half's
    // original value.
    if (halves.topPinned)
        halves.top = 0;
    if (halves.bottomPinned)
        halves.bottom = 0;
    return halves;
}

// The track's own flag decides when it is set. Otherwise the first piece does, and a piece whose
// flag is unset counts as visible because only an explicit true hides it. With neither, the
// picture is shown.
bool WebcamInspector::showsPicture(const WebcamTrack& track,
                                   const std::vector<VideoMediaOverlay>& pieces) {
    if (track.imageHidden)
        return !*track.imageHidden;
    if (!pieces.empty())
        return pieces.front().webcamImageHidden != true;
    return true;
}

// The first number is the count of pieces, the second the summed length of the uncovered
// stretches, with milliseconds.
QString WebcamInspector::countsText(std::size_t pieces, double uncovered) {
    return QStringLiteral("Частей: %1 · Без камеры: %2")
        .arg(pieces)
        .arg(TimecodeFormatter::string(uncovered, true));
}

// The current notice serves as the title during an import; the general text fills in while there
// is none.
QString WebcamInspector::progressTitle(const std::optional<QString>& notice) {
    return notice.value_or(QStringLiteral("Сопоставляю запись…"));
}

QString WebcamInspector::gapText(const AudioReplacementRange& gap) {
    return rangeText(gap.start, gap.end);
}

// Which presentation applies at `time`: a running reveal comes before the piece's own setting, and
// the small window is the answer when neither says anything.
WebcamPresentation
WebcamInspector::currentPresentation(const std::vector<WebcamReveal>& reveals, double time,
                                     const std::optional<VideoMediaOverlay>& piece) {
    // The interval includes its start and excludes its end, so with reveals at 2–5 and 5–8 the
    // time 5 belongs to the second. If reveals overlap, the earlier one in the list wins.
    for (const WebcamReveal& reveal : reveals)
        if (reveal.start <= time && time < reveal.end)
            return reveal.presentation;
    if (piece && piece->webcamPresentation)
        return *piece->webcamPresentation;
    return WebcamPresentation::inset;
}

QString WebcamInspector::revealTitle(const WebcamReveal& reveal) {
    if (reveal.presentation == WebcamPresentation::fullFrame)
        return QStringLiteral("Весь экран");
    // Rounded, not truncated: 0.29 * 100 is slightly below 29 in floating point and a plain cast
    // would print 28. The size is left out for full frame.
    return QStringLiteral("Область · ") +
           QString::asprintf("%lld", static_cast<long long>(std::llround(reveal.coverage * 100))) +
           QStringLiteral(" %");
}

QString WebcamInspector::revealTimes(const WebcamReveal& reveal) {
    return rangeText(reveal.start, reveal.end);
}

// ---------------------------------------------------------------------------------------------
// Refresh

void WebcamInspector::refresh() {
    // Chooses between three exclusive views: the progress of an import, the invitation to add a
    // recording, and the controls of the existing one. An import hides the track controls even
    // when a recording is already there.
    const bool importing = webcam.isImportingWebcam;
    const std::optional<WebcamTrack>& recording = model.webcamTrack.get();
    const bool busy = model.isBusy();

    cancel->setVisible(importing);
    progress->setVisible(importing);
    if (importing) {
        progress->setTitle(progressTitle(webcam.webcamNotice.get()));
        progress->setProgress(model.progress);
    }
    const bool adding = !importing && !recording;
    add->setVisible(adding);
    addNote->setVisible(adding);
    add->setEnabled(!busy);
    const bool showsTrack = !importing && recording.has_value();
    track->setVisible(showsTrack);
    // The smart block at the playhead and the selected piece's presentation there follow it.
    followPlayhead(showsTrack &&
                   (hasSmartLayout(model.selectionValue(FeatureTable::entry<VerticalReframe>())) ||
                    selectedPiece(*recording)));
    // Past this point a recording is certain to exist, which the dereference below depends on.
    if (!showsTrack)
        return;
    track->setEnabled(!busy);
    refreshTrack(*recording);
}

void WebcamInspector::refreshTrack(const WebcamTrack& recording) {
    // Reads pieces, panel, gaps and reveals once and passes them on, so that all parts of the
    // section show the same state.
    const std::vector<VideoMediaOverlay> pieces = webcam.webcamPieces();
    const std::optional<SmartPanel> panel = activeCameraPanel(model);
    // Two degrees of locking follow from the panel: any active panel disables shape, size and
    // position, while zoom and crop are disabled only when the panel does not follow the camera's
    // crop.
    const bool keepsOwnCrop = panel && panel->followsWebcamCrop == false;

    name->setText(recording.name());
    // Tile and enum value are paired by index, which holds because the tiles were created in the
    // enum's order.
    for (std::size_t index = 0; index < audioTiles.size(); ++index)
        audioTiles[index]->setSelected(EnumNames<WebcamAudioSource>::values[index].first ==
                                       recording.audioSource);
    audioNote->setVisible(recording.audioSource == WebcamAudioSource::camera);
    block->setVisible(panel.has_value());
    for (std::size_t index = 0; index < shapeTiles.size(); ++index)
        shapeTiles[index]->setSelected(EnumNames<WebcamShape>::values[index].first ==
                                       recording.shape);
    shapeBlock->setEnabled(!panel);
    {
        // Without the blocker, setChecked would emit `toggled` and send setWebcamImageVisible back
        // as though the user had clicked, turning a mere display update into an edit.
        const QSignalBlocker quiet(picture);
        picture->setChecked(showsPicture(recording, pieces));
    }

    const VideoMediaOverlay shown = geometryPiece(recording, pieces);
    const Window place = window(shown);
    size->setValue(place.width);
    size->setEnabled(!panel);
    // Takes the current parameters and replaces only the two values, so titles, symbols and step
    // set at construction are kept.
    PairedIconValueControl::Parameters pair = position->parameters();
    pair.first = place.x;
    pair.second = place.y;
    position->setParameters(pair);
    position->setEnabled(!panel);
    zoom->setValue(shown.sourceZoom);
    zoom->setEnabled(!keepsOwnCrop);
    cropNote->setVisible(keepsOwnCrop);
    cropPart->setVisible(recording.shape == WebcamShape::rectangle);
    const CropHalves halves = cropHalves(recording);
    PairedIconValueControl::Parameters cut = crop->parameters();
    cut.first = halves.top;
    cut.firstUpper = halves.topUpper;
    cut.second = halves.bottom;
    cut.secondUpper = halves.bottomUpper;
    crop->setParameters(cut);
    crop->setEnabled(!keepsOwnCrop);
    // Each half is disabled on its own: Qt keeps an explicitly disabled child disabled even while
    // its parent is enabled, so a pinned half stays locked when the pair is usable.
    crop->firstControl().setEnabled(!halves.topPinned);
    crop->secondControl().setEnabled(!halves.bottomPinned);
    refreshBackgroundRemoval(pieces);

    const std::vector<AudioReplacementRange> uncovered = webcam.webcamGaps();
    double total = 0;
    for (const AudioReplacementRange& gap : uncovered)
        total += gap.duration();
    counts->setText(countsText(pieces.size(), total));
    InspectorNotice::show(*notice, webcam.webcamNotice.get());
    refreshGaps(uncovered);
    const std::vector<WebcamReveal> reveals = webcam.webcamReveals();
    refreshSelectedPiece(selectedPiece(recording), reveals);
    refreshReveals(reveals);
    // Brings the groups in line with `state`, touching them only when they differ so that a
    // routine refresh causes no expansion signal.
    if (manual->isExpanded() != state.manualExpanded)
        manual->setExpanded(state.manualExpanded);
    if (geometry->isExpanded() != state.geometryExpanded)
        geometry->setExpanded(state.geometryExpanded);
    refreshManualFields(recording);
}

void WebcamInspector::refreshGaps(const std::vector<AudioReplacementRange>& uncovered) {
    gaps->setVisible(!uncovered.empty());
    // An unchanged list keeps its buttons. Refreshes may come with every playhead tick, and
    // openGap() refreshes from within a button's own click, where this early return is what keeps
    // that button alive.
    if (uncovered == shownGaps)
        return;
    shownGaps = uncovered;
    // Empties the column down to the trailing stretch. takeAt() only detaches an item, so the
    // widget and the layout item are each deleted by hand.
    while (gapColumn->count() > 1) {
        QLayoutItem* item = gapColumn->takeAt(0);
        delete item->widget();
        delete item;
    }
    int index = 0;
    for (const AudioReplacementRange& gap : uncovered) {
        auto* button = new QPushButton(gapText(gap), gapList);
        button->setObjectName(QStringLiteral("webcam.gap"));
        button->setFlat(true);
        button->setFont(ExportViewStyle::font(10));
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; %1 }")
                                  .arg(ExportViewStyle::textColor(EditorTheme::systemOrange())));
        SymbolIcons::setButtonIcon(*button, QStringLiteral("exclamationmark.circle"),
                                   QSizeF(11, 11), EditorTheme::systemOrange());
        // The gap is captured by value, since the vector it comes from ends with the current
        // refresh.
        connect(button, &QPushButton::clicked, this, [this, gap] { openGap(gap); });
        // Counting the index up keeps the buttons in the order of the gaps and in front of the
        // stretch.
        gapColumn->insertWidget(index++, button);
        // A child created under a visible parent starts hidden, and layouts give hidden widgets no
        // room; without this the height measured below would come out too small.
        button->show();
    }
    gapList->adjustSize();
    const int wanted = gapList->sizeHint().height();
    // Short lists take just the height they need and longer ones scroll: a content height of 46
    // gives 46, while 300 gives 110.
    gapScroll->setFixedHeight(std::min(wanted, static_cast<int>(gapListHeight)));
}

void WebcamInspector::refreshBackgroundRemoval(const std::vector<VideoMediaOverlay>& pieces) {
    // The controls are bound to the id of the first piece, so they are remade when another piece
    // takes that place and removed when no pieces are left.
    const std::optional<QUuid> first =
        pieces.empty() ? std::nullopt : std::optional<QUuid>(pieces.front().id);
    // Returns early only if there is nothing left to do. When the piece is the same but no
    // controls exist, it goes on, so a factory that was assigned late or returned null gets
    // another try at the next refresh.
    if (first == backgroundRemovalPiece && (backgroundRemoval || !first))
        return;
    backgroundRemovalPiece = first;
    // Deleting the widget also takes it out of its layout, and the pointer is cleared at once
    // because the exits below leave it unset.
    delete backgroundRemoval;
    backgroundRemoval = nullptr;
    if (!first || !makeBackgroundRemovalControls)
        return;
    // The factory receives `track` as parent, so the controls are hidden and disabled together
    // with the other track controls.
    backgroundRemoval = makeBackgroundRemovalControls(*first, track);
    if (!backgroundRemoval)
        return;
    backgroundRemoval->setObjectName(QStringLiteral("webcam.backgroundRemoval"));
    backgroundRemovalSlot->addWidget(backgroundRemoval);
    backgroundRemoval->show();
}

void WebcamInspector::refreshManualFields(const WebcamTrack& recording) {
    // Writes the values from `state` into the three fields along with current limits. The two
    // timeline fields end at the timeline's length and the offset at the recording's own length;
    // one step is one frame.
    const double step = model.frameDuration();
    const double timelineEnd = std::max(model.duration(), 0.0);
    const auto set = [step](ScrubbableTimeField& field, double value, double upper) {
        ScrubbableTimeField::Parameters parameters = field.parameters();
        parameters.value = value;
        parameters.lower = 0;
        parameters.upper = upper;
        parameters.step = step;
        field.setParameters(parameters);
    };
    set(*manualStart, state.manualStart, timelineEnd);
    set(*manualEnd, state.manualEnd, timelineEnd);
    set(*manualOffset, state.manualOffset, std::max(recording.sourceDuration, 0.0));
}

// The selected video media, but only if it belongs to this recording's group. Any other selected
// clip counts as no selection here, so the piece commands cannot be aimed at it.
std::optional<VideoMediaOverlay>
WebcamInspector::selectedPiece(const WebcamTrack& recording) const {
    std::optional<VideoMediaOverlay> selected = media.selectedVideoMedia();
    if (!selected || selected->webcamGroupID != recording.id)
        return std::nullopt;
    return selected;
}

void WebcamInspector::refreshSelectedPiece(const std::optional<VideoMediaOverlay>& piece,
                                           const std::vector<WebcamReveal>& reveals) {
    pieceSection->setVisible(piece.has_value());
    if (!piece)
        return;
    // Stored before anything else is shown, because every callback of this section acts on this
    // id.
    shownPieceID = piece->id;
    // A reveal running at the playhead takes precedence, so the lit tile can change while playback
    // passes through it. That is why refresh() follows the playhead as long as a piece is
    // selected.
    const WebcamPresentation now = currentPresentation(reveals, model.currentTime, piece);
    for (std::size_t index = 0; index < pieceTiles.size(); ++index)
        pieceTiles[index]->setSelected(EnumNames<WebcamPresentation>::values[index].first == now);
    ScrubbableTimeField::Parameters offset = pieceOffset->parameters();
    offset.value = piece->sourceOffset;
    offset.lower = 0;
    // The latest starting point from which the piece still fits: a 10 s piece of a 60 s recording
    // may start at 50 at most. A piece as long as its source or longer gets 0.
    offset.upper = std::max(piece->sourceDuration - piece->duration(), 0.0);
    offset.step = model.frameDuration();
    pieceOffset->setParameters(offset);
}

void WebcamInspector::refreshReveals(const std::vector<WebcamReveal>& reveals) {
    revealSection->setVisible(!reveals.empty());
    const std::optional<QUuid> selected = webcam.selectedWebcamRevealID();
    // Compares ids only, including their number and order. A reveal with new times or a new size
    // keeps its row, and the loop further down updates the text.
    const bool sameRows = std::equal(
        reveals.begin(), reveals.end(), revealRows.begin(), revealRows.end(),
        [](const WebcamReveal& reveal, const RevealRow& row) { return reveal.id == row.id; });
    // A row is made again only when the list's ids change, and never inside a drag: the rows
    // shown then are brought up to date once the drag is over.
    if (!sameRows && adjusting) {
        // The settings can still be updated, but the method must leave before the row loop, which
        // pairs rows and reveals by index and would mismatch or run past the end of the old rows.
        // adjust() schedules the refresh that rebuilds them.
        refreshSelectedReveal(webcam.selectedWebcamReveal());
        return;
    }
    if (!sameRows) {
        // Deleting the button takes its two labels along, so the row's pointers are dangling until
        // the vector is cleared.
        for (RevealRow& row : revealRows)
            delete row.button;
        revealRows.clear();
        QWidget* rows = revealColumn->parentWidget();
        for (const WebcamReveal& reveal : reveals) {
            RevealRow row;
            row.id = reveal.id;
            row.button = new QPushButton(rows);
            row.button->setObjectName(QStringLiteral("webcam.reveal"));
            row.button->setFlat(true);
            row.button->setCursor(Qt::PointingHandCursor);
            row.button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            auto* lines = new QVBoxLayout(row.button);
            lines->setContentsMargins(7, 7, 7, 7);
            lines->setSpacing(2);
            row.title = new QLabel(row.button);
            row.title->setObjectName(QStringLiteral("title"));
            row.title->setFont(ExportViewStyle::font(10, QFont::Medium));
            row.times = new QLabel(row.button);
            row.times->setObjectName(QStringLiteral("times"));
            row.times->setFont(ExportViewStyle::monospacedFont(10));
            row.times->setStyleSheet(ExportViewStyle::textColor(EditorTheme::secondary()));
            for (QLabel* line : {row.title, row.times}) {
                // Mouse events pass through the text to the button, so a row reacts as one target.
                line->setAttribute(Qt::WA_TransparentForMouseEvents);
                lines->addWidget(line);
            }
            // The button's own size knows nothing of the two lines inside it; they keep one
            // line each whatever they say.
            row.title->setText(revealTitle(reveal));
            row.times->setText(revealTimes(reveal));
            row.button->setMinimumHeight(lines->sizeHint().height());
            // The click handler keeps a copy of the id, as the reveal itself belongs to a list
            // that is fetched anew on each refresh.
            const QUuid id = reveal.id;
            connect(row.button, &QPushButton::clicked, this,
                    [this, id] { webcam.selectWebcamReveal(id); });
            revealColumn->addWidget(row.button);
            row.button->show();
            // The remembered texts are not filled in here, so the loop below sees a difference for
            // a new row and also sets its accessible name.
            revealRows.push_back(row);
        }
    }
    // Rows and reveals are equally long at this point, either because the ids matched or because
    // the rows were just made from this list.
    for (std::size_t index = 0; index < reveals.size(); ++index) {
        RevealRow& row = revealRows[index];
        const WebcamReveal& reveal = reveals[index];
        // The playhead's tick comes here 30 times a second: only what changed is set.
        const QString title = revealTitle(reveal);
        const QString times = revealTimes(reveal);
        if (title != row.shownTitle || times != row.shownTimes) {
            row.shownTitle = title;
            row.shownTimes = times;
            row.title->setText(title);
            row.times->setText(times);
            row.button->setAccessibleName(title + QStringLiteral(", ") + times);
        }
        // Style sheets are costly to set again: only when the selection of the row changes.
        const bool chosen = selected == reveal.id;
        if (row.shownSelected != chosen) {
            row.shownSelected = chosen;
            // The selected row gets a stronger tint of the accent, 0.18 against 0.04 for the
            // others.
            row.button->setStyleSheet(
                QStringLiteral("QPushButton { background: %1; border: none; border-radius: 6px; "
                               "text-align: left; }")
                    .arg(EditorTheme::withOpacity(EditorTheme::accent(), chosen ? 0.18 : 0.04)
                             .name(QColor::HexArgb)));
        }
    }
    refreshSelectedReveal(webcam.selectedWebcamReveal());
}

void WebcamInspector::refreshSelectedReveal(const std::optional<WebcamReveal>& reveal) {
    // Shows the selected reveal or hides its settings. The id is stored for the callbacks as soon
    // as there is a reveal, before its values go into the controls.
    revealSettings->setVisible(reveal.has_value());
    if (!reveal)
        return;
    shownRevealID = reveal->id;
    const bool expanded = reveal->presentation == WebcamPresentation::expanded;
    // The indices follow formatChoices in buildSelectedRevealControls(). A reveal with any other
    // presentation leaves both tiles unlit.
    formatTiles[0]->setSelected(expanded);
    formatTiles[1]->setSelected(reveal->presentation == WebcamPresentation::fullFrame);
    const double frame = model.frameDuration();
    const double timelineEnd = model.duration();
    const auto bound = [frame](ScrubbableTimeField& field, double value, double lower,
                               double upper) {
        ScrubbableTimeField::Parameters parameters = field.parameters();
        parameters.value = value;
        parameters.lower = lower;
        parameters.upper = upper;
        parameters.step = frame;
        field.setParameters(parameters);
    };
    // Start and end are kept at least a frame apart. For a reveal at 2–5 with frames of 0.04 s the
    // start may go up to 4.96 and the end down to 2.04.
    bound(*revealStart, reveal->start, 0, std::max(reveal->end - frame, 0.0));
    // The lower limit is capped at the timeline's end so that it cannot exceed the upper one: a
    // start of 9.98 on a 10 s timeline would otherwise give 10.02.
    bound(*revealEnd, reveal->end, std::min(reveal->start + frame, timelineEnd), timelineEnd);
    revealCoverage->setVisible(expanded);
    revealCoverage->setValue(reveal->coverage);
    revealRampIn->setValue(reveal->rampIn);
    revealRampOut->setValue(reveal->rampOut);
}

void WebcamInspector::followPlayhead(bool follows) {
    // The watcher's existence is itself the record of being subscribed, so repeated calls with the
    // same answer, as on every refresh, do nothing.
    if (follows == (playheadWatcher != nullptr))
        return;
    if (!follows) {
        // Deleted later: this may run inside the watcher's own notification.
        playheadWatcher->deleteLater();
        // Cleared right away although the object lives a little longer, so that a later call sees
        // no subscription and can make a new one.
        playheadWatcher = nullptr;
        return;
    }
    // A separate object carries the transport subscription, so it can be ended alone while the
    // constructor's subscription to the document, selection and jobs stays.
    playheadWatcher = new QObject(this);
    model.subscribe({Topic::transport}, playheadWatcher, [this] {
        if (isVisible())
            refresh();
    });
}

// ---------------------------------------------------------------------------------------------
// Actions

void WebcamInspector::openGap(const AudioReplacementRange& gap) {
    // Prefills the manual form with the gap's bounds and opens it. The offset in the recording
    // keeps its value, because the gap does not say which moment of the camera belongs there.
    state.manualStart = gap.start;
    state.manualEnd = gap.end;
    state.manualExpanded = true;
    manual->setExpanded(true);
    model.transport().scrub(gap.start);
    // Needed to carry the new times from `state` into the fields, as no model topic reports
    // changes of `state`.
    refresh();
}

// Keeps the media component's begin and end calls strictly paired however many controls report. A
// begin during an open adjustment and an end without one are ignored, so hideEvent and the
// destructor may close it without knowing whether a drag is running. The pause flag matters only
// for the begin.
void WebcamInspector::adjust(bool began, bool pausesPlayback) {
    if (began) {
        if (adjusting)
            return;
        // Raised before the media call, so that a refresh set off by that call already knows a
        // drag is running and leaves the reveal rows alone.
        adjusting = true;
        media.beginVideoMediaAdjustment(pausesPlayback);
    } else {
        if (!adjusting)
            return;
        // Lowered before the media call, so that a second end arriving in the meantime is ignored.
        adjusting = false;
        media.endVideoMediaAdjustment();
        // The reveal rows held back during the drag; later, since the control that ended the drag
        // may be on its way out with the block.
        QTimer::singleShot(0, this, [this] {
            if (isVisible())
                refresh();
        });
    }
}

void WebcamInspector::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Catches up on everything the subscriptions skipped while the section was hidden.
    refresh();
}

void WebcamInspector::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, for example when the window is minimised;
    // the section still counts as shown, so an open adjustment is left alone.
    if (event->spontaneous())
        return;
    // A control hidden in mid-drag may not get the mouse release that would end it, so the
    // adjustment is closed here. If none is open, the call does nothing.
    adjust(false, false);
}

} // namespace morvane
