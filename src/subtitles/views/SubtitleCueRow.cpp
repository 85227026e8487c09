/*
 * Lets one subtitle line be edited in place through three text fields, while the typed strings are
 * kept outside the widget. User input reaches `edited`, which writes all three strings through the
 * draft binding; `showDraft` then reads the binding back and brings the fields, buttons and status
 * line into step with it. `apply` hands the same strings to the subtitle editor and remembers a
 * refusal, and `setCue` replaces the draft when the line itself has changed. The `showing` flag
 * separates text set by code from text typed by the user, so the two directions do not feed each
 * other.
 */
#include "subtitles/views/SubtitleCueRow.h"

#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/SymbolIcons.h"
#include "editor/EditorViewModel.h"
#include "subtitles/editing/SubtitleEditing.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

const QString refusedText =
    QStringLiteral("Текст не может быть пустым. Таймкоды должны быть внутри распознанного участка "
                   "и не пересекать соседние реплики.");
const QString changedText = QStringLiteral("Есть неприменённые изменения");

QLabel* monospacedLabel(const QString& text, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(ExportViewStyle::monospacedFont(11));
    label->setStyleSheet(ExportViewStyle::textColor(color));
    return label;
}

// The placeholder also forms the accessible name, so "Начало" becomes "Начало реплики" for a
// screen reader.
QLineEdit* timeField(const QString& placeholder, const QString& name, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder + QStringLiteral(" реплики"));
    field->setFont(ExportViewStyle::monospacedFont(11));
    field->setFixedWidth(120);
    return field;
}

} // namespace

SubtitleCueRow::SubtitleCueRow(EditorViewModel& editor, SubtitleEditing& subtitlesComponent,
                               const SubtitleCue& cue, Draft binding,
                               std::function<void()> onTypography, QWidget* parent)
    : QFrame(parent), model(editor), subtitles(subtitlesComponent), shown(cue),
      draft(std::move(binding)) {
    setObjectName(QStringLiteral("cueRow"));
    setStyleSheet(QStringLiteral("#cueRow { background: %1; border-radius: 9px; }")
                      .arg(EditorTheme::raised().name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto* times = new QHBoxLayout;
    times->setSpacing(8);
    times->addWidget(monospacedLabel(QStringLiteral("IN"), EditorTheme::accent(), this));
    start = timeField(QStringLiteral("Начало"), QStringLiteral("cueStart"), this);
    times->addWidget(start);
    times->addWidget(monospacedLabel(QStringLiteral("OUT"), ExportViewStyle::warning(), this));
    end = timeField(QStringLiteral("Конец"), QStringLiteral("cueEnd"), this);
    times->addWidget(end);
    times->addStretch(1);
    typography = new QPushButton(this);
    typography->setObjectName(QStringLiteral("subtitleTypography.cue"));
    // Push buttons inside a dialog are auto-default unless told otherwise, and Return in a time
    // field would then click one of them.
    typography->setAutoDefault(false);
    connect(typography, &QPushButton::clicked, this, std::move(onTypography));
    times->addWidget(typography);
    applyAction = new QPushButton(QStringLiteral("Применить"), this);
    applyAction->setObjectName(QStringLiteral("applyCue"));
    applyAction->setAutoDefault(false);
    connect(applyAction, &QPushButton::clicked, this, &SubtitleCueRow::apply);
    times->addWidget(applyAction);
    remove = new QPushButton(this);
    remove->setObjectName(QStringLiteral("removeCue"));
    remove->setAutoDefault(false);
    remove->setFlat(true);
    remove->setToolTip(QStringLiteral("Удалить реплику"));
    remove->setAccessibleName(QStringLiteral("Удалить реплику"));
    SymbolIcons::setButtonIcon(*remove, QStringLiteral("trash"), QSizeF(13, 13),
                               EditorTheme::secondary());
    // The id is read from `shown` at click time, so the button acts on the line that `setCue` last
    // gave the row.
    connect(remove, &QPushButton::clicked, this, [this] { subtitles.removeSubtitleCue(shown.id); });
    times->addWidget(remove);
    column->addLayout(times);

    text = new QPlainTextEdit(this);
    text->setObjectName(QStringLiteral("cueText"));
    text->setPlaceholderText(QStringLiteral("Текст реплики"));
    text->setAccessibleName(QStringLiteral("Текст реплики"));
    text->setFrameShape(QFrame::NoFrame);
    text->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    text->setFont(ExportViewStyle::font(14));
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setTabChangesFocus(true);
    text->installEventFilter(this);
    // The layout reports a new size after re-wrapping at another width as well as after typing, so
    // the height follows both.
    connect(text->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
            this, &SubtitleCueRow::fitText);
    column->addWidget(text);

    statusLine = new QLabel(this);
    statusLine->setObjectName(QStringLiteral("cueStatus"));
    statusLine->setWordWrap(true);
    statusLine->setFont(ExportViewStyle::font(10));
    column->addWidget(statusLine);

    // `textEdited` fires only for user input. The text box below has just `textChanged`, which
    // also fires for `setPlainText`, and `showing` makes up for that difference.
    for (QLineEdit* field : {start, end})
        connect(field, &QLineEdit::textEdited, this, &SubtitleCueRow::edited);
    connect(text, &QPlainTextEdit::textChanged, this, &SubtitleCueRow::edited);
    showDraft();
    fitText();
}

// The sheet calls this for rows it already has on each refresh, so an equal line must leave the
// draft and a refusal alone; otherwise an unrelated change would wipe what is being typed.
// `showDraft` runs in both cases because the typography button also depends on the model.
void SubtitleCueRow::setCue(const SubtitleCue& cue) {
    if (cue != shown) {
        shown = cue;
        draft.write(SubtitleCueDraft::fresh(cue));
        invalid = false;
    }
    showDraft();
}

bool SubtitleCueRow::changed() const {
    return current().differs(shown);
}

// Without a stored draft the line's own fresh draft stands in, so callers need no separate case
// for an untouched row.
SubtitleCueDraft SubtitleCueRow::current() const {
    return draft.stored().value_or(SubtitleCueDraft::fresh(shown));
}

// Works on a copy of the draft, because storing the line may lead back into `setCue`, which
// overwrites the stored one. A refusal only sets `invalid`; the typed strings stay for correction.
void SubtitleCueRow::apply() {
    const SubtitleCueDraft typed = current();
    invalid = !subtitles.updateSubtitleCue(shown.id, typed.text, typed.start, typed.end);
    showDraft();
}

bool SubtitleCueRow::eventFilter(QObject* watched, QEvent* event) {
    // Return applies the row; Shift+Return or Alt+Return starts a new line of the text.
    if (watched == text && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keypad Enter carries a keypad modifier that the mask below does not test, so it applies
        // the row just as Return does. Returning true for either key keeps the text box from
        // adding a line break of its own.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & (Qt::ShiftModifier | Qt::AltModifier))
                text->insertPlainText(QStringLiteral("\n"));
            else
                apply();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void SubtitleCueRow::showDraft() {
    const SubtitleCueDraft typed = current();
    // `setPlainText` emits `textChanged`, which calls `edited`. Without the flag, merely showing a
    // row would store a draft for it and enter this method again from inside itself.
    showing = true;
    if (start->text() != typed.start)
        start->setText(typed.start);
    if (end->text() != typed.end)
        end->setText(typed.end);
    if (text->toPlainText() != typed.text)
        text->setPlainText(typed.text);
    showing = false;

    const bool isChanged = typed.differs(shown);
    applyAction->setEnabled(isChanged);
    typography->setText(shown.typography ? QStringLiteral("Править оформление")
                                         : QStringLiteral("Оформить реплику"));
    typography->setEnabled(!model.selectionAudioOnly);
    // A refusal outranks the note about unapplied changes. Typing does not clear `invalid`, so the
    // orange message stays until an apply is accepted or a different line arrives. In neither
    // state the label keeps its old text but is hidden.
    if (invalid) {
        statusLine->setText(refusedText);
        statusLine->setStyleSheet(ExportViewStyle::textColor(ExportViewStyle::warning()));
    } else if (isChanged) {
        statusLine->setText(changedText);
        statusLine->setStyleSheet(ExportViewStyle::textColor(EditorTheme::secondary()));
    }
    statusLine->setVisible(invalid || isChanged);
}

void SubtitleCueRow::edited() {
    if (showing)
        return;
    draft.write({text->toPlainText(), start->text(), end->text()});
    showDraft();
}

// The layout of a plain text document gives its height in lines, not pixels, so it is converted
// here. With a line spacing of 17, no frame and a margin of 4, three lines give 3 * 17 + 8 = 59
// pixels; nine lines are clamped to six and give 110. An empty text still gets one line.
void SubtitleCueRow::fitText() {
    // The text grows from one to six lines, then scrolls.
    const double lines =
        std::clamp(text->document()->documentLayout()->documentSize().height(), 1.0, 6.0);
    const int lineHeight = QFontMetrics(text->document()->defaultFont()).lineSpacing();
    const int frame = 2 * (text->frameWidth() + int(std::ceil(text->document()->documentMargin())));
    text->setFixedHeight(int(std::ceil(lines)) * lineHeight + frame);
}

} // namespace morvane
