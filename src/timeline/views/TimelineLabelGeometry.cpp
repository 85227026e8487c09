/*
 * Builds the lane and interface fonts from one shared helper and measures labels with the lane
 * font at size 9, so text drawn larger would outgrow its width.
 */
#include "timeline/views/TimelineLabelGeometry.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace morvane::TimelineLabelGeometry {

namespace {

QFont family(QFont::Weight weight, bool monospaced) {
    QFont result;
    if (monospaced) {
        result.setFamily(QStringLiteral("monospace"));
        result.setStyleHint(QFont::Monospace);
    }
    result.setWeight(weight);
    return result;
}

} // namespace

QFont font(double size, QFont::Weight weight, bool monospaced) {
    QFont result = family(weight, monospaced);
    // Qt refuses pixel sizes below 1, so a size of 0.4, which rounds to 0, becomes 1.
    result.setPixelSize(std::max(int(std::round(size)), 1));
    return result;
}

QFont interfaceFont(double size, QFont::Weight weight, bool monospaced) {
    QFont result = family(weight, monospaced);
    result.setPointSizeF(size);
    return result;
}

double width(const QString& name, const std::optional<QString>& detail, double available,
             QFont::Weight weight) {
    double result = QFontMetricsF(font(9, weight)).horizontalAdvance(name) + 10;
    if (detail)
        result += QFontMetricsF(font(9, weight, true)).horizontalAdvance(*detail) + 5;
    // The lower bound wins over the cut: a name 40.2 wide gives 50.2, then 51, or 30 when only 30
    // is available.
    return std::max(std::min(std::ceil(result), std::max(available, 1.0)), 1.0);
}

} // namespace morvane::TimelineLabelGeometry
