/*
 * Draws the section where speech is recognised into subtitles and the resulting track is styled,
 * exported or removed. The constructor builds the widgets once and ties clicks to calls on the
 * subtitle and speech components; refresh() then fills everything from the model, so a click
 * changes the screen only by way of the model's news. Document and selection news redraw the whole
 * section, job news only when busyState() differs from the last drawn one, and playhead ticks only
 * the typography button. While a cue is open for typography, a separate panel takes the place of
 * the body.
 */
#include "subtitles/views/SubtitlesInspector.h"

#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/SymbolIcons.h"
#include "editor/EditorViewModel.h"
#include "speech/SpeechRuntime.h"
#include "speech/editing/SpeechRuntimeEditing.h"
#include "subtitles/editing/SubtitleEditing.h"
#include "subtitles/views/SubtitleAppearanceToggles.h"
#include "subtitles/views/SubtitleDisplayModeControl.h"
#include "subtitles/views/SubtitlePositionControl.h"
#include "subtitles/views/SubtitleSizeControl.h"
#include "subtitles/views/SubtitleTypographyInspector.h"
#include "subtitles/views/SubtitleWordTimingControl.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace morvane {

namespace {

// One of these two notes stands at the bottom: this one when the track is to be burnt into a
// selection with video, the other in every other case, including that of no track.
const QString burnedNote = QStringLiteral(
    "Субтитры в видео требуют точного среза и перекодирования. SRT сохраняется отдельным файлом.");
const QString plainNote = QStringLiteral("Выбранная аудиодорожка · только IN–OUT. SRT не меняет "
                                         "качество видео. Повторный анализ заменит текст.");

QPushButton* button(const QString& text, const QString& name, QWidget* parent) {
    auto* made = new QPushButton(text, parent);
    made->setObjectName(name);
    return made;
}

// A flat button of one symbol.
QPushButton* iconButton(const QString& symbol, const QString& tip, const QString& name,
                        QWidget* parent) {
    auto* made = button(QString(), name, parent);
    made->setFlat(true);
    made->setIcon(QIcon(SymbolIcons::pixmap(symbol, QSizeF(13, 13), EditorTheme::secondary(), 2)));
    made->setToolTip(tip);
    // The button has no text, so without this name a screen reader would have nothing to say for
    // it.
    made->setAccessibleName(tip);
    return made;
}

QLabel* coloured(const QString& text, const QString& name, const QColor& color, QWidget* parent) {
    QLabel* label = ExportViewStyle::note(text, 10, parent);
    label->setObjectName(name);
    label->setStyleSheet(ExportViewStyle::textColor(color));
    return label;
}

} // namespace

// Inside this constructor `model` means the parameter, which hides the member of the same name;
// lambdas that capture only `this` therefore have to write `this->model`. The model and the
// components are kept by reference or pointer, not owned, and have to outlive the section.
SubtitlesInspector::SubtitlesInspector(EditorViewModel& model, SubtitleEditing& subtitlesComponent,
                                       SpeechRuntimeEditing& speechComponent, QWidget* parent,
                                       ForegroundEditing* foregroundComponent)
    : QWidget(parent), modelsReady(&SpeechRuntime::modelsReady), model(model),
      subtitles(subtitlesComponent), speech(speechComponent), foreground(foregroundComponent) {
    setObjectName(QStringLiteral("subtitlesInspector"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(ExportViewStyle::sectionTitle(QStringLiteral("СУБТИТРЫ"),
                                                    QStringLiteral("captions.bubble"), this));

    // Everything but the section title lives in this one widget, so refresh() can hide or disable
    // it in one call while the typography panel, its sibling in the outer column, stays shown and
    // usable.
    body = new QWidget(this);
    auto* items = new QVBoxLayout(body);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(12);
    column->addWidget(body);

    // Runtime: ready, or the ways to prepare or choose it.
    ready = new QWidget(body);
    ready->setObjectName(QStringLiteral("runtimeReady"));
    auto* readyRow = new QHBoxLayout(ready);
    readyRow->setContentsMargins(0, 0, 0, 0);
    readyRow->addWidget(ExportViewStyle::symbolLabel(
        QStringLiteral("checkmark.circle"), QStringLiteral("Распознавание речи · русский"), 11,
        EditorTheme::accent(), QFont::Normal, ready));
    readyRow->addStretch(1);
    QPushButton* folder = iconButton(
        QStringLiteral("folder"), QStringLiteral("Выбрать установленную среду распознавания речи"),
        QStringLiteral("chooseRuntimeFolder"), ready);
    connect(folder, &QPushButton::clicked, this, [this] { speech.chooseGigaRuntime(); });
    readyRow->addWidget(folder);
    items->addWidget(ready);

    preparation = new QWidget(body);
    preparation->setObjectName(QStringLiteral("runtimePreparation"));
    auto* preparing = new QVBoxLayout(preparation);
    preparing->setContentsMargins(0, 0, 0, 0);
    preparing->setSpacing(8);
    QLabel* firstRun = ExportViewStyle::note(
        QStringLiteral("Первая подготовка: локальные зависимости и модель (~450 МБ). После "
                       "установки интернет не нужен."),
        11, preparation);
    preparing->addWidget(firstRun);
    QPushButton* prepare = button(QStringLiteral("Скачать модель распознавания речи…"),
                                  QStringLiteral("prepareSpeech"), preparation);
    connect(prepare, &QPushButton::clicked, this, [this] { speech.presentMachineSetup(); });
    preparing->addWidget(prepare, 0, Qt::AlignLeft);
    QPushButton* local =
        button(QStringLiteral("Локальная среда…"), QStringLiteral("chooseRuntime"), preparation);
    local->setFlat(true);
    local->setFont(ExportViewStyle::font(10));
    local->setStyleSheet(ExportViewStyle::textColor(EditorTheme::accent()));
    connect(local, &QPushButton::clicked, this, [this] { speech.chooseGigaRuntime(); });
    preparing->addWidget(local, 0, Qt::AlignLeft);
    items->addWidget(preparation);

    // Made without text: refresh() words it by whether a track exists already.
    recognise = button(QString(), QStringLiteral("recognise"), body);
    recognise->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("waveform"), QSizeF(13, 13),
                                                 EditorTheme::primary(), 2)));
    connect(recognise, &QPushButton::clicked, this, [this] { subtitles.generateSubtitles(); });
    items->addWidget(recognise);
    // Why the button cannot be pressed, beside it.
    recogniseBlocker =
        coloured(QString(), QStringLiteral("recogniseBlocker"), EditorTheme::secondary(), body);
    items->addWidget(recogniseBlocker);

    // The track.
    trackBlock = new QWidget(body);
    trackBlock->setObjectName(QStringLiteral("trackBlock"));
    auto* track = new QVBoxLayout(trackBlock);
    track->setContentsMargins(0, 0, 0, 0);
    track->setSpacing(12);
    // Editing by transcript is a command of its own feature: the button shows once it exists.
    transcript =
        button(QStringLiteral("Монтаж по тексту…"), QStringLiteral("transcript.open"), trackBlock);
    transcript->setToolTip(QStringLiteral("Выделить слова и вырезать соответствующие участки "
                                          "видео. Действие можно отменить."));
    transcript->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("text.badge.minus"),
                                                  QSizeF(13, 13), EditorTheme::primary(), 2)));
    // Checked here and not in refresh(), so the command has to be registered before this section
    // is built for the button to show.
    transcript->setVisible(model.commands().has(u"presentTranscriptEditor"));
    // The capture refers to the model object itself, not to the parameter, so it stays valid after
    // the constructor returns. With `this` as the context object the connection ends with the
    // section.
    connect(transcript, &QPushButton::clicked, this,
            [&model] { model.commands().run(u"presentTranscriptEditor"); });
    track->addWidget(transcript);
    auto* countRow = new QHBoxLayout;
    cueCount = new QLabel(trackBlock);
    cueCount->setObjectName(QStringLiteral("cueCount"));
    cueCount->setFont(ExportViewStyle::font(10));
    cueCount->setStyleSheet(ExportViewStyle::textColor(EditorTheme::accent()));
    countRow->addWidget(cueCount);
    countRow->addStretch(1);
    QPushButton* remove =
        iconButton(QStringLiteral("xmark"), QStringLiteral("Удалить субтитры из этого фрагмента"),
                   QStringLiteral("removeSubtitles"), trackBlock);
    // An empty track means no subtitles at all; the next refresh() then hides the whole track
    // block, this button included.
    connect(remove, &QPushButton::clicked, this,
            [this] { subtitles.setSubtitleTrack(std::nullopt); });
    countRow->addWidget(remove);
    track->addLayout(countRow);
    auto* sheetRow = new QHBoxLayout;
    QPushButton* edit =
        button(QStringLiteral("Править субтитры…"), QStringLiteral("editSubtitles"), trackBlock);
    connect(edit, &QPushButton::clicked, this, [this] { subtitles.openSubtitleEditor(); });
    saveSrt = button(QStringLiteral("Сохранить SRT"), QStringLiteral("saveSrt"), trackBlock);
    connect(saveSrt, &QPushButton::clicked, this, [this] { subtitles.presentSubtitleExport(); });
    sheetRow->addWidget(edit);
    sheetRow->addWidget(saveSrt);
    sheetRow->addStretch(1);
    track->addLayout(sheetRow);
    typography = button(QString(), QStringLiteral("subtitleTypography.open"), trackBlock);
    // The cue is looked up at the moment of the click, not when the button was last drawn. With no
    // track, or with the playhead in a gap between cues, nothing is opened.
    connect(typography, &QPushButton::clicked, this, [this] {
        if (const auto& current = subtitles.selectionSubtitles())
            if (const std::optional<SubtitleCue> cue = current->cue(this->model.currentTime))
                subtitles.editSubtitleTypography(cue->id);
    });
    track->addWidget(typography, 0, Qt::AlignLeft);
    burnIn = new QCheckBox(QStringLiteral("Встроить в видео"), trackBlock);
    burnIn->setObjectName(QStringLiteral("burnIn"));
    burnIn->setFont(ExportViewStyle::font(10));
    connect(burnIn, &QCheckBox::toggled, this,
            [this](bool checked) { subtitles.setSubtitleBurnIn(checked); });
    track->addWidget(burnIn);
    // The style controls show the track's style; they are built once and follow it.
    displayMode = new SubtitleDisplayModeControl(subtitles, SubtitleStyle(), trackBlock);
    track->addWidget(displayMode);
    wordTiming = new SubtitleWordTimingControl(subtitles, SubtitleStyle(), trackBlock);
    track->addWidget(wordTiming);
    wordTimingNote =
        coloured(QStringLiteral("В репликах без таймингов слов показ приблизительный. Повторное "
                                "распознавание получит точные тайминги и заменит текст."),
                 QStringLiteral("wordTimingNote"), EditorTheme::secondary(), trackBlock);
    track->addWidget(wordTimingNote);
    appearance = new SubtitleAppearanceToggles(subtitles, SubtitleStyle(), false, trackBlock);
    appearance->setFont(ExportViewStyle::font(10));
    track->addWidget(appearance);
    size = new SubtitleSizeControl(subtitles, SubtitleStyle(), trackBlock);
    track->addWidget(size);
    position = new SubtitlePositionControl(subtitles, SubtitleStyle(), trackBlock);
    track->addWidget(position);
    rangeWarning = coloured(QStringLiteral("Диапазон расширен. За пределами распознанного участка "
                                           "субтитров нет — запустите анализ заново."),
                            QStringLiteral("rangeWarning"), ExportViewStyle::warning(), trackBlock);
    track->addWidget(rangeWarning);
    streamWarning =
        coloured(QStringLiteral("Аудиодорожка изменена. Эти субтитры относятся к "
                                "предыдущей дорожке."),
                 QStringLiteral("streamWarning"), ExportViewStyle::warning(), trackBlock);
    track->addWidget(streamWarning);
    items->addWidget(trackBlock);

    bottomNote = coloured(QString(), QStringLiteral("bottomNote"), EditorTheme::secondary(), body);
    items->addWidget(bottomNote);
    column->addStretch(1);

    // The playhead moves 30 times a second while playing: its tick only updates the line under
    // it. Of the news of jobs (waveforms, thumbnails, the preview) only a job starting or ending
    // changes the section. Nothing is redrawn while the section is hidden; showing it again
    // brings it up to date.
    model.subscribe({Topic::document, Topic::selection}, this, [this] {
        if (isVisible())
            refresh();
    });
    // The comparison is with the state last drawn, so job news that leaves all four flags alone
    // costs no redraw.
    model.subscribe({Topic::jobs}, this, [this] {
        if (isVisible() && busyState() != shownBusyState)
            refresh();
    });
    model.subscribe({Topic::transport}, this, [this] {
        if (isVisible())
            refreshPlayhead();
    });
    // Called without the visibility check the handlers make, since the section is not on screen
    // yet and the texts left empty above need their first values.
    refresh();
}

// The flags that decide what is enabled, gathered in an array so that two states compare with one
// `!=`. The last one matters by itself: if the subject's tracking ends while the editor stays
// busy, {true, true, false, true} becomes {true, true, false, false}, and the redraw this causes
// disables the section.
std::array<bool, 4> SubtitlesInspector::busyState() const {
    return {model.isBusy(), model.isWorking(), speech.isDiscoveringGigaAM.get(),
            typographyPanel && typographyPanel->showsSubjectProgress()};
}

// News that came while the section was hidden was dropped, not queued, so the state is read afresh
// here.
void SubtitlesInspector::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

// Reads everything anew from the model, so it may be called at any time and repeatedly. The parts
// that do not need a track come first, because the function returns early without one; whatever
// has to be right in that case belongs above that return.
void SubtitlesInspector::refresh() {
    const std::optional<SubtitleTrack>& track = subtitles.selectionSubtitles();
    const bool audioOnly = model.selectionAudioOnly;

    // Recorded on every redraw, whatever news caused it, so that the job handler does not repeat
    // work a document or selection change has already done.
    shownBusyState = busyState();
    // Exactly one of the two is up: the body, or the panel that refreshTypography() makes for the
    // edited cue.
    body->setVisible(!subtitles.editedSubtitleCue());
    refreshTypography();
    // Busy, the section takes no input, but for the way to stop the tracking of the open line's
    // subject.
    body->setEnabled(!model.isBusy());
    // Disabling a Qt widget disables its children too, so the section itself has to stay enabled
    // for the panel's cancel button to work. Busy with the open line's subject, the body is off
    // and the section on; busy with anything else, both are off. This has to follow
    // refreshTypography(), which may replace or drop the panel asked here.
    setEnabled(!model.isBusy() || (typographyPanel && typographyPanel->showsSubjectProgress()));

    // Both are required: a chosen runtime and its models. The models are not asked about until a
    // runtime is set.
    const bool runtimeReady = speech.gigaRuntimeURL->has_value() && modelsReady();
    ready->setVisible(runtimeReady);
    preparation->setVisible(!runtimeReady);

    recognise->setText(track ? QStringLiteral("Распознать заново")
                             : QStringLiteral("Распознать IN–OUT"));
    // An empty optional means recognition can start; otherwise the string is the reason, given
    // both as the tooltip and in the line beside the button.
    const std::optional<QString> blocker = subtitles.subtitleGenerationBlocker();
    recognise->setEnabled(!blocker);
    recognise->setToolTip(blocker.value_or(QString()));
    // While the editor is busy the whole section is disabled; the line tells only what the user
    // can change here.
    recogniseBlocker->setVisible(blocker && !model.isBusy());
    recogniseBlocker->setText(blocker.value_or(QString()));

    trackBlock->setVisible(track.has_value());
    // An audio-only selection has no picture to burn into, so it gets the plain note even when the
    // track's burn-in flag is set.
    bottomNote->setText(track && track->burnIn && !audioOnly ? burnedNote : plainNote);
    // Everything below reads through `track`, and the block it fills has just been hidden.
    if (!track)
        return;
    // Counts the cues within IN–OUT, not those of the whole track: if clipped() returns 12 of 40,
    // the label says 12.
    cueCount->setText(QStringLiteral("Реплик: ") +
                      QString::number(track->clipped(model.inPoint, model.outPoint).size()));
    saveSrt->setEnabled(subtitles.canExportSubtitles());
    // An edit can add or remove the typography of the cue under a playhead that stands still, so
    // the button is redone here and not only on transport news.
    refreshPlayhead();
    {
        // Without the blocker setChecked() could emit toggled, and a mere redraw would call
        // setSubtitleBurnIn() and change the track while it is being read here.
        const QSignalBlocker quiet(burnIn);
        burnIn->setChecked(track->burnIn);
    }
    // For audio only the box is greyed but still shows the stored flag, so the choice is there
    // again when video is selected.
    burnIn->setEnabled(!audioOnly);
    const bool words = track->style.displayMode == SubtitleDisplayMode::word;
    // The list type is spelled out because the pointers have different derived types, from which a
    // bare braced list could not deduce one. Controls that are hidden get the style as well, so
    // they are right once they show.
    for (SubtitleStyleControl* control : std::initializer_list<SubtitleStyleControl*>{
             displayMode, wordTiming, appearance, size, position})
        control->setStyle(track->style);
    wordTiming->setVisible(words);
    // A single cue without recognised words is enough to show the note; a track with no cues does
    // not show it.
    wordTimingNote->setVisible(
        words && std::any_of(track->cues.begin(), track->cues.end(),
                             [](const SubtitleCue& cue) { return !cue.hasRecognizedWords(); }));
    // The warning is for a range that reaches past the track on either side, not for one narrowed
    // inside it. The 0.001 s tolerance absorbs rounding: with the track starting at 5.0, an IN of
    // 4.9995 gives 5.0005 and no warning, while 4.99 gives 4.991 and warns.
    rangeWarning->setVisible(model.inPoint + 0.001 < track->start ||
                             track->end < model.outPoint - 0.001);
    const std::optional<int>& stream = model.selectedAudioStreamIndex.get();
    // No selected stream counts as a mismatch too; testing it first also keeps the empty optional
    // from being dereferenced.
    streamWarning->setVisible(!stream || *stream != track->audioStreamIndex);
}

// Brings the panel in line with the edited cue: none when no cue is open, the same one while the
// cue's id stays, a new one when it changes. The two steps are separate, not either-or, so going
// from one cue to another drops the old panel and builds the next in a single call.
void SubtitlesInspector::refreshTypography() {
    const std::optional<SubtitleCue> edited = subtitles.editedSubtitleCue();
    if (typographyPanel && (!edited || typographyPanel->cueID() != edited->id)) {
        // Deletion is deferred because this refresh may have been set off by one of the panel's
        // own buttons, whose handler is still running. Hiding it at once keeps it from showing
        // beside its successor until the event loop deletes it, and clearing the pointer lets the
        // next step and busyState() see that there is none.
        typographyPanel->hide();
        typographyPanel->deleteLater();
        typographyPanel = nullptr;
    }
    if (edited && !typographyPanel) {
        // A panel of its own for every cue: merge marks never carry over to another.
        typographyPanel =
            new SubtitleTypographyInspector(model, subtitles, foreground, edited->id, this);
        // The cast relies on the constructor giving this widget a QVBoxLayout. The panel goes
        // right after the body because the column ends in a stretch: appended, it would land below
        // that and sink to the bottom.
        auto* column = static_cast<QVBoxLayout*>(layout());
        column->insertWidget(column->indexOf(body) + 1, typographyPanel);
    }
    if (typographyPanel)
        typographyPanel->refresh();
}

// The cheap part of a redraw, run on each transport tick while visible. It also holds without a
// track: no cue is found, and the button keeps its default wording and is disabled.
void SubtitlesInspector::refreshPlayhead() {
    const std::optional<SubtitleTrack>& track = subtitles.selectionSubtitles();
    const std::optional<SubtitleCue> underPlayhead =
        track ? track->cue(model.currentTime) : std::nullopt;
    typography->setText(underPlayhead && underPlayhead->typography
                            ? QStringLiteral("Править оформление реплики")
                            : QStringLiteral("Оформить реплику"));
    // Enabled only over a cue, which matches the click handler: in a gap it would find nothing to
    // open.
    typography->setEnabled(underPlayhead && !model.selectionAudioOnly);
}

} // namespace morvane
