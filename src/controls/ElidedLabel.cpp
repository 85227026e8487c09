#include "controls/ElidedLabel.h"

#include <QResizeEvent>

namespace morvane {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setWordWrap(false);
}

void ElidedLabel::setFullText(const QString& text) {
    if (text == whole && !this->text().isEmpty())
        return;
    whole = text;
    elide();
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide() {
    setText(fontMetrics().elidedText(whole, Qt::ElideMiddle, width()));
    // The whole text as the tooltip while it is cut, unless the owner has given one of its own.
    if (toolTip().isEmpty() || toolTip() == ownTip) {
        ownTip = text() != whole ? whole : QString();
        setToolTip(ownTip);
    }
}

} // namespace morvane
