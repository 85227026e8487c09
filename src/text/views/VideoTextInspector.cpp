/*
 * Builds the fixed parts of the text page in the constructor and refills them from the model:
 * refresh runs on document, selection and job changes while the page is visible, and again when it
 * is shown. The selected text's block is the exception, as it is made anew when another text is
 * selected. Edits go the other way: a control calls write with the id it was built for, and the
 * changed copy goes to updateVideoText. Typing and control gestures share one adjustment bracket
 * of the text commands, so a gesture closes the typing session before it opens its own.
 */
#include "text/views/VideoTextInspector.h"

#include "controls/EditorTheme.h"
#include "controls/EffectListRow.h"
#include "controls/ExportViewStyle.h"
#include "controls/InspectorNotice.h"
#include "controls/InspectorRows.h"
#include "controls/LatticeProgressPanel.h"
#include "controls/StyleEditor.h"
#include "controls/SymbolIcons.h"
#include "controls/VideoOverlayTransformControls.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "platform/NotificationCenter.h"
#include "text/VideoTextColorEditing.h"
#include "text/editing/VideoTextEditing.h"
#include "text/views/VideoTextInteraction.h"
#include "text/views/VideoTextTimingSection.h"
#include "text/views/VideoTextTrackingSection.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace morvane {

namespace {

// The most texts one selection holds.
constexpr std::size_t maximumTexts = 128;

// Writes the alpha as a fraction with three decimals while the colour channels stay 0 to 255: red
// with an alpha of 128 becomes "rgba(255, 0, 0, 0.502)".
QString rgba(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

} // namespace

VideoTextInspector::VideoTextInspector(EditorViewModel& editor, VideoTextEditing& component,
                                       QWidget* parent)
    : QWidget(parent), model(editor), texts(component) {
    setObjectName(QStringLiteral("videoTextInspector"));
    // The sidebar's width holds: long titles are cut and notes wrap inside it.
    setMinimumWidth(1);
    // Both hooks get their defaults before the refresh at the end of the constructor, because that
    // refresh can already build a selected text's block and ask for its tracking section.
    cancelTracking = [this] { texts.cancelVideoTextTracking(); };
    makeTrackingSection = [this](const QUuid& id, QWidget* parent) -> QWidget* {
        return new VideoTextTrackingSection(model, texts, id, parent);
    };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(
        ExportViewStyle::sectionTitle(QStringLiteral("ТЕКСТ"), QStringLiteral("textformat"), this));

    // The button reads cancelTracking when it is pressed, not now, so a function the owner assigns
    // later is the one that runs. An empty function makes the press do nothing.
    progress = new LatticeProgressPanel(
        QString(), 0,
        [this] {
            if (cancelTracking)
                cancelTracking();
        },
        this);
    progress->setObjectName(QStringLiteral("videoText.progress"));
    // The panel sits beside editingBlock, not inside it: refresh disables that whole block while
    // the editor is busy, and a cancel button within it would be disabled too.
    column->addWidget(progress);

    editingBlock = new QWidget(this);
    editingBlock->setObjectName(QStringLiteral("videoText.editing"));
    editingBlock->setMinimumWidth(1);
    auto* block = new QVBoxLayout(editingBlock);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(12);
    add = new QPushButton(QStringLiteral("Добавить текст"), editingBlock);
    add->setObjectName(QStringLiteral("videoText.add"));
    SymbolIcons::setButtonIcon(*add, QStringLiteral("plus"), QSizeF(14, 14),
                               EditorTheme::primary());
    connect(add, &QPushButton::clicked, this, [this] { texts.addVideoText(); });
    block->addWidget(add, 0, Qt::AlignLeft);

    rowsHost = new QWidget(editingBlock);
    rowsHost->setObjectName(QStringLiteral("videoText.rows"));
    rowsColumn = new QVBoxLayout(rowsHost);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(4);
    block->addWidget(rowsHost);

    hint = ExportViewStyle::note(
        QStringLiteral("По умолчанию текст добавляется на пять секунд в пределах IN–OUT. "
                       "Перемещайте его на видео; тяните углы рамки, чтобы изменить размер."),
        11, editingBlock);
    hint->setObjectName(QStringLiteral("videoText.hint"));
    block->addWidget(hint);

    // An empty layout that keeps the place of the selected text's block between the hint and the
    // edit button. buildSelected fills it, and deleting the block empties it again.
    selectedSlot = new QVBoxLayout;
    selectedSlot->setContentsMargins(0, 0, 0, 0);
    block->addLayout(selectedSlot);

    editButtonHost = new QWidget(editingBlock);
    auto* editLine = new QHBoxLayout(editButtonHost);
    editLine->setContentsMargins(0, 0, 0, 0);
    editButton = new QPushButton(editButtonHost);
    editButton->setObjectName(QStringLiteral("videoText.edit"));
    // One button both opens and closes editing on the video. Text entry is finished first, and
    // only then is isEditingVideoText read to choose the direction. A null shownID means that no
    // block is shown, so there is nothing to select.
    connect(editButton, &QPushButton::clicked, this, [this] {
        finishTextEntry();
        if (texts.isEditingVideoText)
            texts.finishVideoTextEditing();
        else if (!shownID.isNull())
            texts.selectVideoText(shownID);
    });
    editLine->addWidget(editButton);
    editLine->addStretch(1);
    block->addWidget(editButtonHost);
    column->addWidget(editingBlock);

    // Like the progress panel, the notice is outside editingBlock and so is not greyed out with
    // the controls.
    notice = new QWidget(this);
    notice->setObjectName(QStringLiteral("videoText.notice"));
    auto* noticeLine = new QHBoxLayout(notice);
    noticeLine->setContentsMargins(0, 0, 0, 0);
    noticeLine->setSpacing(5);
    noticeLine->addWidget(
        SymbolIcons::label(QStringLiteral("info.circle"), 10, EditorTheme::secondary(), notice), 0,
        Qt::AlignTop);
    noticeText = ExportViewStyle::note(QString(), 10, notice);
    noticeLine->addWidget(noticeText, 1);
    column->addWidget(notice);
    column->addStretch(1);

    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this,
            [this](const QString& name) {
                if (name == VideoTextInteraction::finishEntryNotification())
                    endTyping();
            });
    // A hidden page ignores changes, which saves redrawing it for each document edit. showEvent
    // makes up for this with a full refresh, so the two must stay together.
    model.subscribe({Topic::document, Topic::selection, Topic::jobs}, this, [this] {
        if (isVisible())
            refresh();
    });
    refresh();
}

VideoTextInspector::~VideoTextInspector() {
    // The focus leaves the editor while the inspector is still whole, so that its end of typing
    // runs here and not while the children are destroyed.
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        focus->clearFocus();
}

// Trimming comes before the cut, so blank lines at the start don't give an empty title:
// "\n\nПривет\nмир" is shown as "Привет". A text of white space only at position 3 becomes "Текст
// 3". The pattern also covers a carriage return and the Unicode line and paragraph separators.
QString VideoTextInspector::title(const VideoTextOverlay& text, int number) {
    const QString trimmed = text.text.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("Текст ") + QString::number(number);
    static const QRegularExpression lineBreak(QStringLiteral("[\\n\\r\\x{2028}\\x{2029}]"));
    return trimmed.section(lineBreak, 0, 0);
}

// ---------------------------------------------------------------------------------------------
// Refresh

void VideoTextInspector::refresh() {
    // Preparation counts as tracking here, so the panel and its cancel button are there before the
    // analysis itself runs.
    const bool tracking = texts.isTrackingVideoText || texts.isPreparingVideoTextTracking;
    progress->setVisible(tracking);
    if (tracking) {
        progress->setTitle(model.operationText);
        progress->setProgress(model.progress);
    }
    // Disabling the parent disables the add button, the rows and the selected block in one step,
    // whatever their own enabled flags say.
    editingBlock->setEnabled(!model.isBusy() && !model.selectionAudioOnly);

    const CowVector<VideoTextOverlay>& list = texts.selectionVideoTexts();
    const std::optional<QUuid> selectedID = texts.selectedVideoTextID();
    // With 127 texts one more can be added; at 128 the button goes off.
    add->setEnabled(list.size() < maximumTexts);
    refreshRows(list, selectedID);

    // The comparison of optionals also holds when the selection is cleared or made for the first
    // time. The ranges are offsets into the previous text's characters, so they are emptied before
    // the new text is pushed into the editor. Dropping the typing id makes the next keystroke
    // start a new session.
    if (selectedID != lastSelectedID) {
        // selectVideoText has closed any open adjustment itself.
        lastSelectedID = selectedID;
        typing.reset();
        selectedRange = {};
        formatting = selectedRange;
        synchronizeTextDraft();
    }

    const std::optional<VideoTextOverlay> selected = texts.selectedVideoText();
    hint->setVisible(!selected);
    editButtonHost->setVisible(selected.has_value());
    if (!selected) {
        // The editor, the colour hint, the style, transform and timing sections are all
        // descendants of the block and die with it. Their pointers must be nulled here, since
        // restoreEditorLater, refreshTextColor and refreshColorHint test them before use.
        if (selectedBlock) {
            delete selectedBlock;
            selectedBlock = nullptr;
            editor = nullptr;
            colorHint = nullptr;
            style = nullptr;
            transform = nullptr;
            timing = nullptr;
            shownID = QUuid();
        }
    } else {
        // The block is rebuilt only for another id. A change to the same text goes into the
        // existing widgets, so the editor isn't replaced under the user at each keystroke.
        if (!selectedBlock || shownID != selected->id)
            buildSelected(*selected);
        synchronizeTextDraft();
        refreshSelected(*selected);
    }

    InspectorNotice::show(*notice, *noticeText, texts.videoTextTrackingNotice);
}

void VideoTextInspector::refreshRows(const CowVector<VideoTextOverlay>& list,
                                     const std::optional<QUuid>& selected) {
    // Rows are kept by text id, so that a redraw while typing rebuilds nothing.
    keepListedRows(rows, list);
    for (std::size_t index = 0; index < list.size(); ++index) {
        const VideoTextOverlay& text = list[index];
        EffectListRow*& row = rows[text.id];
        if (!row)
            row = makeRow(text.id);
        // A new row has index -1 and is inserted; a row already in its place is left alone. Going
        // through the list from the front keeps the earlier positions settled, so one pass gives
        // the list's order.
        if (rowsColumn->indexOf(row) != int(index))
            rowsColumn->insertWidget(int(index), row);
        const QString name = title(text, int(index) + 1);
        row->present({.title = name,
                      .symbol = QStringLiteral("textformat"),
                      .selected = selected == text.id,
                      .enabled = text.enabled,
                      .selectName = QStringLiteral("Выбрать текст: ") + name,
                      .removeName = QStringLiteral("Удалить текст: ") + name});
    }
    rowsHost->setVisible(!list.empty());
}

EffectListRow* VideoTextInspector::makeRow(const QUuid& id) {
    auto* row = new EffectListRow(
        QStringLiteral("videoText"),
        {.select =
             [this, id] {
                 // Entry is finished while the old text is still the selected one, so its last
                 // input isn't taken for the text about to be selected.
                 finishTextEntry();
                 texts.selectVideoText(id);
             },
         .remove = [this, id] { texts.removeVideoText(id); },
         .toggle =
             [this, id] {
                 // Flips the stored flag, not the state the row was last drawn with.
                 write(id, [](VideoTextOverlay& text) { text.enabled = !text.enabled; });
             }},
        rowsHost);
    row->setProperty("textID", id);
    return row;
}

// ---------------------------------------------------------------------------------------------
// The selected text's block

void VideoTextInspector::buildSelected(const VideoTextOverlay& text) {
    // Deletes the previous block with all its sections; on the first build the pointer is null and
    // the delete does nothing. The member pointers are assigned again below.
    delete selectedBlock;
    shownID = text.id;
    // The callbacks below capture this copy, not shownID, so a control goes on writing to the text
    // it was built for even if the selection has moved on.
    const QUuid id = text.id;

    selectedBlock = new QWidget(editingBlock);
    selectedBlock->setObjectName(QStringLiteral("videoText.selected"));
    selectedBlock->setMinimumWidth(1);
    selectedBlock->setFont(ExportViewStyle::font(11));
    auto* column = new QVBoxLayout(selectedBlock);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* editorBlock = new QVBoxLayout;
    editorBlock->setSpacing(5);
    auto* frame = new QFrame(selectedBlock);
    frame->setObjectName(QStringLiteral("videoText.editorFrame"));
    frame->setMinimumHeight(80);
    frame->setMaximumHeight(110);
    frame->setStyleSheet(QStringLiteral(".QFrame { background: %1; border: 1px solid %2; "
                                        "border-radius: 8px; }")
                             .arg(rgba(EditorTheme::withOpacity(EditorTheme::background(), 0.65)),
                                  rgba(EditorTheme::line())));
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    editor = new StyledTextEditor(frame);
    editor->setObjectName(QStringLiteral("videoText.editor"));
    editor->changed = [this](const QString& characters) { acceptTextInput(characters); };
    // Only the live selection changes here. The range being coloured, formatting, stays as it was
    // until the colour control is opened again.
    editor->selectionChanged = [this](Range range) {
        selectedRange = range;
        refreshColorHint();
    };
    // Gaining the focus opens nothing: the session starts at the first keystroke in
    // acceptTextInput, so entering the editor and leaving it again opens no adjustment.
    editor->editing = [this](bool began) {
        if (!began)
            endTyping();
    };
    // The typing session is closed first, so undo takes back the finished run of typing as one
    // step and doesn't run inside an open adjustment. Redo follows the same order.
    editor->undo = [this] {
        endTyping();
        model.undo();
    };
    editor->redo = [this] {
        endTyping();
        model.redo();
    };
    frameLayout->addWidget(editor);
    editorBlock->addWidget(frame);
    colorHint = ExportViewStyle::note(QString(), 10, selectedBlock);
    colorHint->setObjectName(QStringLiteral("videoText.colorHint"));
    editorBlock->addWidget(colorHint);
    column->addLayout(editorBlock);

    style = new StyleEditor(selectedBlock);
    style->onEditingChanged = [this](bool began) { editing(began); };
    // The lambda can hold change by reference because write calls it before returning.
    style->onStyleEdit = [this, id](const std::function<void(VideoTextStyle&)>& change) {
        write(id, [&](VideoTextOverlay& edited) { change(edited.style); });
    };
    style->onWidthChange = [this, id](double width) {
        write(id, [width](VideoTextOverlay& edited) { edited.width = width; });
    };
    style->onFinishEntry = [this] { finishTextEntry(); };
    // Freezes the range to colour when the colour control opens. If location 3 and length 4 are
    // selected then, those 4 units go on being coloured even if the editor's selection collapses
    // while the colour is being picked.
    style->onTextColorOpening = [this, id] {
        formatting = selectedRange;
        if (const std::optional<VideoTextOverlay> current = stored(id))
            refreshTextColor(*current);
    };
    // An empty frozen range sets the base colour of the whole text; otherwise only the range is
    // coloured. The range is applied to the text as stored at each change, so a drag through many
    // colours doesn't work from an old copy.
    style->onTextColorChange = [this, id](const VideoRGBA& color) {
        const Range range = formatting;
        write(id, [&](VideoTextOverlay& edited) {
            if (range.length < 1)
                edited.style.textColor = color;
            else
                edited = VideoTextColorEditing::applyingTextColor(edited, color, range.location,
                                                                  range.length);
        });
    };
    transform = new VideoOverlayTransformControls(&style->typography());
    transform->setObjectName(QStringLiteral("videoText.transform"));
    transform->onEditing = [this](bool began) { editing(began); };
    transform->onChange = [this, id](const std::optional<VideoOverlayTransform>& value) {
        write(id, [&value](VideoTextOverlay& edited) { edited.transform = value; });
    };
    style->transformSlot().addWidget(transform);
    QLabel* transformHint = ExportViewStyle::note(
        QStringLiteral("Круг над правым углом поворачивает текст. Удерживайте Ctrl и тяните угол, "
                       "чтобы изменить перспективу."),
        10, &style->typography());
    transformHint->setObjectName(QStringLiteral("videoText.transformHint"));
    style->transformSlot().addWidget(transformHint);
    // Both the factory and its result may be null, and then the slot stays empty. The widget is
    // parented to the typography section, so it is destroyed with the block. The tracking section
    // below is handled the same way.
    if (makeForegroundBlock)
        if (QWidget* foreground = makeForegroundBlock(id, &style->typography()))
            style->foregroundSlot().addWidget(foreground);
    column->addWidget(style);

    timing = new VideoTextTimingSection(model, texts, selectedBlock);
    timing->onEditingChanged = [this](bool began) { editing(began); };
    timing->onFinishEntry = [this] { finishTextEntry(); };
    column->addWidget(timing);

    if (makeTrackingSection)
        if (QWidget* tracking = makeTrackingSection(id, selectedBlock)) {
            tracking->setFont(ExportViewStyle::font(11));
            column->addWidget(tracking);
        }
    selectedSlot->addWidget(selectedBlock);
}

void VideoTextInspector::refreshSelected(const VideoTextOverlay& text) {
    // The push asks for the last known selection, and the range is then read back, so
    // selectedRange holds what the editor really has before the colour hint is worded from it.
    editor->push(text, selectedRange);
    selectedRange = editor->currentSelection();
    refreshColorHint();
    style->setValues(text.style, text.width, text.text);
    transform->setValue(text.transform);
    // Shows the colour of the frozen range, not of the live selection, so the control displays
    // what its next change will affect.
    refreshTextColor(text);
    timing->refresh(text);
    // The same flag decides what a click on the button does, so the label and the action agree as
    // long as the page is refreshed.
    const bool open = texts.isEditingVideoText;
    editButton->setText(open ? QStringLiteral("Готово") : QStringLiteral("Изменить на видео"));
    SymbolIcons::setButtonIcon(*editButton,
                               open ? QStringLiteral("checkmark")
                                    : QStringLiteral("arrow.up.and.down.and.arrow.left.and.right"),
                               QSizeF(13, 13), EditorTheme::primary());
}

void VideoTextInspector::refreshTextColor(const VideoTextOverlay& text) {
    if (!style)
        return;
    // A selection with several colours shows the one at its start: for location 3 and length 4,
    // the colour at 3.
    if (formatting.length < 1)
        style->setTextColor(QStringLiteral("Основной цвет текста"), text.style.textColor);
    else
        style->setTextColor(QStringLiteral("Цвет выделенного текста"),
                            VideoTextColorEditing::color(text, formatting.location));
}

// Uses the live selection, unlike refreshTextColor: the hint tells what opening the colour control
// now would affect. It may be called with no block shown, hence the null check.
void VideoTextInspector::refreshColorHint() {
    if (colorHint)
        colorHint->setText(selectedRange.length < 1
                               ? QStringLiteral("Выделите часть текста, чтобы задать ей "
                                                "отдельный цвет")
                               : QStringLiteral("Цвет применится к выделенному тексту"));
}

// ---------------------------------------------------------------------------------------------
// The typing session

void VideoTextInspector::synchronizeTextDraft() {
    // Sets the draft and its owner's id back to the stored text. acceptTextInput compares that id
    // with the selection, so with nothing selected the id must be empty for input to be refused.
    const std::optional<VideoTextOverlay> selected = texts.selectedVideoText();
    if (!selected) {
        if (draftOverlayID)
            draftOverlayID.reset();
        if (!textDraft.isEmpty())
            textDraft.clear();
        return;
    }
    if (draftOverlayID != selected->id)
        draftOverlayID = selected->id;
    if (textDraft != selected->text)
        textDraft = selected->text;
}

void VideoTextInspector::beginTyping(const QUuid& id) {
    // An empty typing differs from every id, so the first keystroke passes through endTyping,
    // which returns at once. Input for another text closes the old session before the new id is
    // set.
    if (typing != id) {
        endTyping();
        typing = id;
    }
    // Three keystrokes in a row open one adjustment: the first finds none open, the next two find
    // it open and join it. If something else has closed it meanwhile, the next keystroke opens a
    // new one although the id hasn't changed.
    if (!texts.isAdjustingVideoText)
        texts.beginVideoTextAdjustment();
}

void VideoTextInspector::endTyping() {
    if (!typing)
        return;
    // The id is cleared before the command is called, so if that call leads back here, the check
    // above returns and the adjustment isn't ended twice.
    typing.reset();
    texts.endVideoTextAdjustment();
}

void VideoTextInspector::acceptTextInput(const QString& text) {
    // Input is accepted only when the draft belongs to the selected text and the selection may be
    // edited. The empty draft id is tested first because two empty optionals would compare equal.
    if (!draftOverlayID || draftOverlayID != texts.selectedVideoTextID() || model.isBusy() ||
        model.selectionAudioOnly) {
        // Late input from another text's editor, or input while the editor may not change.
        synchronizeTextDraft();
        restoreEditorLater();
        return;
    }
    textDraft = text;
    const QUuid id = *draftOverlayID;
    // The adjustment must be open before updateVideoText runs, or the first character would fall
    // outside the session's undo step.
    beginTyping(id);
    // The new characters are applied to the text as stored now. If it has been deleted meanwhile,
    // nothing is written.
    if (const std::optional<VideoTextOverlay> current = stored(id))
        texts.updateVideoText(VideoTextColorEditing::replacingText(*current, text));
    // Reads the draft back from the store: an accepted text comes back as stored, while a refused
    // one is dropped from the draft.
    synchronizeTextDraft();
    // A refused text (too long, invalid) is replaced by the stored one.
    restoreEditorLater();
}

// The push waits for the event loop because this is reached from the editor's own changed
// callback. Requests are merged: five keystrokes handled before the timer fires cause one push,
// which uses the text and the range of that later moment.
void VideoTextInspector::restoreEditorLater() {
    if (restoreQueued)
        return;
    restoreQueued = true;
    // With the inspector as context object, the timer's call is dropped if the inspector is
    // destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the early return below; otherwise a missing editor would leave the flag
        // set and block all later restores.
        restoreQueued = false;
        if (!editor)
            return;
        // The selection can change before the page is refreshed, and the editor then still belongs
        // to shownID. Another text's characters must not be put into it.
        if (const std::optional<VideoTextOverlay> selected = texts.selectedVideoText();
            selected && selected->id == shownID)
            editor->push(*selected, selectedRange);
    });
}

// ---------------------------------------------------------------------------------------------
// Edits

void VideoTextInspector::finishTextEntry() {
    VideoTextInteraction::finishTextEntry(model.transport());
}

// The calls come in pairs around a drag or similar gesture. Typing is ended first so that its
// changes and the gesture's don't share one adjustment.
void VideoTextInspector::editing(bool began) {
    if (began) {
        endTyping();
        texts.beginVideoTextAdjustment();
    } else {
        texts.endVideoTextAdjustment();
    }
}

// Returns a copy, so callers can change it freely without touching the selection's list.
std::optional<VideoTextOverlay> VideoTextInspector::stored(const QUuid& id) const {
    for (const VideoTextOverlay& text : texts.selectionVideoTexts())
        if (text.id == id)
            return text;
    return std::nullopt;
}

void VideoTextInspector::write(const QUuid& id,
                               const std::function<void(VideoTextOverlay&)>& change) {
    // The text is looked up at each call and only the field given by change is altered, so a width
    // edit keeps characters typed since the control was built.
    std::optional<VideoTextOverlay> edited = stored(id);
    if (!edited)
        return;
    change(*edited);
    texts.updateVideoText(*edited);
}

void VideoTextInspector::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Catches up with the changes that the subscription skipped while the page was hidden.
    refresh();
    synchronizeTextDraft();
}

void VideoTextInspector::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A spontaneous event comes from the window system, as when the window is minimised. The page
    // is still the current one then, so the typing session stays open.
    if (event->spontaneous())
        return;
    endTyping();
    // Called even when no typing was under way: a gesture opened by editing(true) may still be in
    // progress, and endTyping returns early without closing it.
    texts.endVideoTextAdjustment();
}

} // namespace morvane
