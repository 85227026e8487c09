/*
 * Builds the widgets and text styling that the sidebar's sections share. Both widget builders take
 * their fonts from font() and their text colours from color(), so a change to either reaches
 * headers and links alike. Nothing is kept between calls, and the returned widget is a child of
 * the parent passed in.
 */
#include "app/SidebarStyle.h"

#include "controls/EditorTheme.h"
#include "controls/SymbolIcons.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace morvane::SidebarStyle {

QFont font(double size, QFont::Weight weight) {
    QFont result = QApplication::font();
    result.setPointSizeF(size);
    result.setWeight(weight);
    return result;
}

// HexArgb keeps the opacity: white at alpha 128 gives "color: #80ffffff;".
QString color(const QColor& value) {
    return QStringLiteral("color: %1;").arg(value.name(QColor::HexArgb));
}

QWidget* sectionTitle(const QString& title, const QString& icon, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* symbol = new QLabel(box);
    symbol->setPixmap(SymbolIcons::pixmap(icon, QSizeF(12, 12), EditorTheme::secondary(),
                                          box->devicePixelRatioF()));
    auto* text = new QLabel(title, box);
    QFont titleFont = font(10, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    text->setFont(titleFont);
    text->setStyleSheet(color(EditorTheme::secondary()));
    row->addWidget(symbol);
    row->addWidget(text);
    row->addStretch(1);
    return box;
}

QPushButton* accentLink(const QString& title, const QString& icon, std::function<void()> action,
                        QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(font(11));
    // %1 takes a whole declaration from color(), semicolon included, while %2 takes a bare colour
    // name because the template already spells out "color:".
    button->setStyleSheet(
        QStringLiteral("QPushButton { %1 border: none; text-align: left; "
                       "padding: 0; } QPushButton:disabled { color: %2; }")
            .arg(color(EditorTheme::accent()), EditorTheme::secondary().name(QColor::HexArgb)));
    if (!icon.isEmpty())
        button->setIcon(QIcon(SymbolIcons::pixmap(icon, QSizeF(13, 13), EditorTheme::accent(), 2)));
    // The button is also the context object, so the connection ends with it. The action is called
    // unchecked and must therefore hold a callable.
    QObject::connect(button, &QPushButton::clicked, button, [action] { action(); });
    return button;
}

} // namespace morvane::SidebarStyle
