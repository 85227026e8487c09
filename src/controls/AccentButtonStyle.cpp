/*
 * Builds one style sheet from the theme's accent and background colours and sets it on a button,
 * with a fixed font beside it. Colours are read when apply runs, so a later theme change needs
 * another call.
 */
#include "controls/AccentButtonStyle.h"

#include "controls/EditorTheme.h"

#include <fmt/format.h>

#include <QAbstractButton>

namespace morvane::AccentButtonStyle {

namespace {

std::string rgba(const QColor& color, double opacity) {
    return fmt::format("rgba({}, {}, {}, {})", color.red(), color.green(), color.blue(),
                       int(std::lround(color.alphaF() * opacity * 255)));
}

} // namespace

void apply(QAbstractButton& button) {
    QFont font = button.font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    button.setFont(font);
    const QColor& accent = EditorTheme::accent();
    const QColor& label = EditorTheme::background();
    // Doubled braces are fmt's escape for literal ones.
    const std::string sheet = fmt::format(
        "QAbstractButton {{ color: {}; background: {}; border: none; border-radius: 9px;"
        " padding: 10px 14px; }}"
        " QAbstractButton:pressed {{ background: {}; }}"
        " QAbstractButton:disabled {{ color: {}; background: {}; }}",
        rgba(label, 1), rgba(accent, 1), rgba(accent, 0.7), rgba(label, 0.6),
        rgba(accent, 0.25 * 0.6));
    button.setStyleSheet(QString::fromStdString(sheet));
}

} // namespace morvane::AccentButtonStyle
