/*
 * Builds the bottom panel of the transcript window once and afterwards only shows, hides, enables
 * and relabels its three rows. A field, the waveform strip or a button writes a draft into the
 * window's shared State and then asks for a refresh, which reads the drafts back and checks them.
 * The actions test their conditions again, copy the current document, pass it to TranscriptEditing
 * and clear the selection when the command succeeds. A running preview of the hand-marked range is
 * stopped before its bounds change or the range is cut.
 */
#include "transcript/views/TranscriptMontageFooter.h"

#include "controls/AccentButtonStyle.h"
#include "controls/EditorDivider.h"
#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/SymbolIcons.h"
#include "core/TimecodeFormatter.h"
#include "editor/EditorViewModel.h"
#include "platform/DescribedError.h"
#include "playback/editing/PlaybackEditing.h"
#include "transcript/TranscriptPauseDuration.h"
#include "transcript/editing/TranscriptEditing.h"
#include "transcript/views/TranscriptMontageStyle.h"
#include "transcript/views/TranscriptWaveformEditor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace morvane {

namespace {

using TranscriptMontageStyle::text;

// The monospaced font gives the digits one width, so a timecode does not shift sideways in the
// fixed-width field while it changes.
QLineEdit* entryField(const QString& placeholder, const QString& name, int width, double points,
                      QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    field->setFixedWidth(width);
    field->setFont(ExportViewStyle::monospacedFont(points));
    return field;
}

// Writes only a different value, because QLineEdit::setText moves the cursor to the end. A refresh
// follows each typed character, and at that moment the draft equals the text, so typing in the
// middle of a timecode keeps its place.
void setText(QLineEdit& field, const QString& value) {
    if (field.text() != value)
        field.setText(value);
}

} // namespace

// `windowState` is the window's own state held by reference, so both classes see one selection and
// one set of drafts. The widget pointers get their values only in the make functions, so refresh()
// has to come after all three rows. The window calls this from its own constructor, so the code
// here may use only what the window has made by then.
TranscriptMontageFooter::TranscriptMontageFooter(EditorViewModel& editor,
                                                 TranscriptEditing& transcriptComponent,
                                                 TranscriptMontageView& owner, State& windowState,
                                                 QWidget* parent)
    : TranscriptMontagePanel(parent), model(editor), transcript(transcriptComponent), window(owner),
      state(windowState) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 16, 22, 16);
    column->setSpacing(12);
    column->addWidget(makeSelectionRow());
    column->addWidget(makeManualEditor());
    column->addWidget(makePauseRow());
    refresh();
}

// The text lines take the spare width and wrap, so a long notice grows downwards and leaves the
// two buttons their size.
QWidget* TranscriptMontageFooter::makeSelectionRow() {
    auto* area = new TranscriptMontagePanel(this);
    auto* row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    summary = text(QString(), 12, EditorTheme::primary(), area);
    summary->setObjectName(QStringLiteral("summary"));
    summary->setFont(ExportViewStyle::font(12, QFont::Medium));
    lines->addWidget(summary);
    notice = text(QString(), 10, EditorTheme::secondary(), area);
    notice->setObjectName(QStringLiteral("selectionNotice"));
    lines->addWidget(notice);
    row->addLayout(lines, 1);
    row->addSpacing(10);
    beginManual = TranscriptMontageStyle::button(QStringLiteral("Разметить границы…"),
                                                 QStringLiteral("transcript.manual.begin"), area);
    connect(beginManual, &QPushButton::clicked, this,
            &TranscriptMontageFooter::beginManualBoundaries);
    row->addWidget(beginManual);
    deleteSelected = TranscriptMontageStyle::button(QStringLiteral("Вырезать выделенное"),
                                                    QStringLiteral("transcript.delete"), area);
    deleteSelected->setToolTip(QStringLiteral(
        "Удалить выделенные слова и паузы вместе с соответствующим видео · Backspace"));
    AccentButtonStyle::apply(*deleteSelected);
    SymbolIcons::setButtonIcon(*deleteSelected, QStringLiteral("scissors"), QSizeF(13, 13),
                               EditorTheme::background());
    // Takes the same path as the delete key in the text, including the switch to hand-marking when
    // the automatic cut is refused.
    connect(deleteSelected, &QPushButton::clicked, this, [this] { window.deleteSelection(); });
    row->addWidget(deleteSelected);
    return area;
}

// Everything sits in one container, so refreshManualEditor() can hide or disable the whole editor
// with a single call.
QWidget* TranscriptMontageFooter::makeManualEditor() {
    manualEditor = new TranscriptMontagePanel(this);
    manualEditor->setObjectName(QStringLiteral("manualEditor"));
    auto* column = new QVBoxLayout(manualEditor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    column->addWidget(new EditorDivider(manualEditor));

    auto* title = new QHBoxLayout;
    QWidget* heading = ExportViewStyle::symbolLabel(
        QStringLiteral("waveform"), QStringLiteral("Уточните участок по звуку"), 12,
        EditorTheme::primary(), QFont::DemiBold, manualEditor);
    // The inner label is looked up by its object name, so this depends on symbolLabel() calling it
    // `text`.
    heading->findChild<QLabel*>(QStringLiteral("text"))->setWordWrap(false);
    title->addWidget(heading);
    title->addStretch(1);
    QPushButton* cancel =
        TranscriptMontageStyle::button(QStringLiteral("Отменить разметку"),
                                       QStringLiteral("transcript.manual.cancel"), manualEditor);
    cancel->setFlat(true);
    cancel->setFont(ExportViewStyle::font(11));
    // Closing does not repaint anything, so the refresh has to follow. The words stay selected,
    // and the button that opens the editor can appear again.
    connect(cancel, &QPushButton::clicked, this, [this] {
        window.stopManualPreview();
        window.closeManualBoundaries();
        window.refresh();
    });
    title->addWidget(cancel);
    column->addLayout(title);

    waveformEditor = new TranscriptWaveformEditor(window.manualWaveform(), manualEditor);
    // The strip stores its range as the two draft texts, the same place the fields write to.
    // manualRange() parses those texts back, so the strip, the fields and the cut work from one
    // pair of values.
    waveformEditor->onChange = [this](const BaseTimelineRange& range) {
        window.stopManualPreview();
        state.manualStartDraft = TimecodeFormatter::string(range.start, true);
        state.manualEndDraft = TimecodeFormatter::string(range.end, true);
        window.refresh();
    };
    // Goes through the window so that a click in the strip also ends a running preview of the
    // range.
    waveformEditor->onSeek = [this](double time) { window.seek(time); };
    column->addWidget(waveformEditor);

    preciseToggle = new QToolButton(manualEditor);
    preciseToggle->setObjectName(QStringLiteral("transcript.manual.precise"));
    preciseToggle->setText(QStringLiteral("Точные таймкоды"));
    preciseToggle->setCheckable(true);
    preciseToggle->setAutoRaise(true);
    preciseToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    preciseToggle->setFont(ExportViewStyle::font(10));
    preciseToggle->setStyleSheet(ExportViewStyle::textColor(EditorTheme::secondary()));
    // Only this panel shows the precise fields, so its own refresh is enough. The signal also
    // comes when refreshManualEditor() sets the button; the state then already holds that value.
    connect(preciseToggle, &QToolButton::toggled, this, [this](bool expanded) {
        state.showsPreciseBoundaries = expanded;
        refresh();
    });
    column->addWidget(preciseToggle, 0, Qt::AlignLeft);
    // Has to exist before the two boundaryField() calls below, which use it as the parent of their
    // boxes.
    preciseRow = new QWidget(manualEditor);
    auto* fields = new QHBoxLayout(preciseRow);
    fields->setContentsMargins(0, 5, 0, 0);
    fields->setSpacing(10);
    fields->addWidget(boundaryField(QStringLiteral("Начало"), startField, QStringLiteral("start"),
                                    &State::manualStartDraft));
    fields->addSpacing(14);
    fields->addWidget(boundaryField(QStringLiteral("Конец"), endField, QStringLiteral("end"),
                                    &State::manualEndDraft));
    fields->addStretch(1);
    column->addWidget(preciseRow);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    rangeText = text(QString(), 10, EditorTheme::secondary(), manualEditor);
    rangeText->setObjectName(QStringLiteral("transcript.manual.range"));
    actions->addWidget(rangeText, 1);
    actions->addSpacing(8);
    // One button starts and stops the preview; refreshManualEditor() changes its caption with the
    // state.
    listen = TranscriptMontageStyle::button(
        QStringLiteral("Прослушать"), QStringLiteral("transcript.manual.preview"), manualEditor);
    connect(listen, &QPushButton::clicked, this, &TranscriptMontageFooter::previewManualRange);
    actions->addWidget(listen);
    cutRange =
        TranscriptMontageStyle::button(QStringLiteral("Вырезать по границам"),
                                       QStringLiteral("transcript.manual.delete"), manualEditor);
    AccentButtonStyle::apply(*cutRange);
    connect(cutRange, &QPushButton::clicked, this, &TranscriptMontageFooter::deleteManualRange);
    actions->addWidget(cutRange);
    column->addLayout(actions);
    return manualEditor;
}

// One function serves both ends of the range: `field` is a reference to the member that receives
// the new widget, and `draft` points to the State text that belongs to it. With the identifier
// "start" the field is named "transcript.manual.start" and its button
// "transcript.manual.start.cursor".
QWidget* TranscriptMontageFooter::boundaryField(const QString& label, QLineEdit*& field,
                                                const QString& identifier, QString State::*draft) {
    auto* box = new QWidget(preciseRow);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(text(label, 11, EditorTheme::primary(), box));
    field = entryField(QStringLiteral("00:00:00.000"),
                       QStringLiteral("transcript.manual.") + identifier, 112, 11, box);
    field->setAccessibleName(label + QStringLiteral(" ручного удаления"));
    // textEdited is sent for typing but not for setText(), so a refresh that writes the draft into
    // the field does not come back as a new entry and stop the preview.
    connect(field, &QLineEdit::textEdited, this,
            [this, draft](const QString& typed) { setManualDraft(draft, typed); });
    row->addWidget(field);
    QPushButton* fromCursor = TranscriptMontageStyle::button(
        QStringLiteral("С курсора"),
        QStringLiteral("transcript.manual.") + identifier + QStringLiteral(".cursor"), box);
    fromCursor->setAccessibleName(draft == &State::manualStartDraft
                                      ? QStringLiteral("Начало удаления с курсора")
                                      : QStringLiteral("Конец удаления с курсора"));
    // The time is read at the click, not when the button is made. It goes into the draft as text,
    // and the refresh then carries it into the field.
    connect(fromCursor, &QPushButton::clicked, this, [this, draft] {
        setManualDraft(draft, TimecodeFormatter::string(model.currentTime, true));
    });
    row->addWidget(fromCursor);
    return box;
}

QWidget* TranscriptMontageFooter::makePauseRow() {
    pauseRow = new TranscriptMontagePanel(this);
    pauseRow->setObjectName(QStringLiteral("pauseRow"));
    auto* column = new QVBoxLayout(pauseRow);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    column->addWidget(new EditorDivider(pauseRow));
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    QWidget* label = ExportViewStyle::symbolLabel(QStringLiteral("pause.fill"), QString(), 12,
                                                  EditorTheme::primary(), QFont::Medium, pauseRow);
    // Kept because the caption is written later with the length of the selected pause; the row is
    // built before any pause is known.
    pauseLabel = label->findChild<QLabel*>(QStringLiteral("text"));
    pauseLabel->setWordWrap(false);
    row->addWidget(label);
    row->addSpacing(12);
    row->addStretch(1);
    row->addWidget(text(QStringLiteral("Оставить"), 12, EditorTheme::primary(), pauseRow));
    pauseField = entryField(QStringLiteral("Секунды"), QStringLiteral("transcript.pause.duration"),
                            85, 12, pauseRow);
    pauseField->setAccessibleName(QStringLiteral("Оставить паузу: секунды"));
    // The typed length only drives the button and the hint of this row, so refreshing the footer
    // is enough and the transcript is not gone through on each key.
    connect(pauseField, &QLineEdit::textEdited, this, [this](const QString& typed) {
        state.pauseDurationDraft = typed;
        refresh();
    });
    // Return also arrives while the button is disabled, so shortenPause() checks the conditions
    // again itself.
    connect(pauseField, &QLineEdit::returnPressed, this, &TranscriptMontageFooter::shortenPause);
    row->addWidget(pauseField);
    row->addWidget(text(QStringLiteral("с"), 12, EditorTheme::secondary(), pauseRow));
    shorten = TranscriptMontageStyle::button(QStringLiteral("Сократить паузу"),
                                             QStringLiteral("transcript.pause.shorten"), pauseRow);
    connect(shorten, &QPushButton::clicked, this, &TranscriptMontageFooter::shortenPause);
    row->addWidget(shorten);
    column->addLayout(row);
    pauseHint = text(QString(), 10, EditorTheme::secondary(), pauseRow);
    pauseHint->setObjectName(QStringLiteral("transcript.pause.hint"));
    column->addWidget(pauseHint);
    return pauseRow;
}

// ---------------------------------------------------------------------------------------------
// Refreshing

void TranscriptMontageFooter::refresh() {
    // The counts in the state come from the window's updateSelection(); here they are only put
    // into words.
    if (state.selected.empty()) {
        summary->setText(QStringLiteral("Выделите слова или паузы"));
    } else {
        QString line = QStringLiteral("Выбрано — слова: %1, паузы: %2")
                           .arg(state.selectedWordCount)
                           .arg(state.selectedPauseCount);
        // A refused selection keeps a duration of 0, because no removal ranges were found for it.
        // Leaving the length out avoids showing a false zero.
        if (!state.selectionError)
            line += QStringLiteral(" · ") +
                    TranscriptPauseDuration::format(state.selectedDuration) + QStringLiteral(" с");
        summary->setText(line);
    }
    const std::optional<QString>& editorNotice = transcript.transcriptMontageNotice.get();
    notice->setText(editorNotice ? *editorNotice
                                 : QStringLiteral("Удаление вырезает видео. Исправить написание "
                                                  "можно в редакторе субтитров."));
    // The answer comes from a trial run of the document's hand-marking rule, not from a stored
    // flag, so it follows the selection and the running jobs.
    const bool canMark = window.canMarkManualBoundaries();
    // Offered only when the automatic cut was refused and hand-marking would be accepted, and not
    // while the editor is already open.
    beginManual->setVisible(!state.showsManualBoundaries && state.selectionError && canMark);
    // With the hand-marking editor open a cut goes through that editor's own button;
    // deleteSelection() returns early in the same case.
    deleteSelected->setEnabled(window.canDelete() && !state.showsManualBoundaries);
    refreshManualEditor();
    refreshPauseRow();
}

// Nothing below is updated while the editor is closed. The drafts may still hold an earlier range
// then, and beginManualBoundaries() overwrites them before the editor shows again.
void TranscriptMontageFooter::refreshManualEditor() {
    manualEditor->setVisible(state.showsManualBoundaries);
    if (!state.showsManualBoundaries)
        return;
    manualEditor->setEnabled(!window.isProcessingTranscript());
    // Empty when a draft does not parse, when the document refuses the interval or when it leaves
    // the window of the strip. The rest of this function shows that one answer in several ways.
    const std::optional<BaseTimelineRange> range = window.manualRange();
    waveformEditor->setVisible(state.manualFocus.has_value());
    // A half-typed timecode gives no range. The strip then falls back to the interval stored with
    // the focus, so it keeps a valid range to draw while the user types.
    if (state.manualFocus)
        waveformEditor->setValues(*state.manualFocus, range.value_or(state.manualFocus->selected),
                                  model.currentTime);
    // setChecked() sends toggled, which calls refresh() again from inside this one. The comparison
    // ends that after one extra pass, because by then the button and the state agree.
    if (preciseToggle->isChecked() != state.showsPreciseBoundaries)
        preciseToggle->setChecked(state.showsPreciseBoundaries);
    preciseToggle->setArrowType(state.showsPreciseBoundaries ? Qt::DownArrow : Qt::RightArrow);
    preciseRow->setVisible(state.showsPreciseBoundaries);
    // The drafts are the source and the fields follow them, so a drag in the strip or a click on a
    // cursor button appears here.
    setText(*startField, state.manualStartDraft);
    setText(*endField, state.manualEndDraft);
    // The length is the difference of the validated bounds: a range from 12 s to 14 s is announced
    // as 2 s.
    if (range)
        TranscriptMontageStyle::show(*rangeText,
                                     QStringLiteral("К удалению ") +
                                         TimecodeFormatter::string(range->end - range->start) +
                                         QStringLiteral(" · выбранные слова удалятся из текста."),
                                     EditorTheme::secondary());
    else
        TranscriptMontageStyle::show(
            *rangeText,
            QStringLiteral("Укажите начало раньше конца внутри показанной аудиоволны; интервал "
                           "должен пересекать выбранные слова."),
            ExportViewStyle::warning());
    listen->setText(state.isPreviewingManualRange ? QStringLiteral("Остановить")
                                                  : QStringLiteral("Прослушать"));
    listen->setEnabled(range && !model.playback().previewFailed);
    // Cutting needs more than a valid range: the transcript must be editable and no transcript job
    // may be running.
    cutRange->setEnabled(range && window.canMarkManualBoundaries());
}

// `selectedPause` is set only when the selection is exactly one pause, so two pauses, or a pause
// with a word, hide the row.
void TranscriptMontageFooter::refreshPauseRow() {
    pauseRow->setVisible(state.selectedPause.has_value());
    if (!state.selectedPause)
        return;
    const Token& pause = *state.selectedPause;
    pauseRow->setEnabled(!window.isProcessingTranscript());
    pauseLabel->setText(QStringLiteral("Пауза ") +
                        TranscriptPauseDuration::format(pause.duration()) + QStringLiteral(" с"));
    setText(*pauseField, state.pauseDurationDraft);
    // The test asks whether value() returned a number, not whether it is above zero, so a returned
    // length of 0 enables the button too.
    shorten->setEnabled(window.canDelete() &&
                        TranscriptPauseDuration::value(state.pauseDurationDraft, pause.duration()));
    if (const std::optional<QString> issue = pauseDraftIssue(pause))
        TranscriptMontageStyle::show(*pauseHint, *issue, ExportViewStyle::warning());
    else
        TranscriptMontageStyle::show(*pauseHint,
                                     QStringLiteral("Укажите длительность после сокращения. "
                                                    "Точность — 0,001 с; 0,000 удалит паузу "
                                                    "целиком."),
                                     EditorTheme::secondary());
}

// An empty or blank draft is not reported as a mistake. The hint then shows the normal instruction
// instead of a warning.
std::optional<QString> TranscriptMontageFooter::pauseDraftIssue(const Token& pause) const {
    if (state.pauseDurationDraft.trimmed().isEmpty() ||
        TranscriptPauseDuration::value(state.pauseDurationDraft, pause.duration()))
        return std::nullopt;
    return QStringLiteral("Введите число от 0,000 до ") +
           TranscriptPauseDuration::format(pause.duration()) +
           QStringLiteral(" с, меньше исходной паузы.");
}

// ---------------------------------------------------------------------------------------------
// Actions

void TranscriptMontageFooter::setManualDraft(QString State::*draft, const QString& typed) {
    // The draft is stored first, because the refresh parses it through manualRange(). The preview
    // is stopped because it would run to the end of the earlier range.
    state.*draft = typed;
    window.stopManualPreview();
    window.refresh();
}

void TranscriptMontageFooter::shortenPause() {
    const TranscriptMontageDocument* shown = window.document();
    if (!window.canDelete() || !state.selectedPause || !shown)
        return;
    // A copy, because clearing the selection resets the state's pause, and the command may lead to
    // that before it returns.
    const Token pause = *state.selectedPause;
    // Parsed again against this pause instead of trusting the button's state, since Return gets
    // here without the button.
    const std::optional<double> kept =
        TranscriptPauseDuration::value(state.pauseDurationDraft, pause.duration());
    if (!kept)
        return;
    const TranscriptMontageDocument cut = *shown;
    // On success the pause is no longer what the user selected, so the selection goes. On failure
    // the selection and the typed length stay, and the refresh shows a notice if the editor set
    // one.
    if (transcript.shortenTranscriptPause(pause.id, *kept, cut))
        window.clearSelection();
    else
        window.refresh();
}

// Fills the drafts, the strip's focus and the waveform context, then opens the editor. Only the
// suggestion is required; without a focus or a context the editor opens with less to show.
void TranscriptMontageFooter::beginManualBoundaries() {
    const TranscriptMontageDocument* shown = window.document();
    if (!shown || !window.canMarkManualBoundaries())
        return;
    window.stopManualPreview();
    // This rule throws when it refuses the selection. canMarkManualBoundaries() has just run it
    // without a refusal, so it stands outside the try block.
    const BaseTimelineRange suggestion = shown->manualBoundarySuggestion(state.selected);
    state.manualStartDraft = TimecodeFormatter::string(suggestion.start, true);
    state.manualEndDraft = TimecodeFormatter::string(suggestion.end, true);
    state.showsPreciseBoundaries = false;
    // Emptied first, so that a failure below leaves no focus or context of an earlier selection
    // behind.
    state.manualFocus.reset();
    state.manualWaveformContext.reset();
    // A selection without a usable focus is no reason to stop. The strip stays hidden, the
    // timecode fields still work, and manualRange() then has no window to check the range against.
    try {
        state.manualFocus = TranscriptWaveformFocus(*shown, state.selected);
    } catch (const DescribedError&) {
    }
    const std::optional<SubtitleWordTimingContext>& timing = shown->track.wordTimingContext;
    const std::optional<QString>& source = model.sourceURL.get();
    const std::optional<int>& stream = model.selectedAudioStreamIndex.get();
    const std::optional<BaseTimeline>& timeline = model.baseTimeline.get();
    // The context needs the focus, the source, its recorded identity, the audio stream and a
    // timeline that could be extended to the duration. If one is absent the context stays empty
    // and prepareWaveform() starts no analysis.
    if (state.manualFocus && source && timing && stream && timeline)
        if (std::optional<BaseTimeline> extended = timeline->extendingWithBlack(model.duration()))
            state.manualWaveformContext.emplace(*source, timing->sourceIdentity,
                                                std::move(*extended), *stream,
                                                state.manualFocus->window);
    // The refresh that follows shows the editor and also reaches prepareWaveform(), which starts
    // reading the sound for the context set above.
    state.showsManualBoundaries = true;
    window.refresh();
}

void TranscriptMontageFooter::previewManualRange() {
    if (state.isPreviewingManualRange) {
        window.stopManualPreview();
        window.refresh();
        return;
    }
    // The range is a copy, so the values used below stay the same even if the drafts change while
    // the preview plays.
    const std::optional<BaseTimelineRange> range = window.manualRange();
    if (!window.canMarkManualBoundaries() || !range)
        return;
    PlaybackEditing& playback = model.playback();
    playback.scrub(range->start);
    // The player's clock runs on the output axis of a retimed composition.
    const std::optional<VideoSpeedClock> clock = playback.installedSpeedClock();
    const double end = range->end;
    // The observer takes a time on the player's axis, while scrub() takes the timeline's time. If
    // the clock maps a range end of 10 s to 5 s, the observer waits for 5 and the scrub in the
    // callback still gets 10.
    state.manualPlaybackObserver =
        model.player().addBoundaryObserver(clock ? clock->outputTime(end) : end, [this, end] {
            // Stopping leaves the playhead at the model's current time, which need not be exactly
            // the end; the second scrub puts it there.
            window.stopManualPreview();
            model.playback().scrub(end);
            window.refresh();
        });
    state.isPreviewingManualRange = true;
    // Calls the editor directly. The window's togglePlayback() would remove the observer and clear
    // the flag set just above, and playback would run past the end of the range.
    transcript.transcriptTogglePlayback();
    window.refresh();
}

void TranscriptMontageFooter::deleteManualRange() {
    const TranscriptMontageDocument* shown = window.document();
    // Read anew from the drafts at the click, with the same checks that enabled the button.
    const std::optional<BaseTimelineRange> range = window.manualRange();
    if (!window.canMarkManualBoundaries() || !shown || !range)
        return;
    // Removes the boundary observer before the cut, as its time refers to the timeline from before
    // it.
    window.stopManualPreview();
    const TranscriptMontageDocument cut = *shown;
    // The range says what to cut from the video, and the selected tokens go along with it. When
    // the command fails the editor stays open with its drafts, so the bounds can be corrected.
    if (transcript.deleteTranscriptRange(*range, state.selected, cut))
        window.clearSelection();
    else
        window.refresh();
}

} // namespace morvane
