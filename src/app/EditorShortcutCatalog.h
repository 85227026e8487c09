#pragma once

#include <QString>

#include <vector>

// The fixed table of the editor's shortcuts that the settings window shows and the help alert
// lists, grouped in sections, with a closing note on input.
namespace morvane::EditorShortcutCatalog {

struct Entry {
    QString keys;   // the key combination as shown
    QString detail; // what it does
};

struct Section {
    QString title;
    std::vector<Entry> entries;
};

// Three sections: "Просмотр", "Монтаж", "Проект и экспорт".
const std::vector<Section>& sections();
const QString& inputNote();
// Each section's title and its entries, one a line as keys + " — " + detail; sections and
// then the input note separated by an empty line.
QString helpText();

} // namespace morvane::EditorShortcutCatalog
