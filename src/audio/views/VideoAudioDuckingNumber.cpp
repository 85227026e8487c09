/*
 * Turns typed text into numbers inside a range and brackets the typing as one adjustment. A
 * keystroke goes through edited() to apply(), which opens the adjustment before it reports the
 * first number; Return, loss of focus or disabling closes it again and rewrites the text. The
 * typed number is not stored here: value changes only in setValue(), so the owner has to hand an
 * accepted number back from onChange for the field to show it.
 */
#include "audio/views/VideoAudioDuckingNumber.h"

#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace morvane {

VideoAudioDuckingNumber::VideoAudioDuckingNumber(double low, double high, const QString& suffix,
                                                 QWidget* parent)
    : QWidget(parent), lower(low), upper(high) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    row->addStretch(1);
    edit = new QLineEdit(this);
    edit->setObjectName(QStringLiteral("videoAudio.number"));
    edit->setFixedWidth(43);
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edit->setFont(ExportViewStyle::monospacedFont(10));
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid "
                                       "%3; border-radius: 4px; padding: 1px 3px; }")
                            .arg(QColor::fromRgbF(1, 1, 1, 0.05f).name(QColor::HexArgb),
                                 EditorTheme::primary().name(QColor::HexArgb),
                                 QColor::fromRgbF(1, 1, 1, 0.16f).name(QColor::HexArgb)));
    edit->installEventFilter(this);
    connect(edit, &QLineEdit::textEdited, this, [this](const QString& text) { edited(text); });
    connect(edit, &QLineEdit::returnPressed, this, [this] { submit(); });
    row->addWidget(edit);
    unit = new QLabel(suffix, this);
    unit->setFont(ExportViewStyle::font(9));
    unit->setStyleSheet(ExportViewStyle::textColor(EditorTheme::secondary()));
    unit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(unit);
    row->addStretch(1);
    edit->setText(formatted());
}

std::optional<double> VideoAudioDuckingNumber::parse(QString text) {
    text.replace(u',', u'.');
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

void VideoAudioDuckingNumber::setValue(double number) {
    value = number;
    // While the field has the focus its text stays as typed, so an owner that echoes a change back
    // does not rewrite it under the cursor.
    if (!edit->hasFocus())
        edit->setText(formatted());
}

void VideoAudioDuckingNumber::setLabel(const QString& label) {
    edit->setAccessibleName(label);
    edit->setPlaceholderText(label);
}

QString VideoAudioDuckingNumber::formatted() const {
    return QString::fromStdString(fmt::format("{:.0f}", value));
}

void VideoAudioDuckingNumber::edited(const QString& text) {
    const std::optional<double> number = parse(text);
    // With a range of -80 to 0, typing "-100" applies -1 and then -10 on the way, but not -100.
    if (number && lower <= *number && *number <= upper && *number != value)
        apply(*number);
}

void VideoAudioDuckingNumber::submit() {
    if (const std::optional<double> number = parse(edit->text())) {
        const double clamped = std::clamp(*number, lower, upper);
        if (clamped != value)
            apply(clamped);
    }
    // Shows the new number only if onChange has led to setValue() by now; otherwise the earlier
    // value comes back.
    edit->setText(formatted());
    if (editingNumber) {
        editingNumber = false;
        if (onEditingChanged)
            onEditingChanged(false);
    }
    // Comes after editingNumber is cleared, so the FocusOut it causes does not report the end a
    // second time.
    edit->clearFocus();
}

void VideoAudioDuckingNumber::apply(double number) {
    if (!editingNumber) {
        editingNumber = true;
        if (onEditingChanged)
            onEditingChanged(true);
    }
    if (onChange)
        onChange(number);
}

void VideoAudioDuckingNumber::finishTyping() {
    edit->setText(formatted());
    if (!editingNumber)
        return;
    editingNumber = false;
    if (onEditingChanged)
        onEditingChanged(false);
}

bool VideoAudioDuckingNumber::eventFilter(QObject* watched, QEvent* event) {
    // A context menu takes the focus for a moment without ending the entry.
    if (watched == edit && event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
        finishTyping();
    return QWidget::eventFilter(watched, event);
}

void VideoAudioDuckingNumber::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        endEntry();
}

// For a focused field clearFocus() already reaches finishTyping() through the event filter; the
// direct call covers a field without the focus.
void VideoAudioDuckingNumber::endEntry() {
    edit->clearFocus();
    finishTyping();
}

void VideoAudioDuckingNumber::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, as when the window is minimised, and leaves
    // the adjustment open.
    if (!event->spontaneous() && editingNumber) {
        editingNumber = false;
        if (onEditingChanged)
            onEditingChanged(false);
    }
}

} // namespace morvane
