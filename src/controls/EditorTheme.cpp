/*
 * Colours live in function-local statics, so another file's global initialiser can call these
 * functions without depending on the order in which globals are built.
 */
#include "controls/EditorTheme.h"

namespace morvane::EditorTheme {

const QColor& background() {
    static const QColor color = QColor::fromRgbF(0.055f, 0.065f, 0.085f, 1);
    return color;
}

const QColor& surface() {
    static const QColor color = QColor::fromRgbF(0.085f, 0.1f, 0.125f, 1);
    return color;
}

const QColor& raised() {
    static const QColor color = QColor::fromRgbF(0.12f, 0.14f, 0.17f, 1);
    return color;
}

const QColor& accent() {
    static const QColor color = QColor::fromRgbF(0.43f, 0.85f, 0.73f, 1);
    return color;
}

const QColor& manualAccent() {
    static const QColor color = QColor::fromRgbF(0.73f, 0.6f, 1.0f, 1);
    return color;
}

const QColor& line() {
    static const QColor color = QColor::fromRgbF(1, 1, 1, 0.08f);
    return color;
}

const QColor& primary() {
    static const QColor color = QColor::fromRgbF(1, 1, 1, 0.85f);
    return color;
}

const QColor& secondary() {
    static const QColor color = QColor::fromRgbF(1, 1, 1, 0.55f);
    return color;
}

const QColor& systemOrange() {
    static const QColor color(255, 159, 10);
    return color;
}

const QColor& systemPurple() {
    static const QColor color(191, 90, 242);
    return color;
}

// Works on a copy, so the shared colours stay as they are. The alphas multiply: line() at opacity
// 0.5 ends up at 0.08 × 0.5 = 0.04. The product has to stay within 0…1, the range setAlphaF takes.
QColor withOpacity(const QColor& color, double opacity) {
    QColor result = color;
    result.setAlphaF(float(color.alphaF() * opacity));
    return result;
}

} // namespace morvane::EditorTheme
