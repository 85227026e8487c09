#include "blur/views/VideoBlurInspector.h"

#include "blur/BlurRegionEdits.h"
#include "blur/BlurRegionTitle.h"
#include "blur/editing/VideoBlurEditing.h"
#include "blur/views/BlurRenamePopover.h"
#include "blur/views/VideoBlurRegionSettings.h"
#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/InspectorRows.h"
#include "controls/LatticeProgressPanel.h"
#include "controls/SymbolIcons.h"
#include "editor/EditorViewModel.h"

#include <QAction>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace morvane {

namespace {

QLabel* iconLabel(const QString& symbol, double size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setPixmap(
        SymbolIcons::pixmap(symbol, QSizeF(size, size), color, parent->devicePixelRatioF()));
    return label;
}

// A notice: the info symbol and a wrapping secondary text; returns the line, its text in `text`.
QWidget* noticeLine(const QString& name, QLabel*& text, QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setObjectName(name);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    row->addWidget(iconLabel(QStringLiteral("info.circle"), 10, EditorTheme::secondary(), line), 0,
                   Qt::AlignTop);
    text = ExportViewStyle::note(QString(), 10, line);
    row->addWidget(text, 1);
    return line;
}

// Shows a row title cut at its tail to the width its label has.
void elide(QLabel& label) {
    const QString title = label.property("fullTitle").toString();
    label.setText(label.width() > 0
                      ? label.fontMetrics().elidedText(title, Qt::ElideRight, label.width())
                      : title);
}

QString quoted(const QString& action, const QString& title) {
    return action + QStringLiteral("«") + title + QStringLiteral("»");
}

} // namespace

VideoBlurInspector::VideoBlurInspector(EditorViewModel& editor, VideoBlurEditing& component,
                                       QWidget* parent)
    : QWidget(parent), model(editor), blur(component) {
    setObjectName(QStringLiteral("videoBlurInspector"));
    // The sidebar's width holds: long titles are cut and notes wrap inside it.
    setMinimumWidth(1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(ExportViewStyle::sectionTitle(QStringLiteral("ОБЪЕКТ И ФОН"),
                                                    QStringLiteral("drop.halffull"), this));

    progress = new LatticeProgressPanel(
        QString(), 0, [this] { cancelJob(); }, this);
    progress->setObjectName(QStringLiteral("blur.progress"));
    column->addWidget(progress);

    editing = new QWidget(this);
    editing->setObjectName(QStringLiteral("blur.editing"));
    editing->setMinimumWidth(1);
    auto* group = new QVBoxLayout(editing);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(12);
    add = new QPushButton(QStringLiteral("Добавить область"), editing);
    add->setObjectName(QStringLiteral("blur.add"));
    add->setAccessibleName(add->text());
    SymbolIcons::setButtonIcon(*add, QStringLiteral("plus"), QSizeF(14, 14),
                               EditorTheme::primary());
    connect(add, &QPushButton::clicked, this, [this] { blur.addBlurRegion(); });
    group->addWidget(add, 0, Qt::AlignLeft);

    rowsHost = new QWidget(editing);
    rowsHost->setObjectName(QStringLiteral("blur.rows"));
    rowsColumn = new QVBoxLayout(rowsHost);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(4);
    group->addWidget(rowsHost);

    regionSettings = new VideoBlurRegionSettings(model, blur, editing);
    group->addWidget(regionSettings);

    hint = ExportViewStyle::note(QString(), 10, editing);
    hint->setObjectName(QStringLiteral("blur.hint"));
    group->addWidget(hint);
    column->addWidget(editing);

    trackingNotice = noticeLine(QStringLiteral("blur.trackingNotice"), trackingNoticeText, this);
    column->addWidget(trackingNotice);
    maskNotice = noticeLine(QStringLiteral("blur.maskNotice"), maskNoticeText, this);
    column->addWidget(maskNotice);
    column->addStretch(1);

    popover = new BlurRenamePopover(this);
    popover->saved = [this](const QString& text) {
        const std::optional<QUuid> id = std::exchange(renaming, std::nullopt);
        if (id)
            blur.renameBlurRegion(*id, text);
    };
    popover->closed = [this] { renaming.reset(); };

    model.subscribe({Topic::document, Topic::selection, Topic::jobs}, this, [this] {
        if (isVisible())
            refresh();
    });
    // The playhead only moves the key highlight and the add-key button.
    model.subscribe({Topic::transport}, this, [this] {
        if (isVisible() && regionSettings->isVisibleTo(this) && regionSettings->showsAreaControls())
            regionSettings->refreshTime();
    });
    refresh();
}

VideoBlurInspector::~VideoBlurInspector() = default;

void VideoBlurInspector::refresh() {
    const bool masking = blur.isAnalyzingBlurMask;
    progress->setVisible(masking || blur.isTrackingBlur);
    if (progress->isVisibleTo(this)) {
        progress->setTitle(model.operationText);
        progress->setProgress(model.progress);
    }
    const bool audioOnly = model.selectionAudioOnly;
    editing->setEnabled(!model.isBusy() && !audioOnly);

    const CowVector<VideoBlurRegion>& regions = blur.selectionBlurRegions();
    add->setEnabled(!audioOnly && regions.size() < VideoBlurRegion::maximumRegionCount);
    const std::optional<QUuid> selectedID = blur.selectedBlurRegionID();
    refreshRows(regions, selectedID);

    const std::optional<VideoBlurRegion> selected = blur.selectedBlurRegion();
    regionSettings->setVisible(selected.has_value());
    if (selected)
        regionSettings->showRegion(*selected);
    if (regions.empty())
        hint->setText(QStringLiteral("Добавьте область, затем разместите её на видео. Коррекция "
                                     "сохраняется в проекте и попадает в экспорт."));
    else if (selected && BlurRegionEdits::editsOnCanvas(*selected))
        hint->setText(QStringLiteral("Перетаскивайте область на видео. Угол меняет размер. Время "
                                     "действия показано отдельной дорожкой."));
    else
        hint->clear();
    hint->setVisible(!hint->text().isEmpty());

    const std::optional<QString>& tracked = blur.blurTrackingNotice;
    trackingNotice->setVisible(tracked.has_value());
    trackingNoticeText->setText(tracked.value_or(QString()));
    const std::optional<QString>& masked = blur.blurMaskNotice;
    maskNotice->setVisible(masked.has_value());
    maskNoticeText->setText(masked.value_or(QString()));
}

void VideoBlurInspector::refreshRows(const CowVector<VideoBlurRegion>& regions,
                                     const std::optional<QUuid>& selected) {
    // Rows are kept by region id, so that a redraw during a drag rebuilds nothing.
    keepListedRows(rows, regions);
    for (std::size_t index = 0; index < regions.size(); ++index) {
        const VideoBlurRegion& region = regions[index];
        QWidget*& row = rows[region.id];
        if (!row)
            row = makeRow(region.id);
        if (rowsColumn->indexOf(row) != int(index))
            rowsColumn->insertWidget(int(index), row);

        const bool isSelected = selected == region.id;
        const QString title = blurRegionTitle(region, int(index) + 1);
        row->setProperty("placeholder", QStringLiteral("Область %1").arg(index + 1));
        // Style sheets and icons are costly to set again: a row changes only when its look does.
        const QString look =
            QStringLiteral("%1%2|%3").arg(int(isSelected)).arg(int(region.enabled)).arg(title);
        if (row->property("look").toString() == look)
            continue;
        row->setProperty("look", look);
        const QColor color = isSelected ? EditorTheme::accent() : EditorTheme::primary();
        row->setStyleSheet(QStringLiteral(".QFrame { background: %1; border-radius: 8px; }")
                               .arg(EditorTheme::withOpacity(Qt::white, isSelected ? 0.07 : 0.025)
                                        .name(QColor::HexArgb)));
        auto* choose = row->findChild<QPushButton*>(QStringLiteral("blur.select"));
        choose->setAccessibleName(quoted(QStringLiteral("Выбрать "), title));
        choose->setChecked(isSelected);
        static_cast<QGraphicsOpacityEffect*>(choose->graphicsEffect())
            ->setOpacity(region.enabled ? 1.0 : 0.55);
        choose->findChild<QLabel*>(QStringLiteral("icon"))
            ->setPixmap(SymbolIcons::pixmap(QStringLiteral("drop.halffull"), QSizeF(12, 12), color,
                                            devicePixelRatioF()));
        auto* label = choose->findChild<QLabel*>(QStringLiteral("title"));
        label->setStyleSheet(ExportViewStyle::textColor(color));
        label->setToolTip(title);
        label->setProperty("fullTitle", title);
        elide(*label);
        row->findChild<QLabel*>(QStringLiteral("blur.paused"))->setVisible(!region.enabled);
        auto* rename = row->findChild<QToolButton*>(QStringLiteral("blur.rename"));
        rename->setToolTip(quoted(QStringLiteral("Переименовать "), title));
        rename->setAccessibleName(rename->toolTip());
        auto* remove = row->findChild<QToolButton*>(QStringLiteral("blur.remove"));
        remove->setToolTip(quoted(QStringLiteral("Удалить "), title));
        remove->setAccessibleName(remove->toolTip());
        auto* toggle = row->findChild<QAction*>(QStringLiteral("blur.toggle"));
        toggle->setText(region.enabled ? QStringLiteral("Отключить эффект")
                                       : QStringLiteral("Включить эффект"));
    }
    rowsHost->setVisible(!regions.empty());
    // The row being renamed is gone: its popover goes with it.
    if (renaming && !rows.contains(*renaming))
        closeRename();
}

QWidget* VideoBlurInspector::makeRow(const QUuid& id) {
    auto* row = new QFrame(rowsHost);
    row->setObjectName(QStringLiteral("blur.row"));
    row->setProperty("regionID", id);
    row->setFixedHeight(38);
    row->setFont(ExportViewStyle::font(11));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);

    auto* choose = new QPushButton(row);
    choose->setObjectName(QStringLiteral("blur.select"));
    choose->setFlat(true);
    choose->setCheckable(true); // carries the selected state for assistive tools
    choose->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    choose->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    choose->setGraphicsEffect(new QGraphicsOpacityEffect(choose));
    auto* face = new QHBoxLayout(choose);
    face->setContentsMargins(10, 0, 10, 0);
    face->setSpacing(7);
    auto* icon = new QLabel(choose);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    face->addWidget(icon);
    auto* label = new QLabel(choose);
    label->setObjectName(QStringLiteral("title"));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The title is cut again whenever the row's width changes.
    label->installEventFilter(this);
    face->addWidget(label, 1);
    QLabel* paused =
        iconLabel(QStringLiteral("pause.circle"), 12, EditorTheme::secondary(), choose);
    paused->setObjectName(QStringLiteral("blur.paused"));
    face->addWidget(paused);
    connect(choose, &QPushButton::clicked, this, [this, choose, id] {
        // The checked state follows the model, not the click.
        choose->setChecked(blur.selectedBlurRegionID() == id);
        blur.selectBlurRegion(id);
    });
    line->addWidget(choose, 1);

    const auto tool = [&](const QString& name, const QString& symbol, int width) {
        auto* made = new QToolButton(row);
        made->setObjectName(name);
        made->setAutoRaise(true);
        made->setFixedSize(width, 38);
        made->setIcon(QIcon(SymbolIcons::pixmap(symbol, QSizeF(12, 12), EditorTheme::secondary(),
                                                devicePixelRatioF())));
        line->addWidget(made);
        return made;
    };
    connect(tool(QStringLiteral("blur.rename"), QStringLiteral("pencil"), 28),
            &QToolButton::clicked, this, [this, id] { beginRename(id); });
    connect(tool(QStringLiteral("blur.remove"), QStringLiteral("trash"), 30), &QToolButton::clicked,
            this, [this, id] { blur.removeBlurRegion(id); });

    auto* rename = new QAction(QStringLiteral("Переименовать…"), row);
    rename->setObjectName(QStringLiteral("blur.renameAction"));
    connect(rename, &QAction::triggered, this, [this, id] { beginRename(id); });
    row->addAction(rename);
    auto* toggle = new QAction(row);
    toggle->setObjectName(QStringLiteral("blur.toggle"));
    connect(toggle, &QAction::triggered, this, [this, id] {
        const CowVector<VideoBlurRegion>& regions = blur.selectionBlurRegions();
        const auto found = std::find_if(regions.begin(), regions.end(),
                                        [&](const VideoBlurRegion& each) { return each.id == id; });
        if (found != regions.end())
            blur.setBlurEnabled(id, !found->enabled);
    });
    row->addAction(toggle);
    row->setContextMenuPolicy(Qt::ActionsContextMenu);
    return row;
}

// ---------------------------------------------------------------------------------------------
// Rename and jobs

void VideoBlurInspector::beginRename(const QUuid& id) {
    blur.selectBlurRegion(id);
    refresh();
    QWidget* shown = row(id);
    const CowVector<VideoBlurRegion>& regions = blur.selectionBlurRegions();
    const auto found = std::find_if(regions.begin(), regions.end(),
                                    [&](const VideoBlurRegion& each) { return each.id == id; });
    if (!shown || found == regions.end())
        return;
    // Another row's popover closes first: one rename at a time.
    popover->dismiss();
    renaming = id;
    // The stored name as it is; the default title only as the placeholder.
    popover->present(found->name.value_or(QString()), shown->property("placeholder").toString(),
                     *shown);
}

void VideoBlurInspector::closeRename() {
    renaming.reset();
    popover->dismiss();
}

void VideoBlurInspector::cancelJob() {
    // A running mask analysis is the one to stop, whatever else is flagged.
    if (blur.isAnalyzingBlurMask)
        blur.cancelBlurMaskAnalysis();
    else
        blur.cancelBlurTracking();
}

bool VideoBlurInspector::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize)
        if (auto* label = qobject_cast<QLabel*>(watched);
            label && label->property("fullTitle").isValid())
            elide(*label);
    return QWidget::eventFilter(watched, event);
}

QWidget* VideoBlurInspector::row(const QUuid& id) const {
    const auto found = rows.find(id);
    return found == rows.end() ? nullptr : found->second;
}

void VideoBlurInspector::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void VideoBlurInspector::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        closeRename();
}

} // namespace morvane
