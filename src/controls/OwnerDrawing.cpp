#include "controls/OwnerDrawing.h"

#include <QRect>
#include <QWidget>

namespace morvane {

void OwnerDrawing::setDrawnByOwner(QWidget& widget, bool drawnByOwner) {
    // A widget without updates is left out of its window's painting with all its children.
    widget.setUpdatesEnabled(!drawnByOwner);
    update(widget, widget.rect());
}

void OwnerDrawing::update(QWidget& widget, const QRect& rect) {
    QWidget* painter = &widget;
    while (painter && !painter->updatesEnabled())
        painter = painter->parentWidget();
    if (painter == &widget)
        widget.update(rect);
    else if (painter)
        painter->update(QRect(widget.mapTo(painter, rect.topLeft()), rect.size()));
}

} // namespace morvane
