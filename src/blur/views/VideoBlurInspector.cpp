/*
 * Shows the blur regions of the current selection as a list with settings, hints, notices and job
 * progress, and passes the user's actions to the blur editing. State flows one way: an action
 * changes the blur editing, and `refresh` reads everything back from there and from the model.
 * Model changes refresh a visible inspector, while a hidden one catches up in `showEvent`. Rows
 * are kept in a map by region id and reused. One popover serves all rows, and `renaming` holds the
 * id of the region it is open for, so it has to be cleared whenever the popover closes.
 */
#include "blur/views/VideoBlurInspector.h"

#include "blur/BlurRegionEdits.h"
#include "blur/BlurRegionTitle.h"
#include "blur/editing/VideoBlurEditing.h"
#include "blur/views/BlurRenamePopover.h"
#include "blur/views/VideoBlurRegionSettings.h"
#include "controls/EditorTheme.h"
#include "controls/EffectListRow.h"
#include "controls/ExportViewStyle.h"
#include "controls/InspectorNotice.h"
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

// A notice: the info symbol and a wrapping secondary text; returns the line, its text in `text`.
QWidget* noticeLine(const QString& name, QLabel*& text, QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setObjectName(name);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    row->addWidget(
        SymbolIcons::label(QStringLiteral("info.circle"), 10, EditorTheme::secondary(), line), 0,
        Qt::AlignTop);
    text = ExportViewStyle::note(QString(), 10, line);
    row->addWidget(text, 1);
    return line;
}

// `quoted("Удалить ", "Лицо")` gives "Удалить «Лицо»"; the space before the quote has to come with
// the action.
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

    // Holds what is disabled while the model is busy. The progress panel is a child of the
    // inspector itself, not of this group, so a running job can still be cancelled.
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
        // A save dismisses the popover without calling `closed`, so the id is cleared here. That
        // happens before the rename runs, so a refresh it causes no longer sees a rename in
        // progress.
        const std::optional<QUuid> id = std::exchange(renaming, std::nullopt);
        if (id)
            blur.renameBlurRegion(*id, text);
    };
    // Cancelled by the user: nothing is stored, the id is just forgotten.
    popover->closed = [this] { renaming.reset(); };

    // Skipped while hidden, because `showEvent` refreshes in full.
    model.subscribe({Topic::document, Topic::selection, Topic::jobs}, this, [this] {
        if (isVisible())
            refresh();
    });
    // The playhead only moves the key highlight and the add-key button.
    model.subscribe({Topic::transport}, this, [this] {
        // Goes on only when the settings are shown and have area controls, as a moving playhead
        // calls this often.
        if (isVisible() && regionSettings->isVisibleTo(this) && regionSettings->showsAreaControls())
            regionSettings->refreshTime();
    });
    // Called directly, as the inspector is not visible yet and the subscription above would skip
    // it.
    refresh();
}

VideoBlurInspector::~VideoBlurInspector() = default;

void VideoBlurInspector::refresh() {
    const bool masking = blur.isAnalyzingBlurMask;
    progress->setVisible(masking || blur.isTrackingBlur);
    // Asks whether the panel would show if the inspector did. Plain `isVisible` would be false
    // during the constructor's refresh and leave the title and progress unset.
    if (progress->isVisibleTo(this)) {
        progress->setTitle(model.operationText);
        progress->setProgress(model.progress);
    }
    const bool audioOnly = model.selectionAudioOnly;
    editing->setEnabled(!model.isBusy() && !audioOnly);

    const CowVector<VideoBlurRegion>& regions = blur.selectionBlurRegions();
    // Adding stops at the maximum count, and an audio-only selection takes no region at all.
    add->setEnabled(!audioOnly && regions.size() < VideoBlurRegion::maximumRegionCount);
    const std::optional<QUuid> selectedID = blur.selectedBlurRegionID();
    refreshRows(regions, selectedID);

    const std::optional<VideoBlurRegion> selected = blur.selectedBlurRegion();
    // With no region selected the settings are hidden and keep what they showed last.
    regionSettings->setVisible(selected.has_value());
    if (selected)
        regionSettings->showRegion(*selected);
    // Three cases: no regions yet, a selected region that can be edited on the canvas, and the
    // rest, which includes a list with nothing selected. The last leaves the text empty, and an
    // empty hint is hidden so that it takes no space.
    if (regions.empty())
        hint->setText(QStringLiteral("Добавьте область, затем разместите её на видео. Коррекция "
                                     "сохраняется в проекте и попадает в экспорт."));
    else if (selected && BlurRegionEdits::editsOnCanvas(*selected))
        hint->setText(QStringLiteral("Перетаскивайте область на видео. Угол меняет размер. Время "
                                     "действия показано отдельной дорожкой."));
    else
        hint->clear();
    hint->setVisible(!hint->text().isEmpty());

    InspectorNotice::show(*trackingNotice, *trackingNoticeText, blur.blurTrackingNotice);
    InspectorNotice::show(*maskNotice, *maskNoticeText, blur.blurMaskNotice);
}

void VideoBlurInspector::refreshRows(const CowVector<VideoBlurRegion>& regions,
                                     const std::optional<QUuid>& selected) {
    // Rows are kept by region id, so that a redraw during a drag rebuilds nothing.
    keepListedRows(rows, regions);
    // From here the layout follows the order of the regions, one index at a time.
    for (std::size_t index = 0; index < regions.size(); ++index) {
        const VideoBlurRegion& region = regions[index];
        // For a new id this adds a null entry, and through the reference the row made below is
        // stored in the map.
        EffectListRow*& row = rows[region.id];
        if (!row)
            row = makeRow(region.id);
        // A row is moved only when it is out of place. If A, B, C becomes C, A, B, inserting C at
        // 0 pushes A to 1 and B to 2, so those two already match.
        if (rowsColumn->indexOf(row) != int(index))
            rowsColumn->insertWidget(int(index), row);
        const QString title = blurRegionTitle(region, int(index) + 1);
        // The default title by place, so index 0 gives "Область 1". It is kept apart from the
        // shown title because `beginRename` needs it even when the region has a name of its own.
        row->setProperty("placeholder", QStringLiteral("Область %1").arg(index + 1));
        row->present({.title = title,
                      .symbol = QStringLiteral("drop.halffull"),
                      .selected = selected == region.id,
                      .enabled = region.enabled,
                      .selectName = quoted(QStringLiteral("Выбрать "), title),
                      .renameName = quoted(QStringLiteral("Переименовать "), title),
                      .removeName = quoted(QStringLiteral("Удалить "), title)});
    }
    rowsHost->setVisible(!regions.empty());
    // The row being renamed is gone: its popover goes with it.
    if (renaming && !rows.contains(*renaming))
        closeRename();
}

// The callbacks hold the region's id and not its index, so a row still acts on its own region
// after others are removed or reordered.
EffectListRow* VideoBlurInspector::makeRow(const QUuid& id) {
    auto* row = new EffectListRow(
        QStringLiteral("blur"),
        {.select = [this, id] { blur.selectBlurRegion(id); },
         .remove = [this, id] { blur.removeBlurRegion(id); },
         .toggle =
             [this, id] {
                 // Looked up at the moment of the click, as a flag captured when the row was made
                 // would go stale after the first toggle. A region that is gone is left alone.
                 const CowVector<VideoBlurRegion>& regions = blur.selectionBlurRegions();
                 const auto found =
                     std::find_if(regions.begin(), regions.end(),
                                  [&](const VideoBlurRegion& each) { return each.id == id; });
                 if (found != regions.end())
                     blur.setBlurEnabled(id, !found->enabled);
             },
         .rename = [this, id] { beginRename(id); }},
        rowsHost);
    row->setProperty("regionID", id);
    return row;
}

// ---------------------------------------------------------------------------------------------
// Rename and jobs

void VideoBlurInspector::beginRename(const QUuid& id) {
    // Selects and refreshes first, so that the rows match the current regions before the row is
    // looked up.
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
    // Set only once both the row and the region are found; otherwise no popover opens and there is
    // no id to remember.
    renaming = id;
    // The stored name as it is; the default title only as the placeholder.
    popover->present(found->name.value_or(QString()), shown->property("placeholder").toString(),
                     *shown);
}

void VideoBlurInspector::closeRename() {
    // A dismissal does not call `closed`, so the id has to be cleared here.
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

// Null for an id without a row. `find` is used because indexing would add an empty entry.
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
    // A spontaneous hide comes from the window system, as when the window is minimised, and leaves
    // the rename open. A hide by the program itself ends it unsaved.
    if (!event->spontaneous())
        closeRename();
}

} // namespace morvane
