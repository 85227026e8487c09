#pragma once

#include <QString>

#include <vector>

namespace morvane {
class EditorCommandRegistry;
}

// The editor's shortcuts that the settings window shows and the help alert lists: the help
// lines of the registered commands, grouped in sections, with a closing note on input.
namespace morvane::EditorShortcutCatalog {

struct Entry {
    QString keys;   // the key combination as shown
    QString detail; // what it does
};

struct Section {
    QString title;
    std::vector<Entry> entries;
};

// "Просмотр", "Монтаж", "Проект и экспорт", each with its lines in the order they were
// registered; a section without lines is left out.
std::vector<Section> sections(const EditorCommandRegistry& commands);
const QString& inputNote();
// Each section's title and its entries, one a line as keys + " — " + detail; sections and
// then the input note separated by an empty line.
QString helpText(const EditorCommandRegistry& commands);

} // namespace morvane::EditorShortcutCatalog
