/*
 * Makes the wrapping labels and the buttons of the transcript window, and later recolours a label
 * through the same style sheet helper that coloured it at creation.
 */
#include "transcript/views/TranscriptMontageStyle.h"

#include "controls/ExportViewStyle.h"

#include <QLabel>
#include <QPushButton>

namespace morvane::TranscriptMontageStyle {

QLabel* text(const QString& content, double size, const QColor& color, QWidget* parent, bool bold) {
    auto* label = new QLabel(content, parent);
    label->setFont(ExportViewStyle::font(size, bold ? QFont::DemiBold : QFont::Normal));
    label->setStyleSheet(ExportViewStyle::textColor(color));
    label->setWordWrap(true);
    return label;
}

QPushButton* button(const QString& title, const QString& name, QWidget* parent) {
    auto* made = new QPushButton(title, parent);
    made->setObjectName(name);
    made->setAutoDefault(false);
    return made;
}

void show(QLabel& label, const QString& content, const QColor& color) {
    if (label.text() != content)
        label.setText(content);
    const QString sheet = ExportViewStyle::textColor(color);
    // Setting a style sheet makes Qt style the label again, so an equal sheet is left alone.
    if (label.styleSheet() != sheet)
        label.setStyleSheet(sheet);
}

} // namespace morvane::TranscriptMontageStyle
