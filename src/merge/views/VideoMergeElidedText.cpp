/*
 * Shows a text on one line, cut in the middle to fit the label's width and cut anew from the kept
 * full text on each resize.
 */
#include "merge/views/VideoMergeElidedText.h"

#include <QResizeEvent>

namespace morvane {

VideoMergeElidedText::VideoMergeElidedText(QWidget* parent) : QLabel(parent) {
    // Ignored lets the layout make the label narrower than its text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setWordWrap(false);
}

void VideoMergeElidedText::setFullText(const QString& text) {
    if (text == whole && !this->text().isEmpty())
        return;
    whole = text;
    elide();
}

QSize VideoMergeElidedText::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void VideoMergeElidedText::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void VideoMergeElidedText::elide() {
    setText(fontMetrics().elidedText(whole, Qt::ElideMiddle, width()));
}

} // namespace morvane
