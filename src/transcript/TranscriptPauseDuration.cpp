/*
 * Converts pause lengths to editor text and typed text back to a length, accepting an entry only
 * when it is shorter than the pause.
 */
#include "transcript/TranscriptPauseDuration.h"

#include "core/TypedNumber.h"

#include <fmt/format.h>

#include <cmath>

namespace morvane::TranscriptPauseDuration {

QString format(double seconds) {
    const double shown = std::isfinite(seconds) && seconds >= 0 ? seconds : 0.0;
    QString text = QString::fromStdString(fmt::format("{:.3f}", shown));
    text.replace(QLatin1Char('.'), QLatin1Char(','));
    return text;
}

std::optional<double> value(const QString& text, double pause) {
    const std::optional<double> typed = TypedNumber::read(text);
    if (!typed || !std::isfinite(*typed) || *typed < 0 || !std::isfinite(pause) || pause <= 0 ||
        *typed >= pause)
        return std::nullopt;
    // std::round takes halves away from zero; +0.0 turns a typed "-0" into 0.
    const double rounded = std::round(*typed * 1000) / 1000 + 0.0;
    // Rounding can lift an accepted entry up to the pause itself: 0.2496 typed for a pause of 0.25
    // passes the check above, becomes 0.25 and is refused here.
    if (rounded >= pause - 1e-9)
        return std::nullopt;
    return rounded;
}

} // namespace morvane::TranscriptPauseDuration
