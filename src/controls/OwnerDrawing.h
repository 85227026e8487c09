#pragma once

class QRect;
class QWidget;

namespace morvane {

// Widgets whose owner draws them with its own painter (a lane of many bars paints them all in
// its paint event): the window system then skips them and their children instead of sending a
// paint event to each, and their repaints go to the owner.
namespace OwnerDrawing {

// Leaves the widget's painting, its children's included, to the nearest ancestor that paints
// itself, or takes it back; input, focus and accessibility stay with the widget.
void setDrawnByOwner(QWidget& widget, bool drawnByOwner);
// Repaints `rect` (in the widget's points) of the widget: on the widget while it paints itself,
// else on the ancestor that draws it.
void update(QWidget& widget, const QRect& rect);

} // namespace OwnerDrawing

} // namespace morvane
