/*
 * Runs the dialog that cuts video by selecting words and pauses in its transcript. The word view
 * reports a selection to updateSelection(), which tries the document's cut rules and stores
 * counts, length and refusal in `current`, the state shared with the footer. Cuts go to
 * TranscriptEditing as commands. Model notifications and local actions end in refresh(), which
 * fetches the document, drops a selection made on a different one and updates the columns, the
 * footer and the waveform. The destructor returns the borrowed preview before deleting the
 * children.
 */
#include "transcript/views/TranscriptMontageView.h"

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
#include "transcript/views/TranscriptMontageFooter.h"
#include "transcript/views/TranscriptMontagePanel.h"
#include "transcript/views/TranscriptMontageStyle.h"
#include "transcript/views/TranscriptWordTextView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

using TranscriptMontageStyle::text;

// Given as the reason when the automatic cut is refused but hand-marking would work. Because it
// counts as a reason, canDelete() is false then, and deleteSelection() opens the hand-marking
// editor instead.
const QString manualOnly =
    QStringLiteral("Автоматические границы пересекаются или требуют проверки. Разметьте "
                   "выбранный участок вручную по видео и звуку.");

constexpr int previewWidth = 280;
constexpr int previewMaximumHeight = 275;

// The button has no visible text, so the tip also becomes its accessible name. The undo and redo
// buttons replace that name with one that leaves out the shortcut.
QPushButton* symbolButton(const QString& symbol, const QString& tip, const QString& name,
                          double size, QWidget* parent) {
    QPushButton* button = TranscriptMontageStyle::button(QString(), name, parent);
    button->setFlat(true);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    SymbolIcons::setButtonIcon(*button, symbol, QSizeF(size, size), EditorTheme::primary());
    return button;
}

// Changes one role in a copy of the widget's palette, so its other colours stay. A plain QWidget
// does not paint its background unless automatic filling is on.
void fill(QWidget& widget, const QColor& color) {
    widget.setAutoFillBackground(true);
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, color);
    widget.setPalette(palette);
}

// The message of a refusal of the cut rules.
template <class Rule> std::optional<QString> refusal(Rule&& rule) {
    // The cut rules report a refusal by throwing, and an empty result here means the rule
    // accepted. What the rule returns is dropped, so callers that need it assign it inside the
    // lambda. Only DescribedError becomes a message; other exceptions pass through.
    try {
        rule();
        return std::nullopt;
    } catch (const DescribedError& error) {
        return error.errorDescription();
    }
}

} // namespace

// The footer is made after the two columns because its constructor already asks this window
// questions. Subscribing and the first refresh come last, since refresh() touches widgets of each
// part, the footer included.
TranscriptMontageView::TranscriptMontageView(EditorViewModel& editor,
                                             TranscriptEditing& transcriptComponent,
                                             QWidget* parent)
    : QDialog(parent), model(editor), transcriptEditing(transcriptComponent) {
    setObjectName(QStringLiteral("transcriptEditor"));
    setWindowTitle(QStringLiteral("Монтаж по тексту"));
    setFixedSize(1000, 700);
    fill(*this, EditorTheme::surface());
    // Read again after fill(), so the window colour set there is kept and only the highlight is
    // added.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Highlight, EditorTheme::accent());
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(new EditorDivider(this));
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    auto* previewScroll = new QScrollArea(this);
    previewScroll->setObjectName(QStringLiteral("previewColumn"));
    previewScroll->setFixedWidth(320);
    previewScroll->setFrameShape(QFrame::NoFrame);
    // Lets the column follow the width of the scroll area and scroll only vertically when its
    // texts need more height than the fixed window leaves.
    previewScroll->setWidgetResizable(true);
    previewScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    previewScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    previewScroll->viewport()->setAutoFillBackground(false);
    previewScroll->setWidget(makePreviewColumn());
    row->addWidget(previewScroll);
    row->addWidget(new EditorDivider(this, Qt::Vertical));
    row->addWidget(makeTranscriptColumn(), 1);
    column->addLayout(row, 1);
    column->addWidget(new EditorDivider(this));
    bottom = new TranscriptMontageFooter(model, transcript(), *this, current, this);
    column->addWidget(bottom);

    model.subscribe({Topic::document, Topic::selection, Topic::jobs, Topic::transport}, this,
                    [this] { refresh(); });
    refresh();
}

// The order matters: the preview's observer calls into the footer, and the strip draws this
// window's waveform, so playback is detached and the waveform emptied before any widget is
// deleted.
TranscriptMontageView::~TranscriptMontageView() {
    stopManualPreview();
    waveform.clear();
    // The borrowed widget sits inside the preview box and would be deleted with the children
    // below. It gets its old minimum size back and is handed over first; the callback has to take
    // it out of the box.
    if (borrowed && returnPreview) {
        borrowed->setMinimumSize(borrowedMinimum);
        returnPreview(borrowed);
    }
    // The children call back into the window and draw its waveform: they go while both live.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

QWidget* TranscriptMontageView::makeHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(22, 18, 22, 18);
    row->setSpacing(16);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(5);
    QWidget* title = ExportViewStyle::symbolLabel(QStringLiteral("text.badge.minus"),
                                                  QStringLiteral("Монтаж по тексту"), 17,
                                                  EditorTheme::primary(), QFont::Bold, header);
    // As in the footer, the label inside the symbol widget is found by its object name `text`.
    title->findChild<QLabel*>(QStringLiteral("text"))->setWordWrap(false);
    titles->addWidget(title);
    QLabel* subtitle =
        text(QStringLiteral("Выделите ненужные слова или паузы — вместе с ними вырежется видео."),
             12, EditorTheme::secondary(), header);
    subtitle->setWordWrap(false);
    titles->addWidget(subtitle);
    row->addLayout(titles);
    row->addStretch(1);
    // Ctrl+Z and Ctrl+Shift+Z reach undo and redo through the text.
    undo = symbolButton(QStringLiteral("arrow.uturn.backward"),
                        QStringLiteral("Отменить монтаж · Ctrl+Z"), QStringLiteral("undo"), 15,
                        header);
    undo->setAccessibleName(QStringLiteral("Отменить монтаж по тексту"));
    // The result is not handled here. If undo changes the document, the next refresh notices the
    // difference and empties the selection.
    connect(undo, &QPushButton::clicked, this, [this] { model.undo(); });
    row->addWidget(undo);
    redo = symbolButton(QStringLiteral("arrow.uturn.forward"),
                        QStringLiteral("Повторить монтаж · Ctrl+Shift+Z"), QStringLiteral("redo"),
                        15, header);
    redo->setAccessibleName(QStringLiteral("Повторить монтаж по тексту"));
    connect(redo, &QPushButton::clicked, this, [this] { model.redo(); });
    row->addWidget(redo);
    done = TranscriptMontageStyle::button(QStringLiteral("Готово"), QStringLiteral("done"), header);
    AccentButtonStyle::apply(*done);
    // Leads to the overridden reject(), which Escape also reaches, so both ways of closing obey
    // the same check and tell the editor.
    connect(done, &QPushButton::clicked, this, &TranscriptMontageView::reject);
    row->addWidget(done);
    return header;
}

QWidget* TranscriptMontageView::makePreviewColumn() {
    auto* area = new QWidget(this);
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(15);

    // Starts as an empty black box with a layout. borrowPreview() puts the picture in, and
    // refreshPreviewColumn() sizes the box to the video's aspect.
    previewBox = new QWidget(area);
    previewBox->setObjectName(QStringLiteral("preview"));
    fill(*previewBox, Qt::black);
    auto* previewLayout = new QVBoxLayout(previewBox);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(previewBox, 0, Qt::AlignHCenter);

    transport = new QWidget(area);
    auto* buttons = new QHBoxLayout(transport);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(12);
    back = symbolButton(QStringLiteral("gobackward"), QStringLiteral("Назад на две секунды"),
                        QStringLiteral("back"), 13, transport);
    // The preview of a marked range ends before the jump. Otherwise its observer would remain and
    // stop later playback at the end of that range.
    connect(back, &QPushButton::clicked, this, [this] {
        stopManualPreview();
        model.playback().seekBy(-2);
    });
    play = TranscriptMontageStyle::button(QString(), QStringLiteral("play"), transport);
    play->setFixedSize(38, 28);
    AccentButtonStyle::apply(*play);
    // Uses the window's togglePlayback(), the same as the space key in the text, so a range
    // preview is dropped in both cases.
    connect(play, &QPushButton::clicked, this, &TranscriptMontageView::togglePlayback);
    forward = symbolButton(QStringLiteral("goforward"), QStringLiteral("Вперёд на две секунды"),
                           QStringLiteral("forward"), 13, transport);
    connect(forward, &QPushButton::clicked, this, [this] {
        stopManualPreview();
        model.playback().seekBy(2);
    });
    playhead = text(QString(), 11, EditorTheme::primary(), transport);
    playhead->setObjectName(QStringLiteral("playhead"));
    // Digits of equal width keep the running time from jittering during playback.
    playhead->setFont(ExportViewStyle::monospacedFont(11));
    playhead->setWordWrap(false);
    buttons->addWidget(back);
    buttons->addWidget(play);
    buttons->addWidget(forward);
    buttons->addStretch(1);
    buttons->addSpacing(2);
    buttons->addWidget(playhead);
    column->addWidget(transport);

    column->addWidget(text(QStringLiteral("Нажмите на слово или паузу, чтобы перейти к этому "
                                          "месту. Для выбора фразы протяните мышью по тексту. "
                                          "Удалить — Backspace, воспроизведение — пробел."),
                           12, EditorTheme::secondary(), area));
    column->addWidget(new EditorDivider(area));

    auto* rangeBlock = new QVBoxLayout;
    rangeBlock->setSpacing(5);
    rangeBlock->addWidget(
        text(QStringLiteral("Диапазон монтажа"), 11, EditorTheme::secondary(), area));
    range = text(QString(), 11, EditorTheme::primary(), area);
    range->setObjectName(QStringLiteral("range"));
    range->setFont(ExportViewStyle::monospacedFont(11));
    rangeBlock->addWidget(range);
    rangeDuration = text(QString(), 11, EditorTheme::secondary(), area);
    rangeBlock->addWidget(rangeDuration);
    column->addLayout(rangeBlock);

    column->addWidget(text(QStringLiteral("Оставшиеся части сомкнутся; эффекты переместятся "
                                          "вместе с ними. Исходный файл не изменяется. Одно "
                                          "удаление — одна отмена."),
                           11, EditorTheme::secondary(), area));
    column->addWidget(text(QStringLiteral("Паузы от 0,5 с отмечены плашками. Выберите паузу, "
                                          "чтобы удалить её или оставить нужную длительность."),
                           11, EditorTheme::secondary(), area));
    column->addStretch(1);
    // Enabled only when the editor allows a new recognition; refreshPreviewColumn() asks for that
    // on each pass.
    regenerate = TranscriptMontageStyle::button(QStringLiteral("Распознать заново"),
                                                QStringLiteral("regenerate"), area);
    regenerate->setToolTip(QStringLiteral(
        "Заново распознать выбранный IN–OUT моделью распознавания речи. Текущая расшифровка "
        "заменится только после успешного анализа."));
    connect(regenerate, &QPushButton::clicked, this,
            [this] { transcript().regenerateTranscriptForMontage(); });
    column->addWidget(regenerate, 0, Qt::AlignLeft);
    return area;
}

// The area is a TranscriptMontagePanel, so the wrapping texts inside it do not make the layout
// measure the column's height by its width.
QWidget* TranscriptMontageView::makeTranscriptColumn() {
    auto* area = new TranscriptMontagePanel(this);
    fill(*area, EditorTheme::withOpacity(EditorTheme::background(), 0.5));
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 13, 20, 13);
    header->addWidget(ExportViewStyle::symbolLabel(QStringLiteral("waveform"),
                                                   QStringLiteral("Расшифровка"), 12,
                                                   EditorTheme::primary(), QFont::DemiBold, area));
    header->addStretch(1);
    counts = text(QString(), 11, EditorTheme::secondary(), area);
    counts->setObjectName(QStringLiteral("counts"));
    counts->setWordWrap(false);
    header->addWidget(counts);
    column->addLayout(header);
    column->addWidget(new EditorDivider(area));

    // The order of the pages is relied on: refreshTranscriptColumn() selects index 0 for the text
    // and index 1 for the empty state.
    body = new QStackedWidget(area);
    auto* textPage = new QWidget(body);
    auto* textColumn = new QVBoxLayout(textPage);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(0);
    // The text view changes nothing by itself; each gesture calls an operation of this window.
    // Deleting from the keyboard and from the footer's button therefore follow the same rules. The
    // beep callback is left empty.
    words = new TranscriptWordTextView(
        TranscriptNativeTextView::Callbacks{
            .onSelection = [this](const Selection& ids) { updateSelection(ids); },
            .onSeek = [this](double time) { seek(time); },
            .onDelete = [this] { deleteSelection(); },
            .onUndo = [this] { model.undo(); },
            .onRedo = [this] { model.redo(); },
            .onTogglePlayback = [this] { togglePlayback(); },
            .onBeep = {},
        },
        textPage);
    textColumn->addWidget(words, 1);
    // Holds the reason why the selection or the transcript cannot be cut. It lies under the words
    // on the same page, so it disappears together with them in the empty state.
    noticeBox = ExportViewStyle::symbolLabel(QStringLiteral("info.circle"), QString(), 11,
                                             ExportViewStyle::warning(), QFont::Normal, textPage);
    noticeBox->setObjectName(QStringLiteral("textNotice"));
    noticeBox->layout()->setContentsMargins(14, 14, 14, 14);
    fill(*noticeBox, EditorTheme::withOpacity(ExportViewStyle::warning(), 0.06));
    noticeText = noticeBox->findChild<QLabel*>(QStringLiteral("text"));
    textColumn->addWidget(noticeBox);
    body->addWidget(textPage);

    auto* empty = new QWidget(body);
    empty->setObjectName(QStringLiteral("emptyState"));
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setSpacing(12);
    emptyColumn->addStretch(1);
    auto* symbol = new QLabel(empty);
    symbol->setPixmap(SymbolIcons::pixmap(QStringLiteral("text.bubble"), QSizeF(28, 28),
                                          EditorTheme::secondary(), 2));
    symbol->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(symbol);
    QLabel* emptyTitle =
        text(QStringLiteral("Нет слов для монтажа"), 14, EditorTheme::primary(), empty, true);
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyTitle);
    QLabel* emptyText = text(QStringLiteral("Распознайте речь в выбранном диапазоне. Если в нём "
                                            "нет речи, выберите другой участок."),
                             12, EditorTheme::secondary(), empty);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setMaximumWidth(360);
    emptyColumn->addWidget(emptyText, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    body->addWidget(empty);
    // The open hand-marking editor takes its room from the text, which then scrolls.
    body->setMinimumHeight(110);
    column->addWidget(body, 1);

    progressRow = new QWidget(area);
    progressRow->setObjectName(QStringLiteral("progress"));
    auto* progress = new QHBoxLayout(progressRow);
    progress->setContentsMargins(12, 12, 12, 12);
    progress->setSpacing(10);
    progress->addStretch(1);
    auto* spinner = new QProgressBar(progressRow);
    // A range from 0 to 0 turns QProgressBar into a busy indicator, as no percentage is known
    // here; the text beside it carries the progress message.
    spinner->setRange(0, 0);
    spinner->setFixedWidth(60);
    spinner->setTextVisible(false);
    progress->addWidget(spinner);
    progressText = text(QString(), 11, EditorTheme::secondary(), progressRow);
    progressText->setWordWrap(false);
    progress->addWidget(progressText);
    progress->addStretch(1);
    column->addWidget(progressRow);
    return area;
}

void TranscriptMontageView::borrowPreview(QWidget* preview,
                                          std::function<void(QWidget*)> giveBack) {
    // Kept with its callback until the destructor returns the widget. A null preview is accepted
    // and leaves the box black.
    borrowed = preview;
    returnPreview = std::move(giveBack);
    if (preview) {
        // The main window's preview asks for more room than the column has.
        borrowedMinimum = preview->minimumSize();
        preview->setMinimumSize(0, 0);
        // Adding the widget to the layout makes the preview box its parent, which is why it must
        // be handed back before the children are deleted.
        previewBox->layout()->addWidget(preview);
    }
    refresh();
}

// While the transcript is being processed the window cannot be closed. The Done button is disabled
// then too, but Escape would still arrive here.
void TranscriptMontageView::reject() {
    if (isProcessingTranscript())
        return;
    // The editor is told before the dialog closes, so its own record of the open window ends with
    // it.
    transcript().closeTranscriptEditor();
    QDialog::reject();
}

// ---------------------------------------------------------------------------------------------
// Derived values

const TranscriptMontageDocument* TranscriptMontageView::document() const {
    // The pointer is borrowed and can be null. It refers to the editor's current document, so the
    // code that cuts takes a copy before it runs a command.
    return transcript().transcriptDocument();
}

bool TranscriptMontageView::isProcessingTranscript() const {
    return transcript().isProcessingTranscript();
}

// The first matching reason wins. An issue of the whole document comes before anything about the
// selection, and a selection without an error needs no reason. After that comes the advice to mark
// by hand, then why even that is refused, and last the automatic rule's own message.
std::optional<QString> TranscriptMontageView::unavailableReason() const {
    const Document* shown = document();
    if (shown && shown->issue)
        return shown->issue;
    if (!current.selectionError)
        return std::nullopt;
    if (canMarkManualBoundaries())
        return manualOnly;
    // Asked only for selections with at least one word. A refused selection of pauses alone falls
    // through to the message of the automatic cut.
    if (current.selectedWordCount > 0 && transcript().canEditTranscript() && shown) {
        if (std::optional<QString> refused =
                refusal([&] { shown->manualBoundarySuggestion(current.selected); }))
            return refused;
    }
    return current.selectionError;
}

// Runs the suggestion rule only to see whether it throws and drops the interval. The tests run
// from left to right, so the rule is not reached without a document.
bool TranscriptMontageView::canMarkManualBoundaries() const {
    const Document* shown = document();
    return shown && transcript().canEditTranscript() && !isProcessingTranscript() &&
           !refusal([&] { shown->manualBoundarySuggestion(current.selected); });
}

// Any reason blocks the automatic cut, including the advice to mark by hand. A false result can
// therefore still mean that hand-marking is possible.
bool TranscriptMontageView::canDelete() const {
    return !current.selected.empty() && !unavailableReason() && transcript().canEditTranscript() &&
           !isProcessingTranscript();
}

// Derives the range from the two draft texts each time and stores nothing, so it cannot lag behind
// what is typed or dragged.
std::optional<BaseTimelineRange> TranscriptMontageView::manualRange() const {
    const Document* shown = document();
    if (!shown)
        return std::nullopt;
    const std::optional<double> start = TimecodeFormatter::seconds(current.manualStartDraft);
    const std::optional<double> end = TimecodeFormatter::seconds(current.manualEndDraft);
    if (!start || !end)
        return std::nullopt;
    // Filled only when the rule does not throw. The bounds returned are those the document gave
    // back, which need not be the typed ones.
    BaseTimelineRange validated;
    if (refusal([&] { validated = shown->validatedManualRange(current.selected, {*start, *end}); }))
        return std::nullopt;
    // The range must lie within the part the strip shows. With a window from 10 s to 20 s, a range
    // from 9.5 s to 12 s gives none. Without a focus there is no such limit.
    if (current.manualFocus && (validated.start < current.manualFocus->window.start ||
                                validated.end > current.manualFocus->window.end))
        return std::nullopt;
    return validated;
}

// ---------------------------------------------------------------------------------------------
// Operations

void TranscriptMontageView::updateSelection(const Selection& ids) {
    // Only a real change closes the hand-marking editor. The same selection reported again keeps
    // the editor open with its drafts, while the figures below are worked out anew.
    if (ids != current.selected) {
        stopManualPreview();
        closeManualBoundaries();
    }
    current.selected = ids;
    current.selectedDuration = 0;
    current.selectionError.reset();
    current.selectedWordCount = 0;
    current.selectedPauseCount = 0;
    // Collected in document order. Ids that the current document does not hold are left out here,
    // and so out of the counts.
    std::vector<Token> taken;
    const Document* shown = document();
    if (shown)
        for (const Token& token : shown->tokens)
            if (ids.contains(token.id))
                taken.push_back(token);
    // The conditional expression chooses the counter itself, which is then raised; a token that is
    // not a word counts as a pause.
    for (const Token& token : taken)
        ++(token.kind() == Token::Kind::word ? current.selectedWordCount
                                             : current.selectedPauseCount);
    std::optional<Token> pause;
    // The pause row edits one length, so two pauses, or a pause together with a word, leave it
    // without a pause.
    if (taken.size() == 1 && taken.front().kind() == Token::Kind::pause)
        pause = taken.front();
    const auto idOf = [](const std::optional<Token>& token) {
        return token ? std::optional<Token::ID>(token->id) : std::nullopt;
    };
    // The draft is set anew only when another pause is selected or the pause goes away, so a
    // repeated report does not overwrite a typed length. It starts at 0.25 s or the whole pause if
    // that is shorter: a 1.2 s pause offers 0.25 and a 0.2 s pause offers 0.2.
    if (idOf(pause) != idOf(current.selectedPause))
        current.pauseDurationDraft =
            TranscriptPauseDuration::format(std::min(pause ? pause->duration() : 0.25, 0.25));
    current.selectedPause = pause;
    if (!ids.empty() && shown) {
        std::vector<BaseTimelineRange> ranges;
        // One trial of the cut rule gives both answers: the message if it refuses, or the ranges
        // it would remove.
        current.selectionError = refusal([&] { ranges = shown->removalRanges(ids); });
        // Adds up the ranges to be removed, not the lengths of the tokens, so the figure tells
        // what the cut takes out. Ranges from 2 s to 3 s and from 5 s to 5.5 s give 1.5 s.
        if (!current.selectionError)
            for (const BaseTimelineRange& each : ranges)
                current.selectedDuration += each.end - each.start;
    }
    refresh();
}

void TranscriptMontageView::deleteSelection() {
    // While the range is being marked by hand the delete key must not start another cut or reset
    // the drafts.
    if (current.showsManualBoundaries)
        return;
    // This test comes before the plain one below, which would otherwise end the call without
    // offering the hand-marking editor.
    if (!canDelete() && canMarkManualBoundaries()) {
        bottom->beginManualBoundaries();
        return;
    }
    const Document* shown = document();
    if (!canDelete() || !shown)
        return;
    // The command may replace the cached document: cut with a copy of it.
    const Document cut = *shown;
    if (transcript().deleteTranscriptWords(current.selected, cut))
        clearSelection();
    // Also reached when the command failed, so that a notice it left becomes visible in the
    // footer.
    refresh();
}

// For use after a successful cut and other calls from outside refresh(); it empties the selection
// and shows the result.
void TranscriptMontageView::clearSelection() {
    forgetSelection();
    refresh();
}

// Does not refresh, because refresh() itself calls it when the document has changed and the two
// would call each other. The pause draft may stay: with no pause recorded, the next selected pause
// sets it anew.
void TranscriptMontageView::forgetSelection() {
    stopManualPreview();
    closeManualBoundaries();
    current.selected.clear();
    current.selectedDuration = 0;
    current.selectionError.reset();
    current.selectedWordCount = 0;
    current.selectedPauseCount = 0;
    current.selectedPause.reset();
}

// Does not repaint either, so a refresh has to follow. In that refresh prepareWaveform() finds no
// context and forgets the old key; without this, opening the same part again would match the key
// and leave the strip without its waveform.
void TranscriptMontageView::closeManualBoundaries() {
    if (!current.showsManualBoundaries)
        return;
    current.showsManualBoundaries = false;
    waveform.clear();
    current.manualFocus.reset();
    current.manualWaveformContext.reset();
}

// Does nothing when no preview runs, so it can be called before any seek, edit or cut. The
// observer goes first, so it cannot fire during the scrub.
void TranscriptMontageView::stopManualPreview() {
    if (current.manualPlaybackObserver) {
        model.player().removeBoundaryObserver(*current.manualPlaybackObserver);
        current.manualPlaybackObserver.reset();
    }
    if (current.isPreviewingManualRange) {
        // Cleared before the scrub, so a refresh caused by it already sees the preview as ended.
        // Scrubbing to the current time ends playback where it stands.
        current.isPreviewingManualRange = false;
        model.playback().scrub(model.currentTime);
    }
}

void TranscriptMontageView::togglePlayback() {
    // Drops the preview's observer here instead of calling stopManualPreview(). The scrub in that
    // function ends playback, and the toggle below would then start it again when the user meant
    // to pause.
    if (current.manualPlaybackObserver) {
        model.player().removeBoundaryObserver(*current.manualPlaybackObserver);
        current.manualPlaybackObserver.reset();
    }
    current.isPreviewingManualRange = false;
    transcript().transcriptTogglePlayback();
    refresh();
}

void TranscriptMontageView::seek(double time) {
    // A seek leaves the marked range, so the observer waiting for its end has to go before the
    // playhead moves.
    stopManualPreview();
    model.playback().scrub(time);
}

// ---------------------------------------------------------------------------------------------
// Refreshing

void TranscriptMontageView::refresh() {
    // Fetches the document through the call that brings it up to date. It comes first, because the
    // checks further down read it through document().
    const Document* shown = transcript().ensureTranscriptDocument();
    // Compares contents with the window's own copy, as the same pointer could hold new data and a
    // new pointer equal data. Having no document before and none now counts as unchanged.
    const bool same = shown ? shownDocument && *shownDocument == *shown : !shownDocument;
    if (!same) {
        shownDocument = shown ? std::optional<Document>(*shown) : std::nullopt;
        // A new document (after a cut, an undo or a new range) empties the selection.
        if (displayed)
            forgetSelection();
    }
    // The first pass, made by the constructor, only records the document; there is no selection to
    // forget yet.
    displayed = true;
    const bool processing = isProcessingTranscript();
    undo->setEnabled(model.canUndo && !processing);
    redo->setEnabled(model.canRedo && !processing);
    done->setEnabled(!processing);
    refreshPreviewColumn();
    refreshTranscriptColumn(shown);
    // Runs after the selection has been settled above, so the footer does not show figures of the
    // previous document.
    bottom->refresh();
    // Last, because a changed document may have closed the hand-marking editor in this same pass
    // and removed the context.
    prepareWaveform();
}

void TranscriptMontageView::refreshPreviewColumn() {
    // Used until the media information is known. The lower limit of 1 on both sides keeps a zero
    // size from dividing by zero.
    double aspect = 16.0 / 9.0;
    if (const std::optional<MediaInfo>& info = model.mediaInfo.get())
        aspect = double(std::max(info->width, 1)) / double(std::max(info->height, 1));
    // The width decides unless the picture becomes too tall. A 640 by 480 video gets 280 by 210.
    // For 1080 by 1920 the height would be about 498, so it is held at 275 and the width shrinks
    // to 155.
    const double height = std::min(previewWidth / aspect, double(previewMaximumHeight));
    const QSize size(int(std::lround(height * aspect)), int(std::lround(height)));
    // Refreshes also come from the transport, so the size is set only when it differs, which
    // spares the column a new layout.
    if (previewBox->size() != size)
        previewBox->setFixedSize(size);

    const PlaybackEditing& playback = model.playback();
    // Disabling the container blocks all three buttons at once when the preview has failed or the
    // transcript is being processed.
    transport->setEnabled(!isProcessingTranscript() && !playback.previewFailed);
    const bool playing = playback.isPlaying;
    SymbolIcons::setButtonIcon(*play,
                               playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
                               QSizeF(13, 13), EditorTheme::background());
    play->setAccessibleName(playing ? QStringLiteral("Пауза расшифровки")
                                    : QStringLiteral("Воспроизвести расшифровку"));
    playhead->setText(TimecodeFormatter::string(model.currentTime, true));
    range->setText(TimecodeFormatter::string(model.inPoint, true) + QStringLiteral(" — ") +
                   TimecodeFormatter::string(model.outPoint, true));
    rangeDuration->setText(QStringLiteral("Длительность: ") +
                           TimecodeFormatter::string(model.duration(), true));
    regenerate->setEnabled(transcript().canRegenerateTranscript());
}

void TranscriptMontageView::refreshTranscriptColumn(const Document* shown) {
    // Counts the whole document; the counts of the selection are kept in the state and shown by
    // the footer.
    std::int64_t wordCount = 0;
    std::int64_t pauseCount = 0;
    if (shown)
        for (const Token& token : shown->tokens)
            ++(token.kind() == Token::Kind::word ? wordCount : pauseCount);
    counts->setText(QStringLiteral("Слова: %1 · паузы: %2").arg(wordCount).arg(pauseCount));

    // A missing document and one without tokens look the same to the user: both show the empty
    // page. The word view is then not configured and keeps its earlier content out of sight.
    const bool hasText = shown && !shown->tokens.empty();
    body->setCurrentIndex(hasText ? 0 : 1);
    if (hasText) {
        const bool processing = isProcessingTranscript();
        // Passes the selection back to the view, so that one emptied by refresh() disappears from
        // the text as well. During processing the last argument is false.
        words->configure(*shown, current.selected, model.currentTime, model.playback().isPlaying,
                         !processing);
        const std::optional<QString> shownNotice = notice(shown);
        noticeBox->setVisible(shownNotice.has_value());
        if (shownNotice && noticeText->text() != *shownNotice)
            noticeText->setText(*shownNotice);
    }
    progressRow->setVisible(isProcessingTranscript());
    progressText->setText(model.operationText);
}

// A reason that concerns the selection or the document comes first. Otherwise, if not one token
// can be edited, the first token's reason speaks for them all; a single editable token is enough
// to show nothing.
std::optional<QString> TranscriptMontageView::notice(const Document* shown) const {
    if (std::optional<QString> reason = unavailableReason())
        return reason;
    if (shown && !shown->tokens.empty() &&
        std::none_of(shown->tokens.begin(), shown->tokens.end(),
                     [](const Token& token) { return token.isEditable; }))
        return shown->tokens.front().unavailableReason;
    return std::nullopt;
}

// Called on each refresh, so the context's cache key decides whether there is anything new to do.
// No context gives an empty key, which also clears the memory of the last one.
void TranscriptMontageView::prepareWaveform() {
    const std::optional<TranscriptWaveformContext>& context = current.manualWaveformContext;
    const QString key = context ? context->cacheKey() : QString();
    if (key == preparedWaveformKey)
        return;
    // Stored before the work starts, so the refreshes that follow do not ask for the same waveform
    // again. This holds too when ffmpeg is absent and no analysis is started.
    preparedWaveformKey = key;
    const MediaTools& tools = model.tools;
    if (context && tools.ffmpeg)
        waveform.prepare(*context, tools);
}

} // namespace morvane
