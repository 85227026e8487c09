#pragma once

class QKeyEvent;
class QWidget;

namespace morvane {

// Menu shortcuts by physical key. Qt matches a shortcut by the character its key types, so in a
// layout without Latin letters (Russian alone) Ctrl+Я never reaches "Отменить". A key press
// with Ctrl whose character is a letter of another script is read as the key at the same place
// on a US keyboard, as the editor's single keys are (PhysicalKey).
namespace PhysicalShortcuts {

// Triggers the enabled action of `window` whose shortcut the physical key of `event` gives;
// true when one ran (the event is then consumed). A focused input that takes that shortcut
// itself (undo in a text field) keeps the key. Latin layouts never need this: Qt matched their
// shortcuts before the key press was delivered.
bool trigger(const QKeyEvent& event, QWidget* window);

} // namespace PhysicalShortcuts
} // namespace morvane
