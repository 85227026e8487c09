#pragma once

namespace morvane {

class EditorCommandRegistry;
class EditorViewModel;

// Registers the commands of the model's core: opening and saving, undo and redo, the IN–OUT
// range and the fragment list, with their menu shortcuts and help lines.
void registerEditorCoreCommands(EditorViewModel& editor, EditorCommandRegistry& commands);

} // namespace morvane
