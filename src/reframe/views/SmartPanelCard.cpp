/*
 * Builds the card for a single panel of a layout and wires its controls to the editing objects.
 * The constructor copies the panel, lays the widgets out from top to bottom and, unless the panel
 * belongs to a webcam group, lets addTrackingControls() append the tracking part. Clicks don't
 * alter the copy held here: they pass the panel's id to the vertical, crops or tracking object,
 * and the fit picker calls the function it was given. refreshTime() ends the construction and can
 * be called again later, since it touches only the tracking symbol and the enabled state of two
 * buttons.
 */
#include "reframe/views/SmartPanelCard.h"

#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/SegmentedPicker.h"
#include "controls/SymbolIcons.h"
#include "core/TimecodeFormatter.h"
#include "editor/EditorViewModel.h"
#include "reframe/editing/SmartLayoutEditing.h"
#include "reframe/editing/SmartPanelCropEditing.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "reframe/editing/VerticalTrackingEditing.h"
#include "reframe/views/ReframeViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace morvane {

namespace {

// The order fixes the picker's segments: the titles, the chosen index and the initial selection
// all go through this array.
constexpr std::array fitModes{SmartFitMode::fill, SmartFitMode::fit};

} // namespace

SmartPanelCard::SmartPanelCard(EditorViewModel& model, const ReframeComponents& reframeComponents,
                               const SmartPanel& shown, int index, int panelCount,
                               std::function<void(SmartFitMode)> onFit, QWidget* parent)
    : QWidget(parent), model(model), reframe(reframeComponents), panel(shown) {
    namespace Style = ReframeViewStyle;
    // The stylesheet below selects by this name, which keeps the background and radius off the
    // child widgets.
    setObjectName(QStringLiteral("smartPanelCard"));
    // A QWidget subclass paints a stylesheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#smartPanelCard { background: %1; border-radius: 8px; }")
                      .arg(Style::css(EditorTheme::raised())));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(9);
    VerticalReframeEditing& vertical = reframe.vertical;
    // The handlers capture this local copy of the id by value, because they run long after the
    // constructor has returned. Each connection has the card as its context object, so it ends
    // with the card.
    const QUuid id = panel.id;
    const bool isWebcam = panel.webcamGroupID.has_value();

    auto* header = new QHBoxLayout;
    header->setSpacing(7);
    QLabel* badge = Style::label(QString::number(index + 1), 10, Qt::black, this);
    badge->setFont(ExportViewStyle::font(10, QFont::Bold));
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(20, 20);
    badge->setStyleSheet(QStringLiteral("color: black; background: %1; border-radius: 10px;")
                             .arg(Style::css(EditorTheme::accent())));
    header->addWidget(badge);
    QLabel* title = Style::label(panel.title, 11, EditorTheme::primary(), this);
    title->setFont(ExportViewStyle::font(11, QFont::Medium));
    header->addWidget(title, 1);
    up = Style::symbolButton(QStringLiteral("arrow.up"), QStringLiteral("Повысить приоритет блока"),
                             EditorTheme::primary(), this,
                             QStringLiteral("Повысить приоритет: ") + panel.title);
    // The index counts from 0 while the badge shows index + 1. With three panels, index 0 can't go
    // up and index 2 can't go down, as 2 + 1 equals the count; a lone panel has both arrows and
    // the delete button disabled.
    up->setEnabled(index > 0);
    connect(up, &QToolButton::clicked, this, [&vertical, id] { vertical.moveSmartPanel(id, -1); });
    down = Style::symbolButton(QStringLiteral("arrow.down"),
                               QStringLiteral("Понизить приоритет блока"), EditorTheme::primary(),
                               this, QStringLiteral("Понизить приоритет: ") + panel.title);
    down->setEnabled(index + 1 != panelCount);
    connect(down, &QToolButton::clicked, this, [&vertical, id] { vertical.moveSmartPanel(id, 1); });
    remove = Style::symbolButton(QStringLiteral("trash"), QStringLiteral("Удалить блок"),
                                 EditorTheme::primary(), this,
                                 QStringLiteral("Удалить: ") + panel.title);
    remove->setEnabled(panelCount != 1);
    connect(remove, &QToolButton::clicked, this,
            [&vertical, id] { vertical.removeSmartPanel(id); });
    for (QToolButton* button : {up, down, remove})
        header->addWidget(button);
    column->addLayout(header);

    if (isWebcam) {
        webcam = ExportViewStyle::symbolLabel(QStringLiteral("person.crop.rectangle"),
                                              QStringLiteral("Отдельная вебкамера"), 10,
                                              EditorTheme::accent(), QFont::Normal, this);
        column->addWidget(webcam);
    }

    QStringList titles;
    for (const SmartFitMode mode : fitModes)
        titles << smartFitModeTitle(mode);
    fit = new SegmentedPicker(
        titles, [onFit](int chosen) { onFit(fitModes.at(std::size_t(chosen))); }, this);
    for (int i = 0; i < int(fitModes.size()); ++i) {
        fit->segment(i).setFont(ExportViewStyle::font(10));
        if (fitModes.at(std::size_t(i)) == panel.fit)
            fit->setCurrent(i);
    }
    fit->setAccessibleName(QStringLiteral("Показ: ") + panel.title);
    column->addWidget(fit);

    auto* cropRow = new QHBoxLayout;
    crop = Style::button(QStringLiteral("Кадрирование…"), QStringLiteral("crop"), 11, this);
    crop->setToolTip(
        isWebcam ? QStringLiteral("Выбрать область и масштаб в записи вебкамеры")
                 : QStringLiteral("Изменить область и масштаб блока во всей текущей сцене"));
    connect(crop, &QPushButton::clicked, this,
            [this, id] { reframe.crops.prepareSmartPanelEditor(id); });
    cropRow->addWidget(crop);
    cropRow->addStretch(1);
    // The label is created empty; refreshTime() supplies its symbol and tooltip. A panel without
    // samples leaves the pointer null, which refreshTime() takes as nothing to show.
    if (!panel.samples.empty()) {
        tracking = new QLabel(this);
        cropRow->addWidget(tracking);
    }
    // The stored zoom is a factor, so 1.25 reads as 125 %.
    zoom = Style::label(QString::asprintf("%.0f %%", panel.zoom * 100), 10,
                        EditorTheme::secondary(), this);
    zoom->setFont(ExportViewStyle::monospacedFont(10));
    cropRow->addWidget(zoom);
    column->addLayout(cropRow);

    if (isWebcam) {
        column->addWidget(ExportViewStyle::note(
            QStringLiteral("Камера использует собственное кадрирование. Измените область и "
                           "масштаб кнопкой выше."),
            10, this));
    } else {
        addTrackingControls(*column);
    }
    // Has to come after the tracking widgets exist: earlier, the null checks inside would skip
    // them, leaving the symbol blank and the buttons enabled regardless of the playhead.
    refreshTime();
}

// Runs from the constructor for a panel without a webcam group. It adds the button row in every
// case and the key list only when there are keys, so keys and clearKeys may stay null even though
// track and manualKey are set.
void SmartPanelCard::addTrackingControls(QVBoxLayout& column) {
    namespace Style = ReframeViewStyle;
    VerticalTrackingEditing& tracker = reframe.tracking;
    const QUuid id = panel.id;
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    track = Style::button(panel.samples.empty() ? QStringLiteral("Отслеживать…")
                                                : QStringLiteral("Продолжить…"),
                          QStringLiteral("viewfinder"), 10, this);
    track->setToolTip(QStringLiteral("Выберите объект под курсором. Начало и будущие ручные ключи "
                                     "этого блока сохранятся."));
    connect(track, &QPushButton::clicked, this,
            [&tracker, id] { tracker.prepareSmartPanelTracking(id, true); });
    row->addWidget(track);
    manualKey = Style::button({}, QStringLiteral("diamond"), 10, this);
    manualKey->setToolTip(QStringLiteral("Ручной ключ положения блока в текущем кадре"));
    manualKey->setAccessibleName(QStringLiteral("Ручной ключ: ") + panel.title);
    connect(manualKey, &QPushButton::clicked, this,
            [&tracker, id] { tracker.prepareSmartPanelManualCorrection(id); });
    row->addWidget(manualKey);
    row->addStretch(1);
    column.addLayout(row);

    // Gathers the keys of all ranges into one list, range after range in stored order, without
    // sorting or dropping duplicates. Two ranges with 2 and 3 keys give five rows.
    std::vector<ManualReframeKey> all;
    if (panel.manualRanges)
        for (const ManualReframeRange& range : *panel.manualRanges)
            all.insert(all.end(), range.keys.begin(), range.keys.end());
    if (all.empty())
        return;
    keys = new QScrollArea(this);
    keys->setObjectName(QStringLiteral("smartPanelKeyList"));
    keys->setWidgetResizable(true);
    keys->setFrameShape(QFrame::NoFrame);
    keys->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    keys->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // Has no parent yet: setWidget() below hands it to the scroll area, which then owns it and the
    // row widgets inside.
    auto* box = new QWidget;
    box->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* list = new QVBoxLayout(box);
    list->setContentsMargins(0, 0, 4, 0);
    list->setSpacing(5);
    const QColor& accent = EditorTheme::manualAccent();
    for (const ManualReframeKey& key : all) {
        auto* line = new QHBoxLayout;
        auto* time = new QPushButton(TimecodeFormatter::string(key.time, true), box);
        time->setFlat(true);
        time->setFont(ExportViewStyle::monospacedFont(9));
        SymbolIcons::setButtonIcon(*time, QStringLiteral("diamond.fill"), QSizeF(9, 9), accent);
        time->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; border: none; }").arg(Style::css(accent)));
        // A copy, because the collected keys are gone once this method returns, while the handlers
        // stay connected.
        const QUuid keyID = key.id;
        connect(time, &QPushButton::clicked, this,
                [&tracker, id, keyID] { tracker.selectSmartPanelManualKey(id, keyID); });
        line->addWidget(time);
        line->addStretch(1);
        // This local hides the member of the same name, which is the button that deletes the whole
        // panel.
        QToolButton* remove = Style::symbolButton(QStringLiteral("xmark"),
                                                  QStringLiteral("Удалить ручной ключ блока"),
                                                  EditorTheme::secondary(), box);
        connect(remove, &QToolButton::clicked, this,
                [&tracker, id, keyID] { tracker.removeSmartPanelManualKey(id, keyID); });
        line->addWidget(remove);
        list->addLayout(line);
        keyRowList.push_back({keyID, time, remove});
    }
    // Called after the rows are in place, so that the size hint below covers them. A hint of 60
    // pixels gives a list 60 high, while one of 200 is cut to 96 and scrolls.
    keys->setWidget(box);
    keys->setFixedHeight(std::min(box->sizeHint().height(), keyListMaximumHeight));
    column.addWidget(keys);
    clearKeys = Style::linkButton(QStringLiteral("Удалить ручные ключи"), 9,
                                  EditorTheme::secondary(), this);
    connect(clearKeys, &QPushButton::clicked, this,
            [&tracker, id] { tracker.clearSmartPanelManualKeys(id); });
    column.addWidget(clearKeys);
}

void SmartPanelCard::refreshTime() {
    if (tracking) {
        const bool lost = reframe.smart.smartTrackingLostIDs().contains(panel.id);
        // shownLoss starts out empty, and an empty optional differs from both true and false, so
        // the first call sets the symbol. After that the pixmap is rebuilt only when the state
        // flips, however often this method is called.
        if (lost != shownLoss) {
            shownLoss = lost;
            tracking->setPixmap(SymbolIcons::pixmap(
                lost ? QStringLiteral("exclamationmark.viewfinder") : QStringLiteral("viewfinder"),
                QSizeF(12, 12), lost ? ExportViewStyle::warning() : EditorTheme::accent(), 2));
            tracking->setToolTip(
                lost ? QStringLiteral("Трекер потерял героя на части диапазона. Проверьте "
                                      "кадрирование.")
                     : QStringLiteral("Для блока рассчитано сопровождение"));
        }
    }
    if (track)
        track->setEnabled(reframe.tracking.canTrackSmartPanel(panel.id));
    if (manualKey) {
        const double now = model.currentTime;
        // The range is half-open: with an in point of 2 and an out point of 5, the button is on at
        // 2 and off at 5.
        manualKey->setEnabled(now >= model.inPoint && now < model.outPoint);
    }
}

} // namespace morvane
