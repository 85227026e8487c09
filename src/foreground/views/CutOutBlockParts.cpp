/*
 * Provides a wrapping label that keeps its height in step with its width, and two factories that
 * style captions and buttons alike. A resize that changes the width makes the label ask its layout
 * for a new pass, which then reads size hints computed for that width.
 */
#include "foreground/views/CutOutBlockParts.h"

#include "controls/ExportViewStyle.h"

#include <QPushButton>
#include <QResizeEvent>

namespace morvane {

FittedCaption::FittedCaption(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Ignored makes layouts disregard the text's preferred width, so long text wraps instead of
    // pushing the column wider.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

bool FittedCaption::hasHeightForWidth() const {
    return wordWrap();
}

// Replaces only the height; both size hints pass through here, so they agree on the height at the
// present width.
QSize FittedCaption::fitted(QSize size) const {
    // Before a layout has given it a width, the label's own guess stands.
    if (wordWrap() && testAttribute(Qt::WA_Resized) && width() > 0)
        size.setHeight(heightForWidth(width()));
    return size;
}

QSize FittedCaption::sizeHint() const {
    return fitted(QLabel::sizeHint());
}

QSize FittedCaption::minimumSizeHint() const {
    return fitted(QLabel::minimumSizeHint());
}

void FittedCaption::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // A new width is a new height: the layout asks again.
    if (event->size().width() != event->oldSize().width())
        updateGeometry();
}

namespace CutOutBlockParts {

FittedCaption* caption(const QString& text, const QColor& color, QWidget* parent) {
    auto* label = new FittedCaption(text, parent);
    label->setFont(ExportViewStyle::font(11));
    label->setStyleSheet(ExportViewStyle::textColor(color));
    return label;
}

QPushButton* button(const QString& title, const char* name, QWidget* parent) {
    auto* made = new QPushButton(title, parent);
    made->setObjectName(QString::fromLatin1(name));
    made->setFont(ExportViewStyle::font(12));
    made->setAutoDefault(false);
    return made;
}

} // namespace CutOutBlockParts

} // namespace morvane
