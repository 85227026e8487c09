/*
 * Builds the marking strip's widgets and keeps them in step with three sources: the caller's
 * values, the model's job notifications and the zoom buttons. Each of these ends in refresh, which
 * derives the labels, button states and strip contents from the stored fields. Edits made on the
 * strip go the other way: they are passed up through the callbacks without being stored here, and
 * come back only when the caller hands them to setValues.
 */
#include "transcript/views/TranscriptWaveformEditor.h"

#include "controls/EditorTheme.h"
#include "controls/SymbolIcons.h"
#include "core/TimecodeFormatter.h"
#include "transcript/TranscriptWaveformGeometry.h"
#include "transcript/editing/TranscriptWaveformModel.h"
#include "transcript/views/TranscriptWaveformInputView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace morvane {

namespace {

// HexArgb writes the alpha into the name, so a half-transparent white becomes #80ffffff and a
// translucent theme colour stays translucent in the style sheet.
QString styleOf(const QColor& color, int points) {
    return QStringLiteral("color: %1; font-size: %2pt;")
        .arg(color.name(QColor::HexArgb))
        .arg(points);
}

// A legend entry: a filled square and its text, both in `color`.
QLabel* legend(const QString& text, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(QStringLiteral("■ ") + text, parent);
    label->setStyleSheet(styleOf(color, 10));
    return label;
}

// The button shows only an icon, so the accessible name is what a screen reader has to announce.
// It is separate from the tooltip because the whole-window button explains its extent there.
QToolButton* zoomButton(const QString& symbol, const QString& name, const QString& help,
                        QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setAccessibleName(name);
    button->setToolTip(help);
    SymbolIcons::setButtonIcon(*button, symbol, QSizeF(14, 14), EditorTheme::primary());
    return button;
}

} // namespace

// The final refresh touches both stored labels, all three buttons and the strip, so it has to stay
// after their creation; the pointers have no initial value before that.
TranscriptWaveformEditor::TranscriptWaveformEditor(TranscriptWaveformModel& model, QWidget* parent)
    : QWidget(parent), model(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(legend(QStringLiteral("Выбрано по тексту"), EditorTheme::accent(), this));
    overlappingLegend =
        legend(QStringLiteral("Пересекающиеся слова"), EditorTheme::systemOrange(), this);
    header->addWidget(overlappingLegend);
    header->addStretch(1);
    rangeText = new QLabel(this);
    rangeText->setStyleSheet(styleOf(EditorTheme::secondary(), 10));
    header->addWidget(rangeText);
    zoomOut = zoomButton(QStringLiteral("minus.magnifyingglass"),
                         QStringLiteral("Уменьшить масштаб аудиоволны"),
                         QStringLiteral("Уменьшить масштаб аудиоволны"), this);
    wholeWindow = zoomButton(
        QStringLiteral("arrow.up.left.and.down.right.magnifyingglass"),
        QStringLiteral("Показать весь контекст аудиоволны"),
        QStringLiteral("Выбранные и пересекающиеся слова плюс секунда с каждой стороны"), this);
    zoomIn = zoomButton(QStringLiteral("plus.magnifyingglass"),
                        QStringLiteral("Увеличить масштаб аудиоволны"),
                        QStringLiteral("Увеличить масштаб аудиоволны"), this);
    header->addWidget(zoomOut);
    header->addWidget(wholeWindow);
    header->addWidget(zoomIn);
    column->addLayout(header);

    strip = new TranscriptWaveformInputView(this);
    strip->setFixedHeight(128);
    column->addWidget(strip);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(6);
    auto* hint = new QLabel(
        QStringLiteral("Тяните границы; нажмите на волну, чтобы переместить курсор."), this);
    hint->setStyleSheet(styleOf(EditorTheme::secondary(), 10));
    auto* keys = new QLabel(QStringLiteral("← →  1 мс · ⇧  10 мс"), this);
    keys->setStyleSheet(styleOf(EditorTheme::secondary(), 10));
    footer->addWidget(hint);
    footer->addStretch(1);
    footer->addWidget(keys);
    column->addLayout(footer);

    // The factor scales the visible time span, not the picture: 2 asks for twice as much time, 0.5
    // for half.
    connect(zoomOut, &QToolButton::clicked, this, [this] { zoom(2); });
    connect(zoomIn, &QToolButton::clicked, this, [this] { zoom(0.5); });
    connect(wholeWindow, &QToolButton::clicked, this, [this] {
        shown.reset();
        refresh();
    });
    // The callbacks are looked up when an edit happens, so the owner may assign them after
    // construction. The strip has already moved its own copy of the range; if the caller does not
    // return the new range through setValues, the next refresh puts the old one back.
    strip->change = [this](const BaseTimelineRange& changed) {
        if (onChange)
            onChange(changed);
    };
    strip->seek = [this](double at) {
        if (onSeek)
            onSeek(at);
    };
    model.subscribe({Topic::jobs}, this, [this] { refresh(); });
    refresh();
}

// The focus is compared before it is overwritten. An equal one keeps the current zoom, so playhead
// updates and drags do not undo it; the first call counts as a change because the stored focus is
// still empty.
void TranscriptWaveformEditor::setValues(const TranscriptWaveformFocus& newFocus,
                                         const BaseTimelineRange& newRange, double playhead) {
    if (focus != newFocus)
        shown.reset();
    focus = newFocus;
    range = newRange;
    currentTime = playhead;
    refresh();
}

BaseTimelineRange TranscriptWaveformEditor::visible() const {
    if (shown)
        return *shown;
    return focus ? focus->window : BaseTimelineRange{0, 1};
}

// Starting from the visible part makes clicks add up: in an 8 s window, two clicks at 0.5 ask for
// 4 s and then 2 s.
void TranscriptWaveformEditor::zoom(double factor) {
    if (!focus)
        return;
    shown = TranscriptWaveformGeometry::zoomed(visible(), range, focus->window, factor);
    refresh();
}

void TranscriptWaveformEditor::refresh() {
    const BaseTimelineRange viewport = visible();
    overlappingLegend->setVisible(focus && !focus->overlappingWords.empty());
    rangeText->setText(TimecodeFormatter::string(range.start, true) + QStringLiteral(" — ") +
                       TimecodeFormatter::string(range.end, true));
    // The microsecond of tolerance absorbs rounding: a view of 7.9999995 s in an 8 s window still
    // counts as whole and disables zooming out.
    const bool whole = !focus || viewport.end - viewport.start >=
                                     focus->window.end - focus->window.start - 0.000001;
    zoomOut->setEnabled(!whole);
    zoomIn->setEnabled(bool(focus));
    wholeWindow->setEnabled(bool(focus));
    strip->present(model.waveform.get(), focus, range, viewport, currentTime);
    // Loading takes precedence, so an error still held by the model is not shown while a new
    // waveform is being prepared.
    if (model.isLoading.get())
        strip->setOverlay(QStringLiteral("Готовлю аудиоволну выбранного участка…"), true);
    else
        strip->setOverlay(model.error.get(), false);
}

} // namespace morvane
