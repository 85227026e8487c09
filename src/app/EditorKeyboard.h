#pragma once

class QKeyEvent;
class QWidget;

namespace morvane {

class EditorCommandRegistry;
class EditorViewModel;

// Turns raw key events into the model's registered commands: the single keys that work without a
// menu (IN and OUT, cuts, the J/K/L shuttle with a held K, frame steps, Space, arrows, Delete on
// the timeline, Escape), each run by its command's id. Keys are matched by their physical
// position (PhysicalKey); a key whose command nobody registered is passed on. Every key with
// Ctrl belongs to the menus and is passed on.
namespace EditorKeyboard {

// Performs the command bound to a key press or release that counts in `window` while
// `modalWindow` (if any) is open; true when the event is consumed.
bool handle(const QKeyEvent& event, EditorViewModel& model, QWidget* window, QWidget* modalWindow);

// Forgets a held K (the application or the window lost the keyboard).
void cancelHeldKeys(EditorCommandRegistry& commands);

// Ends text entry in `window`, so that keys reach the editor again.
void focusTimeline(QWidget* window);

} // namespace EditorKeyboard
} // namespace morvane
