#pragma once

#include <QString>

namespace morvane {

// One line of the shortcut help (the help alert and the settings window): the keys as shown and
// what they do. Registered beside the commands it describes, so that only keys that work appear.
struct EditorShortcutHelp {
    // The help's sections, in the order they are shown.
    enum class Section { viewing, editing, projectAndExport };

    Section section;
    QString keys;
    QString detail;
};

} // namespace morvane
