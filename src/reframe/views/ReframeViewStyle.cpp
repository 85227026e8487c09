/*
 * Creates and styles the small widgets that the 9:16 views share. A widget made here becomes a
 * child of the `parent` passed in, which then owns it. Fonts and label colours come from
 * ExportViewStyle, theme colours from EditorTheme, and colours written into a style sheet here go
 * through css().
 */
#include "reframe/views/ReframeViewStyle.h"

#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/SymbolIcons.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace morvane::ReframeViewStyle {

QPushButton* button(const QString& text, const QString& symbol, double size, QWidget* parent) {
    auto* result = new QPushButton(text, parent);
    result->setFont(ExportViewStyle::font(size));
    // With an empty symbol the button gets no icon; otherwise the icon is 2 points larger than the
    // text, so 11 gives 13 by 13.
    if (!symbol.isEmpty())
        SymbolIcons::setButtonIcon(*result, symbol, QSizeF(size + 2, size + 2),
                                   EditorTheme::primary());
    return result;
}

QToolButton* symbolButton(const QString& symbol, const QString& tooltip, const QColor& color,
                          QWidget* parent, const QString& accessibleName) {
    auto* result = new QToolButton(parent);
    result->setAutoRaise(true);
    SymbolIcons::setButtonIcon(*result, symbol, QSizeF(12, 12), color);
    result->setToolTip(tooltip);
    result->setAccessibleName(accessibleName.isEmpty() ? tooltip : accessibleName);
    return result;
}

QPushButton* linkButton(const QString& text, double size, const QColor& color, QWidget* parent) {
    auto* result = new QPushButton(text, parent);
    result->setFlat(true);
    result->setFont(ExportViewStyle::font(size));
    // The first rule would also colour a disabled button, so the disabled state needs a rule of
    // its own to look inactive.
    result->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; text-align: "
                                         "left; padding: 0; } QPushButton:disabled { color: %2; }")
                              .arg(css(color), css(EditorTheme::secondary())));
    result->setCursor(Qt::PointingHandCursor);
    return result;
}

QLabel* label(const QString& text, double size, const QColor& color, QWidget* parent) {
    auto* result = new QLabel(text, parent);
    result->setFont(ExportViewStyle::font(size));
    setColor(*result, color);
    return result;
}

void setColor(QLabel& label, const QColor& color) {
    // This replaces the label's whole style sheet, so any other rule set on the label before is
    // lost.
    label.setStyleSheet(ExportViewStyle::textColor(color));
}

QVBoxLayout* sheetColumn(QDialog& sheet, int width, int margin, int spacing) {
    sheet.setFixedWidth(width);
    sheet.setAutoFillBackground(true);
    QPalette dark = sheet.palette();
    dark.setColor(QPalette::Window, EditorTheme::surface());
    dark.setColor(QPalette::WindowText, EditorTheme::primary());
    sheet.setPalette(dark);
    // Constructing the column on the sheet installs it as the sheet's layout, so the sheet must
    // not have a layout yet.
    auto* column = new QVBoxLayout(&sheet);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(spacing);
    return column;
}

QString css(const QColor& color) {
    // Alpha comes first, as Qt style sheets expect: white at alpha 128 becomes "#80ffffff".
    return color.name(QColor::HexArgb);
}

} // namespace morvane::ReframeViewStyle
