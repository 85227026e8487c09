/*
 * Supplies ready-made fonts, colours and small text widgets, so that pages built from them look
 * alike. Colours reach the labels as style sheets while fonts are set directly on them, and the
 * section heading is a symbol label restyled after it is built.
 */
#include "controls/ExportViewStyle.h"

#include "controls/EditorTheme.h"
#include "controls/SymbolIcons.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>

namespace morvane::ExportViewStyle {

QFont font(double size, QFont::Weight weight) {
    QFont result = QApplication::font();
    result.setPointSizeF(size);
    result.setWeight(weight);
    return result;
}

QFont monospacedFont(double size) {
    QFont result = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    result.setPointSizeF(size);
    return result;
}

QString textColor(const QColor& color) {
    // The alpha stays in the text: opaque (255, 214, 10) becomes "color: #ffffd60a;".
    return QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb));
}

const QColor& warning() {
    return EditorTheme::systemOrange();
}

const QColor& leadIn() {
    static const QColor yellow(255, 214, 10);
    return yellow;
}

QWidget* symbolLabel(const QString& icon, const QString& text, double size, const QColor& color,
                     QFont::Weight weight, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* symbol = new QLabel(box);
    symbol->setObjectName(QStringLiteral("symbol"));
    // The symbol's box is 2 points larger than the text size, so 10-point text gets a 12 by 12
    // symbol.
    symbol->setPixmap(SymbolIcons::pixmap(icon, QSizeF(size + 2, size + 2), color, 2));
    symbol->setAlignment(Qt::AlignTop);
    auto* label = new QLabel(text, box);
    // sectionTitle() finds the label by this name and uses the result without a null check, so the
    // two must agree.
    label->setObjectName(QStringLiteral("text"));
    label->setFont(font(size, weight));
    label->setStyleSheet(textColor(color));
    label->setWordWrap(true);
    row->addWidget(symbol);
    row->addWidget(label, 1);
    return box;
}

QWidget* sectionTitle(const QString& title, const QString& icon, QWidget* parent) {
    auto* box = symbolLabel(icon, title, 10, EditorTheme::secondary(), QFont::DemiBold, parent);
    auto* label = box->findChild<QLabel*>(QStringLiteral("text"));
    // Starts from the font the label already has, so that its size and weight stay and only the
    // letter spacing changes.
    QFont titleFont = label->font();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    label->setFont(titleFont);
    label->setWordWrap(false);
    return box;
}

QLabel* note(const QString& text, double size, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font(size));
    label->setStyleSheet(textColor(EditorTheme::secondary()));
    label->setWordWrap(true);
    return label;
}

} // namespace morvane::ExportViewStyle
