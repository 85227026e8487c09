#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// The small shared looks of the fragments and export pages of the inspector.
namespace morvane::ExportViewStyle {

// The system font at `size` points.
QFont font(double size, QFont::Weight weight = QFont::Normal);
// The same with digits of one width.
QFont monospacedFont(double size);
// A style sheet that sets the text colour.
QString textColor(const QColor& color);
// The orange of refusal lines.
const QColor& warning();
// The yellow of a lead-in before IN.
const QColor& leadIn();
// The section heading: the symbol and the title, 10-point semibold, spaced 1.4, secondary.
QWidget* sectionTitle(const QString& title, const QString& icon, QWidget* parent);
// A note: wrapping text in the secondary colour.
QLabel* note(const QString& text, double size, QWidget* parent);
// A label made of a symbol and a text in one colour.
QWidget* symbolLabel(const QString& icon, const QString& text, double size, const QColor& color,
                     QFont::Weight weight, QWidget* parent);

} // namespace morvane::ExportViewStyle
