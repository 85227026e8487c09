#pragma once

#include <QString>

class QToolButton;
class QWidget;

namespace morvane {

// An inspector row that opens a menu at a click: `title` on the left and, on the right, the
// chosen item's text in the secondary colour (a label named "value"), flat and without the menu
// arrow, 24 points high at least. The button owns an empty menu that the caller fills; it is
// named `title` for assistive technology unless the caller names it otherwise, and the caller
// sets the width policy and the object names.
QToolButton* menuRowButton(const QString& title, QWidget* parent);

} // namespace morvane
