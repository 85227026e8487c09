/*
 * Stores commands and finds them by a linear search on their id. Lookups, enabled tests and runs
 * all go through find(), so an unknown id is an ordinary answer, while registering an id twice
 * throws.
 */
#include "editor/EditorCommandRegistry.h"

#include <stdexcept>

namespace morvane {

void EditorCommandRegistry::add(EditorCommand command) {
    if (has(command.id))
        throw std::logic_error("An editor command is registered twice: " +
                               command.id.toStdString());
    commands.push_back(std::move(command));
}

EditorCommand* EditorCommandRegistry::find(QStringView id) {
    for (EditorCommand& command : commands)
        if (command.id == id)
            return &command;
    return nullptr;
}

const EditorCommand* EditorCommandRegistry::find(QStringView id) const {
    for (const EditorCommand& command : commands)
        if (command.id == id)
            return &command;
    return nullptr;
}

bool EditorCommandRegistry::isEnabled(QStringView id) const {
    const EditorCommand* command = find(id);
    // An unknown id counts as disabled.
    return command && command->isEnabled();
}

bool EditorCommandRegistry::run(QStringView id) const {
    const EditorCommand* command = find(id);
    if (!command)
        return false;
    // A command without an action still reports true, because the result tells whether the id is
    // registered, not whether something happened.
    if (command->action)
        command->action();
    return true;
}

void EditorCommandRegistry::addHelp(EditorShortcutHelp line) {
    helpLines.push_back(std::move(line));
}

} // namespace morvane
