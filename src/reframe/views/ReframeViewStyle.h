#pragma once

#include <QColor>
#include <QString>

class QDialog;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;

// The small shared pieces of the 9:16 views: bordered buttons with a symbol, flat symbol
// buttons, coloured labels, the header row of a block of the vertical section and the look of
// its sheets.
namespace morvane::ReframeViewStyle {

// A bordered button with an optional leading symbol, its text at `size` points.
QPushButton* button(const QString& text, const QString& symbol, double size, QWidget* parent);
// A flat button that shows only a symbol; its tooltip is also its accessible name unless
// `accessibleName` says otherwise.
QToolButton* symbolButton(const QString& symbol, const QString& tooltip, const QColor& color,
                          QWidget* parent, const QString& accessibleName = {});
// A flat button with a text in one colour.
QPushButton* linkButton(const QString& text, double size, const QColor& color, QWidget* parent);
// A label at `size` points in `color`.
QLabel* label(const QString& text, double size, const QColor& color, QWidget* parent);
// Sets a label's text colour.
void setColor(QLabel& label, const QColor& color);
// Gives a sheet its fixed width and the dark surface, and returns its column with `margin`
// around and `spacing` between the rows.
QVBoxLayout* sheetColumn(QDialog& sheet, int width, int margin, int spacing);
// "#rrggbb" with alpha, for style sheets.
QString css(const QColor& color);

} // namespace morvane::ReframeViewStyle
