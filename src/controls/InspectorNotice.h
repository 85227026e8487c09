#pragma once

#include <QString>

#include <optional>

class QLabel;
class QWidget;

// The notices that a command shows in a scrolling page of controls (the sidebar): they are seen
// where the user acted, even when the page has scrolled them below its fold.
namespace morvane::InspectorNotice {

// Brings `widget` into view in every scroll area around it, once the layout has placed it;
// nothing when it is no longer visible by then.
void reveal(QWidget& widget);

// Shows `notice` in `text`, and `box` (the notice's line, which holds `text`) only while there
// is a notice. A notice that appears or changes is brought into view.
void show(QWidget& box, QLabel& text, const std::optional<QString>& notice);
// The same for a notice that is its label alone.
void show(QLabel& text, const std::optional<QString>& notice);

} // namespace morvane::InspectorNotice
