#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class QWidget;

// The small shared pieces of the sidebar's sections: the section header, fonts and colours,
// and the accent link buttons.
namespace morvane::SidebarStyle {

// The system font at `size` points.
QFont font(double size, QFont::Weight weight = QFont::Normal);
// A style sheet that sets the text colour.
QString color(const QColor& color);
// A section header: the symbol and the title, 10-point semibold, spaced 1.4, secondary colour.
QWidget* sectionTitle(const QString& title, const QString& icon, QWidget* parent);
// A flat link in the accent colour, 11 points, with an optional leading symbol.
QPushButton* accentLink(const QString& title, const QString& icon, std::function<void()> action,
                        QWidget* parent);

} // namespace morvane::SidebarStyle
