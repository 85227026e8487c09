#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>

#include <span>

class QAbstractButton;
class QLabel;
class QWidget;
class QPainter;

// The icon table: every system symbol name the views use is a key here, mapped to a small SVG
// of ours compiled into the program (":/icons/…"). Icons are single-colour shapes; they are
// drawn tinted with the colour the view asks for.
namespace morvane::SymbolIcons {

struct Entry {
    const char* symbol;
    const char* resource;
};

std::span<const Entry> table();

bool contains(const QString& symbol);

// The icon tinted with `color`, `size` device-independent pixels at `devicePixelRatio`; a
// null pixmap for a symbol that is not in the table.
QPixmap pixmap(const QString& symbol, QSizeF size, const QColor& color, qreal devicePixelRatio = 1);

// A label showing the icon, `size` pixels square, that lets the mouse through to what is under it.
QLabel* label(const QString& symbol, double size, const QColor& color, QWidget* parent);

// Shows the icon on `button` at `size` (also its icon size); a button that shows it already is
// left alone, so that views may call this on every refresh.
void setButtonIcon(QAbstractButton& button, const QString& symbol, QSizeF size,
                   const QColor& color);

// Draws the icon into `rect` (kept square and centred); nothing for an unknown symbol.
void paint(QPainter& painter, const QRectF& rect, const QString& symbol, const QColor& color);

} // namespace morvane::SymbolIcons
