#include "audioreplace/views/AudioReplacementPositionField.h"

#include <QDoubleValidator>
#include <QEvent>
#include <QFocusEvent>

#include <cmath>

namespace morvane {

namespace {

constexpr int decimals = 3;
// Wider than any video: the model decides which positions it takes.
constexpr double farthest = 1e9;

} // namespace

AudioReplacementPositionField::AudioReplacementPositionField(std::function<void(double)> committed,
                                                             QWidget* parent)
    : QLineEdit(parent), onCommit(std::move(committed)),
      validator(new QDoubleValidator(-farthest, farthest, decimals, this)) {
    validator->setNotation(QDoubleValidator::StandardNotation);
    setValidator(validator);
    setPlaceholderText(QStringLiteral("Секунды"));
    setFixedWidth(fieldWidth);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    applyLocale();
    // Return; leaving the field ends in focusOutEvent.
    connect(this, &QLineEdit::returnPressed, this, [this] { commit(); });
}

QLocale AudioReplacementPositionField::format() {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

QString AudioReplacementPositionField::formatted(double seconds, const QLocale& locale) {
    return locale.toString(seconds, 'f', decimals);
}

std::optional<double> AudioReplacementPositionField::parsed(const QString& text,
                                                            const QLocale& locale) {
    bool ok = false;
    const double value = locale.toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

void AudioReplacementPositionField::setSeconds(double seconds) {
    shown = seconds;
    applyLocale();
}

void AudioReplacementPositionField::applyLocale() {
    validator->setLocale(format());
    QLineEdit::setText(formatted(shown));
}

void AudioReplacementPositionField::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange)
        applyLocale();
    QLineEdit::changeEvent(event);
}

void AudioReplacementPositionField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    commit();
}

void AudioReplacementPositionField::commit() {
    const bool typed = isModified();
    const std::optional<double> value = parsed(QLineEdit::text());
    // Only typing commits. Text the format cannot read never reaches the model; the field shows
    // the row's position again, and an accepted position arrives with the redraw.
    QLineEdit::setText(formatted(shown));
    if (typed && value && onCommit)
        onCommit(*value);
}

} // namespace morvane
