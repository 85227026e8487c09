/*
 * Shows a transcript montage document as read-only text, with pauses drawn as rounded chips, and
 * turns selection, clicks and keys into callbacks. `apply` is the way in: it rebuilds the text
 * when the document differs, drops a selection its caller no longer holds, then marks the token at
 * the playhead. User input goes the other way: the Qt handlers change the text cursor, whose range
 * is mapped to token ids for `onSelection`, and a finished click also calls `onSeek`. Both
 * directions share the text cursor, so the `applying` flag keeps changes made by `apply` from
 * being reported back as the user's.
 */
#include "transcript/views/TranscriptNativeTextView.h"

#include "controls/EditorTheme.h"
#include "transcript/TranscriptPauseDuration.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

const QColor chipColor = QColor::fromRgbF(0.43f, 0.85f, 0.73f);
constexpr double horizontalInset = 20;
constexpr double verticalInset = 17;

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

// The anchor goes at the start and the position at the end: a range at 5 of length 3 gives anchor
// 5 and position 8. The range must lie inside the text.
QTextCursor rangeCursor(QTextDocument* text, SubtitleTextRange range) {
    QTextCursor cursor(text);
    cursor.setPosition(int(range.location));
    cursor.setPosition(int(range.location + range.length), QTextCursor::KeepAnchor);
    return cursor;
}

QString pauseToolTip(const TranscriptMontageToken& pause) {
    return QStringLiteral("Пауза ") + TranscriptPauseDuration::format(pause.duration()) +
           QStringLiteral(" с между распознанными словами. Выберите её, чтобы удалить или "
                          "сократить.");
}

bool isGapAroundChip(QChar character) {
    return character == QChar(0x0020) || character == QChar(0x00A0);
}

} // namespace

TranscriptNativeTextView::TranscriptNativeTextView(QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // The chips and text are painted over whatever lies behind the widget, so the viewport must
    // not fill itself first.
    viewport()->setAutoFillBackground(false);
    setAccessibleName(QStringLiteral("Текст для монтажа"));
    setObjectName(QStringLiteral("transcript.text"));
    setFocusPolicy(Qt::StrongFocus);

    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, withAlpha(Qt::white, 0.88));
    colours.setColor(QPalette::Highlight, QColor::fromRgbF(0.24f, 0.55f, 0.47f, 0.8f));
    colours.setColor(QPalette::HighlightedText, Qt::white);
    setPalette(colours);

    callbacks.onBeep = [] { QApplication::beep(); };
    // This signal also fires for cursor changes made in code, which is why `reportSelection` has
    // to check `applying`.
    connect(this, &QTextEdit::selectionChanged, this, [this] { reportSelection(); });
}

// Replaces the whole set at once. An empty `onBeep` falls back to the system beep; the other
// callbacks are called without a check for emptiness.
void TranscriptNativeTextView::setCallbacks(Callbacks replacement) {
    if (!replacement.onBeep)
        replacement.onBeep = [] { QApplication::beep(); };
    callbacks = std::move(replacement);
}

// Only sets a flag that the mouse handlers and the editing keys check. The widget itself stays
// enabled in Qt's sense, so its text is not greyed out.
void TranscriptNativeTextView::setInteractionEnabled(bool on) {
    enabled = on;
}

// Runs the steps in a fixed order: the text must match the document before ids are compared or
// ranges highlighted. A rebuild loses the selection, so an unchanged document skips it and a mere
// playhead move leaves the user's selection alone.
void TranscriptNativeTextView::apply(const TranscriptMontageDocument& document,
                                     const Selection& selected, double time, bool followsPlayback) {
    applying = true;
    if (!transcript || *transcript != document)
        rebuild(document);
    // Only an emptied selection is carried into the text; a non-empty `selected` that differs is
    // not applied. The highlight collapses to a caret at its start, so the view does not jump to
    // the end of the old selection.
    if (selected.empty() && textCursor().hasSelection() && selectedTranscriptIDs() != selected) {
        QTextCursor caret = textCursor();
        caret.setPosition(caret.selectionStart());
        setTextCursor(caret);
    }
    highlight(document, time, followsPlayback);
    applying = false;
}

// Formats are laid down from general to specific: plain text, frame and paragraph spacing, locked
// words, then pause chips. Each later merge overrides only the properties it sets.
void TranscriptNativeTextView::rebuild(const TranscriptMontageDocument& content) {
    const int remembered = textCursor().selectionStart();
    transcript = content;
    // Token ids of the old text no longer count. Without the reset, `highlight` would return early
    // when the new active token has the same id and its mark would stay missing.
    activeID.reset();
    setExtraSelections({});

    QFont base = font();
    base.setPointSizeF(18);
    document()->setDefaultFont(base);
    // Through the document, not the view: the view would give the new text the format at its
    // caret (a selected chip's small green digits).
    document()->setPlainText(content.text);
    // Replacing the text resets the frame: the insets go on afterwards.
    document()->setDocumentMargin(0);
    QTextFrameFormat frame = document()->rootFrame()->frameFormat();
    frame.setLeftMargin(horizontalInset);
    frame.setRightMargin(horizontalInset);
    frame.setTopMargin(verticalInset);
    frame.setBottomMargin(verticalInset);
    document()->rootFrame()->setFrameFormat(frame);

    QTextCursor all(document());
    all.select(QTextCursor::Document);
    QTextBlockFormat paragraph;
    paragraph.setLineHeight(8, QTextBlockFormat::LineDistanceHeight);
    paragraph.setBottomMargin(11.4);
    all.mergeBlockFormat(paragraph);

    const QColor& secondary = EditorTheme::secondary();
    // Words that cannot be edited are dimmed and carry their reason as a tooltip, which
    // `viewportEvent` reads back from the character format. Pauses are left to the loop below.
    for (const Token& token : content.tokens) {
        if (token.isEditable || token.kind() == Token::Kind::pause)
            continue;
        QTextCharFormat locked;
        locked.setForeground(secondary);
        locked.setToolTip(token.unavailableReason.value_or(
            QStringLiteral("Для удаления распознайте слова заново")));
        rangeCursor(document(), token.range).mergeCharFormat(locked);
    }

    // Kept as a member because painting, hit testing and click handling all go through this list;
    // it must be renewed together with the text.
    pauseTokens = content.pauses();
    QFont chipFont = base;
    chipFont.setPointSizeF(12);
    chipFont.setWeight(QFont::Medium);
    for (const Token& pause : pauseTokens) {
        QTextCharFormat chip;
        // Merges only the font properties set explicitly, so the rest still comes from the
        // document's default font.
        chip.setFont(chipFont, QTextCharFormat::FontPropertiesSpecifiedOnly);
        chip.setForeground(pause.isEditable ? chipColor : secondary);
        chip.setToolTip(pauseToolTip(pause));
        rangeCursor(document(), pause.range).mergeCharFormat(chip);

        // A little more room on either side of the chip, where a space is there to widen.
        QTextCharFormat wider;
        wider.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        wider.setFontLetterSpacing(4);
        // Looks at the characters just outside the pause: for location 10 and length 5 these are 9
        // and 15. The bounds check covers a pause at either end of the text.
        for (const qsizetype at :
             {pause.range.location - 1, pause.range.location + pause.range.length}) {
            if (at >= 0 && at < content.text.size() && isGapAroundChip(content.text.at(at)))
                rangeCursor(document(), {at, 1}).mergeCharFormat(wider);
        }
    }

    // Restores the caret near its old place without a selection. An old start of 120 in a new text
    // of 80 characters is clamped to 80.
    QTextCursor caret(document());
    caret.setPosition(std::min(remembered, int(content.text.size())));
    setTextCursor(caret);
}

// Marks the token at `time`. A word gets a background through an extra selection, while an active
// pause gets none here because `paintEvent` draws its chip stronger.
void TranscriptNativeTextView::highlight(const TranscriptMontageDocument& content, double time,
                                         bool followsPlayback) {
    const std::optional<Token> active = content.activeToken(time);
    const std::optional<Token::ID> id = active ? std::optional(active->id) : std::nullopt;
    // While the playhead stays within one token nothing is redone, so the view does not scroll
    // back if the user scrolls away in the meantime.
    if (id == activeID)
        return;
    activeID = id;
    QList<QTextEdit::ExtraSelection> marks;
    if (active && active->kind() == Token::Kind::word) {
        QTextEdit::ExtraSelection mark;
        mark.cursor = rangeCursor(document(), active->range);
        mark.format.setBackground(withAlpha(chipColor, 0.2));
        marks.append(mark);
    }
    setExtraSelections(marks);
    // Scrolling while a button is held would move the text under the pointer and change what the
    // drag selects.
    if (active && followsPlayback && !tracksMouse)
        scrollIntoView(active->range);
    // The chip's strength depends on `activeID`, not on the extra selections, so the viewport is
    // asked to repaint explicitly.
    viewport()->update();
}

// Cursor rectangles are in viewport coordinates, so the overshoot is added to the current scroll
// value. With a height of 400, a bottom of 430 and the bar at 100, the new value is 100 + 430 -
// 400 + 17 = 147. A range already in view causes no scrolling.
void TranscriptNativeTextView::scrollIntoView(SubtitleTextRange range) {
    QTextCursor start(document());
    start.setPosition(int(range.location));
    QTextCursor end(document());
    end.setPosition(int(range.location + range.length));
    const QRect shown = cursorRect(start).united(cursorRect(end));
    QScrollBar* bar = verticalScrollBar();
    if (shown.top() < 0)
        bar->setValue(bar->value() + shown.top() - int(verticalInset));
    else if (shown.bottom() > viewport()->height())
        bar->setValue(bar->value() + shown.bottom() - viewport()->height() + int(verticalInset));
}

TranscriptNativeTextView::Selection TranscriptNativeTextView::selectedTranscriptIDs() const {
    if (!transcript)
        return {};
    const QTextCursor cursor = textCursor();
    return transcript->tokenIDs(
        {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()});
}

void TranscriptNativeTextView::reportSelection() {
    if (applying || !transcript)
        return;
    callbacks.onSelection(selectedTranscriptIDs());
}

// Returns one rectangle per laid-out line the pause touches, in viewport coordinates, and nothing
// for a word. The result is computed afresh from the current layout and scroll position, so it
// must not be kept across scrolling or rewrapping.
std::vector<QRectF> TranscriptNativeTextView::pauseChipBounds(const Token& token) const {
    std::vector<QRectF> chips;
    if (token.kind() != Token::Kind::pause)
        return chips;
    const int from = int(token.range.location);
    const int to = int(token.range.location + token.range.length);
    const QPointF scrolled(horizontalScrollBar()->value(), verticalScrollBar()->value());
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        const QTextLayout* layout = block.layout();
        if (!layout)
            continue;
        const QPointF origin =
            document()->documentLayout()->blockBoundingRect(block).topLeft() - scrolled;
        const int blockFrom = std::max(from - block.position(), 0);
        // A block's length counts its paragraph separator, which is not part of the visible text,
        // hence the minus one.
        const int blockTo = std::min(to - block.position(), block.length() - 1);
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // Clips the pause to this line. A pause covering 5 to 13 in a block whose first line
            // holds 0 to 10 yields 5 to 10 there and 10 to 13 on the next line.
            const int start = std::max(blockFrom, line.textStart());
            const int end = std::min(blockTo, line.textStart() + line.textLength());
            if (start >= end)
                continue;
            // In right-to-left text the later position can lie further left, so the two edges are
            // sorted before the rectangle is built.
            const double left = line.cursorToX(start);
            const double right = line.cursorToX(end);
            const QRectF glyphs(QPointF(std::min(left, right), line.y()),
                                QPointF(std::max(left, right), line.y() + line.height()));
            // Widens the box by 4 pixels on each side and trims 2 from top and bottom, which keeps
            // chips on neighbouring lines apart. Hit testing uses the same box, so the padding is
            // clickable too.
            chips.push_back(glyphs.translated(origin).adjusted(-4, 2, 4, -2));
        }
    }
    return chips;
}

std::optional<TranscriptNativeTextView::Token>
TranscriptNativeTextView::pauseToken(QPointF point) const {
    for (const Token& pause : pauseTokens)
        for (const QRectF& chip : pauseChipBounds(pause))
            if (chip.contains(point))
                return pause;
    return std::nullopt;
}

void TranscriptNativeTextView::paintEvent(QPaintEvent* event) {
    {
        // The chips lie behind the glyphs, so they are drawn before the text.
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF dirty = event->rect();
        for (const Token& pause : pauseTokens) {
            const double alpha = pause.id == activeID ? 0.24 : 0.1;
            for (const QRectF& chip : pauseChipBounds(pause)) {
                if (!chip.intersects(dirty))
                    continue;
                QPainterPath outline;
                outline.addRoundedRect(chip, 5, 5);
                painter.fillPath(outline, withAlpha(chipColor, alpha));
                painter.setPen(QPen(withAlpha(chipColor, 0.28), 0.7));
                painter.drawPath(outline);
            }
        }
    }
    QTextEdit::paintEvent(event);
}

// Remembers the pause under the pointer at press time, since by release the pointer may be
// elsewhere.
void TranscriptNativeTextView::startPress(QMouseEvent* event) {
    const std::optional<Token> pause = pauseToken(event->position());
    pressedPause = pause ? std::optional(pause->id) : std::nullopt;
    tracksMouse = true;
}

void TranscriptNativeTextView::mousePressEvent(QMouseEvent* event) {
    if (!enabled) {
        event->accept();
        return;
    }
    startPress(event);
    QTextEdit::mousePressEvent(event);
}

// Qt sends press, release, double click, release. The first release has already ended the
// tracking, so it is started again here for the second one to be handled.
void TranscriptNativeTextView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!enabled) {
        event->accept();
        return;
    }
    startPress(event);
    QTextEdit::mouseDoubleClickEvent(event);
}

void TranscriptNativeTextView::mouseMoveEvent(QMouseEvent* event) {
    if (!enabled) {
        event->accept();
        return;
    }
    QTextEdit::mouseMoveEvent(event);
}

void TranscriptNativeTextView::mouseReleaseEvent(QMouseEvent* event) {
    if (!enabled) {
        event->accept();
        return;
    }
    // The base class goes first so that the text cursor is final when the selection is examined.
    QTextEdit::mouseReleaseEvent(event);
    if (!tracksMouse)
        return;
    tracksMouse = false;
    const std::optional<Token::ID> pause = std::exchange(pressedPause, std::nullopt);
    finishPointerSelection(pause);
}

void TranscriptNativeTextView::selectRange(SubtitleTextRange range) {
    setTextCursor(rangeCursor(document(), range));
}

// Turns a plain click into the selection of a whole token, then seeks to the start of the first
// selected one. A selection made by dragging is kept as it is.
void TranscriptNativeTextView::finishPointerSelection(
    const std::optional<Token::ID>& preferredPauseID) {
    if (!enabled || !transcript)
        return;
    const Selection selected = selectedTranscriptIDs();
    const auto pressed =
        std::find_if(pauseTokens.begin(), pauseTokens.end(), [&](const Token& pause) {
            return preferredPauseID && pause.id == *preferredPauseID;
        });
    // A pressed pause wins when nothing else was selected, even if only part of its digits was
    // covered. If the drag also reached other tokens, their selection stands.
    if (pressed != pauseTokens.end() && (selected.empty() || selected == Selection{pressed->id})) {
        selectRange(pressed->range);
    } else if (!textCursor().hasSelection()) {
        const std::optional<Token> token = pressed != pauseTokens.end()
                                               ? std::optional(*pressed)
                                               : transcript->token(textCursor().position());
        if (token)
            selectRange(token->range);
    }
    // Read again because `selectRange` may have changed the cursor. That change has also been
    // reported through `onSelection`, so the selection callback comes before the seek.
    const Selection now = selectedTranscriptIDs();
    for (const Token& token : transcript->tokens) {
        if (now.contains(token.id)) {
            callbacks.onSeek(token.start);
            return;
        }
    }
}

// Shift is deliberately not excluded: Ctrl+Shift+Z matches as well, and `keyPressEvent` tells redo
// from undo.
bool TranscriptNativeTextView::isUndoKey(const QKeyEvent* event) {
    return event->key() == Qt::Key_Z && (event->modifiers() & Qt::ControlModifier);
}

bool TranscriptNativeTextView::event(QEvent* event) {
    // Ctrl+Z belongs to the editor's history, not to a shortcut of the window around the text.
    if (event->type() == QEvent::ShortcutOverride && isUndoKey(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QTextEdit::event(event);
}

// Delete, space and undo keys are accepted even when interaction is off, so they do not travel on
// to the parent widget. Delete without a selected token beeps instead of calling `onDelete`.
void TranscriptNativeTextView::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
        if (enabled && !selectedTranscriptIDs().empty())
            callbacks.onDelete();
        else
            callbacks.onBeep();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Space &&
        !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        if (enabled)
            callbacks.onTogglePlayback();
        event->accept();
        return;
    }
    if (isUndoKey(event)) {
        if (enabled)
            (modifiers & Qt::ShiftModifier) ? callbacks.onRedo() : callbacks.onUndo();
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

// Tooltips are resolved here so that a chip's padding, which holds no character, also shows the
// pause's tip. Elsewhere the tip comes from the format of the character under the pointer.
bool TranscriptNativeTextView::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QTextEdit::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    // The help position is relative to the viewport, while the layout's hit test expects document
    // coordinates, so the scroll offsets are added.
    const QPointF inDocument = QPointF(help->pos()) + QPointF(horizontalScrollBar()->value(),
                                                              verticalScrollBar()->value());
    const int at = document()->documentLayout()->hitTest(inDocument, Qt::ExactHit);
    QString tip;
    if (const std::optional<Token> pause = pauseToken(help->pos()))
        tip = pauseToolTip(*pause);
    else if (at >= 0) {
        QTextCursor character(document());
        character.setPosition(at);
        // A cursor reports the format of the character before its position. For a hit at 7 it is
        // therefore moved to 8, which makes it read character 7.
        character.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        tip = character.charFormat().toolTip();
    }
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), tip, viewport());
    return true;
}

void TranscriptNativeTextView::showEvent(QShowEvent* event) {
    QTextEdit::showEvent(event);
    // Takes the focus on the first show only, so that the keys work at once; later shows leave the
    // focus where it is.
    if (!tookInitialFocus && window()) {
        tookInitialFocus = true;
        setFocus(Qt::OtherFocusReason);
    }
}

} // namespace morvane
