/*
 * Builds the audio page of the inspector once and from then on brings its widgets up to date by
 * rereading the editor model in refresh. User actions go out as commands to `audio`; the model's
 * document, selection and job notices redraw the page while it is visible, and showing it catches
 * up on what it missed. Typing a name and dragging a field both use the one adjustment held by
 * `audio`, so an open entry is finished before a selection, a rename or a field adjustment starts.
 * Redraws set the checkable controls under signal blockers, so that showing state does not send a
 * command.
 */
#include "audio/views/VideoAudioInspector.h"

#include "audio/editing/VideoAudioEditing.h"
#include "audio/views/VideoAudioClipRow.h"
#include "audio/views/VideoAudioDuckingSection.h"
#include "audio/views/VideoAudioInteraction.h"
#include "audio/views/VideoAudioRenamePopover.h"
#include "audio/views/VideoAudioTimingSection.h"
#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/FilledValueControl.h"
#include "controls/InspectorNotice.h"
#include "controls/InspectorRows.h"
#include "controls/LatticeProgressPanel.h"
#include "controls/SymbolIcons.h"
#include "document/FeatureTable.h"
#include "editor/EditorViewModel.h"
#include "export/editing/ExportEditing.h"
#include "platform/NotificationCenter.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace morvane {

namespace {

// A wrapping text after a symbol, both in `color`; returns the row, its text in `text`.
QWidget* symbolNote(const QString& symbol, const QColor& color, const QString& name, QLabel*& text,
                    QWidget* parent) {
    // The row belongs to `parent`, and the label handed back through `text` belongs to the row.
    // The text starts empty and is filled in by refresh.
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* icon = new QLabel(row);
    // Aligned to the top so that the symbol stays beside the first line when the text wraps to
    // several.
    icon->setPixmap(SymbolIcons::pixmap(symbol, QSizeF(11, 11), color, 2));
    line->addWidget(icon, 0, Qt::AlignTop);
    text = ExportViewStyle::note(QString(), 10, row);
    text->setStyleSheet(ExportViewStyle::textColor(color));
    line->addWidget(text, 1);
    return row;
}

// Returns the same label, so that a name can be given inside the expression that creates it.
QLabel* named(QLabel* label, const QString& name) {
    label->setObjectName(name);
    return label;
}

// %1 takes the background and %2 the text colour. refresh fills both in again on each redraw,
// because they depend on whether the row is selected.
const QString rowSurface = QStringLiteral("QPushButton { border: none; border-radius: 8px; "
                                          "background: %1; color: %2; text-align: left; }");

} // namespace

// `shownSelection` starts as the component's current selection, so the first refresh does not take
// it for a change. The popover and all widgets must exist before that refresh at the end, since it
// reads and writes them without null checks.
VideoAudioInspector::VideoAudioInspector(EditorViewModel& editor, VideoAudioEditing& component,
                                         QWidget* parent)
    : QWidget(parent), model(editor), audio(component),
      shownSelection(component.selectedVideoAudioID()) {
    setObjectName(QStringLiteral("videoAudioInspector"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(
        ExportViewStyle::sectionTitle(QStringLiteral("АУДИО"), QStringLiteral("waveform"), this));
    // A child of the page and not of `content`: refresh disables `content` while the model is
    // busy, and the cancel callback has to stay reachable during that time.
    progress = new LatticeProgressPanel(
        QString(), 0, [this] { audio.cancelVideoAudioPreparation(); }, this);
    progress->setObjectName(QStringLiteral("videoAudio.progress"));
    column->addWidget(progress);

    content = new QWidget(this);
    content->setObjectName(QStringLiteral("videoAudio.content"));
    // The sidebar's width holds: long titles and notes are cut or wrapped inside it.
    content->setMinimumWidth(1);
    auto* items = new QVBoxLayout(content);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(12);
    originalSound = new QCheckBox(QStringLiteral("Звук основного видео"), content);
    originalSound->setObjectName(QStringLiteral("videoAudio.originalSound"));
    // The box says "sound on" while the component stores "muted", hence the negation here and its
    // counterpart in refresh. Redraws block this signal, so it arrives for the user's toggles.
    connect(originalSound, &QCheckBox::toggled, this,
            [this](bool on) { audio.setOriginalAudioMuted(!on); });
    items->addWidget(originalSound);
    importButton = new QPushButton(QStringLiteral("Добавить аудиофайл…"), content);
    importButton->setObjectName(QStringLiteral("videoAudio.import"));
    SymbolIcons::setButtonIcon(*importButton, QStringLiteral("plus"), QSizeF(12, 12),
                               EditorTheme::primary());
    connect(importButton, &QPushButton::clicked, this, [this] { audio.importVideoAudio(); });
    items->addWidget(importButton, 0, Qt::AlignLeft);

    // The primary soundtrack's row: no rename, removal or context menu.
    primaryRow = new QPushButton(content);
    primaryRow->setObjectName(QStringLiteral("videoAudio.primary"));
    primaryRow->setFlat(true);
    primaryRow->setCheckable(true);
    primaryRow->setAccessibleName(
        QStringLiteral("Выбрать основную аудиодорожку: скринкаст и вебкамера"));
    primaryRow->setFont(ExportViewStyle::font(11));
    auto* primaryLine = new QHBoxLayout(primaryRow);
    primaryLine->setContentsMargins(10, 10, 10, 10);
    primaryLine->setSpacing(8);
    auto* primaryIcon = new QLabel(primaryRow);
    primaryIcon->setObjectName(QStringLiteral("icon"));
    primaryLine->addWidget(primaryIcon);
    auto* primaryTitles = new QVBoxLayout;
    primaryTitles->setSpacing(3);
    auto* primaryTitle = new QLabel(QStringLiteral("Основная дорожка"), primaryRow);
    primaryTitle->setObjectName(QStringLiteral("title"));
    primaryTitle->setFont(ExportViewStyle::font(11, QFont::DemiBold));
    primaryTitles->addWidget(primaryTitle);
    auto* primarySubtitle =
        new QLabel(QStringLiteral("Скринкаст + вебкамера · сайдчейн"), primaryRow);
    primarySubtitle->setFont(ExportViewStyle::font(10));
    primarySubtitle->setStyleSheet(ExportViewStyle::textColor(EditorTheme::secondary()));
    primarySubtitle->setWordWrap(true);
    primaryTitles->addWidget(primarySubtitle);
    primaryLine->addLayout(primaryTitles, 1);
    primaryDucking = new QLabel(primaryRow);
    primaryDucking->setPixmap(SymbolIcons::pixmap(QStringLiteral("speaker.wave.1.fill"),
                                                  QSizeF(12, 12), EditorTheme::primary(), 2));
    primaryLine->addWidget(primaryDucking);
    // The title may be cut rather than widen the sidebar; the subtitle wraps.
    primaryTitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    primaryTitle->setMinimumWidth(1);
    // Mouse events over the labels go to the button beneath them, so the whole row acts as one
    // click target. The loop has to follow the creation of the last label, because findChildren
    // returns just those that exist by then.
    for (QLabel* label : primaryRow->findChildren<QLabel*>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A button sizes itself by its own text: the row takes the height its labels need for its
    // width from its layout instead.
    primaryRow->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Every flip of the checked state (a click, Space, an assistive toggle) selects; the state
    // itself follows the model.
    connect(primaryRow, &QPushButton::toggled, this, [this] {
        {
            // Qt has already flipped the state when this runs, and setting it back would emit
            // toggled again and recurse without the blocker. Clicking the row while it is selected
            // flips it to unchecked; this restores checked, and the selection command below is
            // sent all the same. The blocker's scope ends before that command.
            const QSignalBlocker quiet(primaryRow);
            primaryRow->setChecked(audio.selectedVideoAudioID() == VideoAudioClip::primaryMixID());
        }
        selectClip(VideoAudioClip::primaryMixID());
    });
    items->addWidget(primaryRow);

    rowsHost = new QWidget(content);
    rowsColumn = new QVBoxLayout(rowsHost);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(6);
    items->addWidget(rowsHost);

    // The selected item.
    hint = named(ExportViewStyle::note(
                     QStringLiteral("Добавьте музыку или звук на отдельную дорожку. Полосу можно "
                                    "переместить на таймлайне, а её края — обрезать."),
                     11, content),
                 QStringLiteral("videoAudio.hint"));
    items->addWidget(hint);
    primaryText = named(
        ExportViewStyle::note(QStringLiteral("Обработка применяется к общему звуку: вебкамера на "
                                             "покрытых участках, скринкаст в пробелах."),
                              10, content),
        QStringLiteral("videoAudio.primaryText"));
    items->addWidget(primaryText);
    fileName = named(new QLabel(content), QStringLiteral("videoAudio.fileName"));
    fileName->setFont(ExportViewStyle::font(10));
    fileName->setStyleSheet(ExportViewStyle::textColor(EditorTheme::secondary()));
    fileName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    items->addWidget(fileName);
    // The first callback brackets a continuous change, the second writes the value. `shownClip` is
    // read when a value arrives, so this one control serves whichever added clip refreshSelected
    // showed last.
    gain = FilledValueControl::make(
        FilledValueControl::volumeParameters(), QStringLiteral("videoAudio.gain"),
        [this](bool began) { fieldEditingChanged(began); },
        [this](double value) {
            // The clip is fetched anew for each value, so that only the gain is replaced and other
            // settings keep their current values. With no editable clip under that id the value is
            // dropped.
            std::optional<VideoAudioClip> clip = audio.editableClip(shownClip);
            if (!clip)
                return;
            clip->gain = value;
            audio.updateVideoAudio(*clip);
        },
        content, QStringLiteral("Громкость добавленного аудио"));
    items->addWidget(gain);
    // The section passes the clip's id with its range and offset edits, so these two callbacks do
    // not depend on `shownClip`. Its bracket is the same one the volume control uses.
    timing = new VideoAudioTimingSection(
        {[this](const QUuid& id, double start, double end) {
             audio.setVideoAudioRange(id, start, end);
         },
         [this](const QUuid& id, double offset) { audio.setVideoAudioSourceOffset(id, offset); },
         [this](bool began) { fieldEditingChanged(began); }},
        content);
    items->addWidget(timing);
    partsNote = named(ExportViewStyle::note(
                          QStringLiteral("Настройки сохранённых частей независимы. Изменение "
                                         "параметра здесь применяется ко всем этим частям; новый "
                                         "диапазон задаёт один общий участок."),
                          10, content),
                      QStringLiteral("videoAudio.partsNote"));
    items->addWidget(partsNote);
    // The section is given the model and the component directly; what comes back through the page
    // is the start and end of an adjustment, so that starting one here also finishes an open
    // rename.
    ducking = new VideoAudioDuckingSection(
        model, audio, [this](bool began) { fieldEditingChanged(began); }, content);
    items->addWidget(ducking);
    column->addWidget(content);

    notice = symbolNote(QStringLiteral("info.circle"), EditorTheme::secondary(),
                        QStringLiteral("videoAudio.notice"), noticeText, this);
    column->addWidget(notice);
    exportIssue =
        symbolNote(QStringLiteral("exclamationmark.triangle"), EditorTheme::systemOrange(),
                   QStringLiteral("videoAudio.exportIssue"), exportIssueText, this);
    column->addWidget(exportIssue);
    // Placed outside `content`, so disabling `content` does not reach it; refresh sets its enabled
    // state separately.
    prepare = new QPushButton(QStringLiteral("Подготовить звук заново"), this);
    prepare->setObjectName(QStringLiteral("videoAudio.prepare"));
    connect(prepare, &QPushButton::clicked, this, [this] {
        // Tested at the time of the click, so the hook may be assigned after the page is built,
        // and a click does nothing while it is unset.
        if (audio.prepareVideoAudioPreview)
            audio.prepareVideoAudioPreview();
    });
    column->addWidget(prepare, 0, Qt::AlignLeft);
    column->addStretch(1);

    popover = new VideoAudioRenamePopover(this);
    // Both callbacks may arrive when no rename is open: renameEdited returns at once without a
    // `renaming` id, and leaveRename closes an adjustment only if typing had opened the name
    // entry.
    popover->edited = [this](const QString& text) { renameEdited(text); };
    popover->finished = [this] { leaveRename(true); };

    // The page's own calls to finishNameEntry come back through this notification too. That is how
    // selecting a clip or starting a drag closes a rename that is open here.
    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this,
            [this](const QString& name) {
                if (name == VideoAudioInteraction::finishEntryNotification())
                    leaveRename(true);
            });
    // A hidden page skips the work, and showEvent makes up for it with a full refresh.
    model.subscribe({Topic::document, Topic::selection, Topic::jobs}, this, [this] {
        if (isVisible())
            refresh();
    });
    refresh();
}

VideoAudioInspector::~VideoAudioInspector() = default;

// Can be repeated at any time. The selection change is handled before the rows and settings are
// redrawn, so that a rename of the previous item is left first.
void VideoAudioInspector::refresh() {
    const bool busy = model.isBusy();
    const bool preparing = audio.showsAudioPreparationProgress();
    progress->setVisible(preparing);
    if (preparing) {
        progress->setTitle(model.operationText);
        progress->setProgress(model.progress);
    }
    content->setEnabled(!busy);
    {
        const QSignalBlocker quiet(originalSound);
        originalSound->setChecked(!model.selectionOriginalAudioMuted);
    }

    // With 127 clips the import button below still allows one more; with 128 it is disabled.
    const std::vector<VideoAudioClip> clips =
        model.selectionValue(FeatureTable::entry<VideoAudioClip>()).vector();
    // The selection holds at most 128 added clips.
    importButton->setEnabled(clips.size() <= 127);

    const std::optional<QUuid> selected = audio.selectedVideoAudioID();
    if (selected != shownSelection) {
        // Stored before leaving the rename, so that a refresh nested inside that call does not see
        // the same change again.
        shownSelection = selected;
        leaveRename(false);
    }

    const std::optional<VideoAudioClip> primary = audio.primaryAudioControlClip();
    primaryRow->setVisible(primary.has_value());
    if (primary) {
        const bool isSelected = selected == VideoAudioClip::primaryMixID();
        const QColor foreground = isSelected ? EditorTheme::accent() : EditorTheme::primary();
        {
            // Without the blocker, setChecked would emit toggled, and the handler would select the
            // primary soundtrack. Selecting an added clip, which unchecks this row, would then
            // jump straight back to the primary one.
            const QSignalBlocker quiet(primaryRow);
            primaryRow->setChecked(isSelected);
        }
        // The selected row gets a white veil of 7% opacity and the others 2.5%. The colours are
        // written with their alpha (HexArgb), because the plain form would drop it and give solid
        // white.
        primaryRow->setStyleSheet(rowSurface.arg(
            QColor::fromRgbF(1, 1, 1, isSelected ? 0.07f : 0.025f).name(QColor::HexArgb),
            foreground.name(QColor::HexArgb)));
        primaryRow->findChild<QLabel*>(QStringLiteral("icon"))
            ->setPixmap(SymbolIcons::pixmap(QStringLiteral("waveform.path"), QSizeF(12, 12),
                                            foreground, 2));
        primaryRow->findChild<QLabel*>(QStringLiteral("title"))
            ->setStyleSheet(ExportViewStyle::textColor(foreground));
        primaryDucking->setVisible(primary->ducking.enabled);
    }
    refreshRows(clips, selected);
    refreshSelected(audio.selectedVideoAudioClip());

    InspectorNotice::show(*notice, *noticeText, audio.videoAudioNotice.get());
    const std::optional<QString> issue = model.exporting().videoAudioExportIssue();
    exportIssue->setVisible(issue.has_value());
    exportIssueText->setText(issue.value_or(QString()));
    // Offered only while there is an issue to resolve and neither a preparation nor an import is
    // already running.
    prepare->setVisible(issue && !model.isPreparingVideoAudio && !audio.isImportingVideoAudio);
    prepare->setEnabled(!busy);
}

// Brings the row widgets into the order of `clips`, creating those that have none yet. An empty
// list hides the host, so that it takes no space in the column.
void VideoAudioInspector::refreshRows(const std::vector<VideoAudioClip>& clips,
                                      const std::optional<QUuid>& selected) {
    // Rows are kept by clip id, so that a redraw during a drag rebuilds nothing.
    keepListedRows(rows, clips);
    for (std::size_t index = 0; index < clips.size(); ++index) {
        const VideoAudioClip& clip = clips[index];
        // A reference into the map: operator[] adds a null pointer for an unknown id, and the
        // assignment below stores the new row in that same entry.
        VideoAudioClipRow*& row = rows[clip.id];
        if (!row) {
            row = new VideoAudioClipRow(
                {[this](const QUuid& id) { selectClip(id); },
                 [this](const QUuid& id) { beginRename(id); },
                 [this](const QUuid& id) { audio.removeVideoAudio(id); },
                 [this](const QUuid& id) { audio.replaceVideoAudioSource(id); },
                 [this](const QUuid& id) { toggleEnabled(id); }},
                rowsHost);
        }
        // Rows before `index` are already in place, so a misplaced one sits further down or, when
        // new, is not in the layout (indexOf gives -1). Going from A, B, C to C, A, B, C is found
        // at 2 and moved to 0, after which A and B already match and stay untouched.
        if (rowsColumn->indexOf(row) != int(index))
            rowsColumn->insertWidget(int(index), row);
        row->setClip(clip, selected == clip.id);
    }
    rowsHost->setVisible(!clips.empty());
    // The row of the clip being renamed is gone: the popover goes with it.
    if (renaming && !rows.contains(*renaming))
        leaveRename(true);
}

// Three states: nothing selected shows the hint alone; the primary soundtrack shows its text and
// the ducking; an added clip shows file name, volume, timing and ducking. The note on saved parts
// joins either kind of clip when its ducking has a timeline.
void VideoAudioInspector::refreshSelected(const std::optional<VideoAudioClip>& clip) {
    const bool isPrimary = clip && clip->id == VideoAudioClip::primaryMixID();
    const bool isAdded = clip && !isPrimary;
    hint->setVisible(!clip);
    primaryText->setVisible(isPrimary);
    fileName->setVisible(isAdded);
    gain->setVisible(isAdded);
    timing->setVisible(isAdded);
    partsNote->setVisible(clip && clip->ducking.timeline.has_value());
    ducking->setVisible(clip.has_value());
    if (!clip)
        return;
    // Keeps the last id when nothing is selected. The volume control that writes to it is hidden
    // then, as it is for the primary soundtrack.
    shownClip = clip->id;
    if (isAdded) {
        const QString name = QFileInfo(clip->sourceURL().toLocalFile()).fileName();
        // The label may be narrower than its text, or not laid out yet, so the name is cut for at
        // least 120 pixels: a width of 0 gives 120, a width of 200 gives 200. The middle is
        // dropped to keep the start and the extension readable, and the tooltip holds the full
        // path.
        fileName->setText(fileName->fontMetrics().elidedText(name, Qt::ElideMiddle,
                                                             std::max(fileName->width(), 120)));
        fileName->setToolTip(clip->sourcePath);
        gain->setValue(clip->gain);
        timing->setClip(*clip, model.frameDuration(), model.duration());
    }
    ducking->setClip(*clip);
}

// The entry must finish before the new adjustment begins. In the reverse order, leaveRename would
// call endVideoAudioAdjustment after the drag had opened its own adjustment and close that one
// instead.
void VideoAudioInspector::fieldEditingChanged(bool began) {
    if (began) {
        VideoAudioInteraction::finishNameEntry(model.transport());
        audio.beginVideoAudioAdjustment();
    } else {
        audio.endVideoAudioAdjustment();
    }
}

// Finishing first closes the name's adjustment while the old clip is still selected. When refresh
// then notices the new selection, its leaveRename(false) finds no name entry left open.
void VideoAudioInspector::selectClip(const QUuid& id) {
    VideoAudioInteraction::finishNameEntry(model.transport());
    audio.selectVideoAudio(id);
}

// A single update without a bracket, since a toggle is one step and not a continuous change.
void VideoAudioInspector::toggleEnabled(const QUuid& id) {
    std::optional<VideoAudioClip> clip = audio.editableClip(id);
    if (!clip)
        return;
    clip->enabled = !clip->enabled;
    audio.updateVideoAudio(*clip);
}

// The order matters: finish any other entry, select the clip, then refresh at once. That refresh
// creates the clip's row if needed and uses up the selection change; were it to come after
// `renaming` is set, its leaveRename(false) would cancel the rename just started.
void VideoAudioInspector::beginRename(const QUuid& id) {
    VideoAudioInteraction::finishNameEntry(model.transport());
    audio.selectVideoAudio(id);
    refresh();
    VideoAudioClipRow* shown = row(id);
    const std::optional<VideoAudioClip> clip = audio.editableClip(id);
    // Without a row to attach the popover to, or a clip that can be edited, the selection stays
    // changed but no rename starts.
    if (!shown || !clip)
        return;
    renaming = id;
    popover->present(clip->name, *shown);
}

// The adjustment opens with the first edit and not with the popover, so a rename left without
// typing has none to close. Typing "a" and then "ab" begins one adjustment on the first call and,
// while it stays open, just renames on the second.
void VideoAudioInspector::renameEdited(const QString& text) {
    if (!renaming)
        return;
    nameEditing = true;
    if (!audio.isAdjustingVideoAudio)
        audio.beginVideoAudioAdjustment();
    audio.renameVideoAudio(*renaming, text);
}

// Can be called with no rename open; it then merely clears the field's focus and dismisses the
// popover.
void VideoAudioInspector::leaveRename(bool closing) {
    if (nameEditing) {
        // Cleared before the adjustment ends, so that a nested call cannot end it a second time.
        nameEditing = false;
        if (closing)
            audio.endVideoAudioAdjustment();
    }
    // Reset before the field loses focus and the popover goes, so that an edit reported while they
    // close is ignored by renameEdited.
    renaming.reset();
    popover->field().clearFocus();
    popover->dismiss();
}

VideoAudioClipRow* VideoAudioInspector::row(const QUuid& id) const {
    // Uses find because operator[] would add a null row for an unknown id, and is not available in
    // a const method.
    const auto found = rows.find(id);
    return found == rows.end() ? nullptr : found->second;
}

void VideoAudioInspector::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void VideoAudioInspector::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, for example when the window is minimised.
    // The page is still the current one then, so a rename or adjustment stays open.
    if (event->spontaneous())
        return;
    leaveRename(true);
    // Covers an adjustment opened by a field such as the volume control, which leaveRename does
    // not close. It must come after leaveRename, which has its own adjustment to end first.
    audio.endVideoAudioAdjustment();
}

} // namespace morvane
