/*
 * Holds a list of paths and removes what they name when it is destroyed, reassigned or told to.
 */
#include "render/ExportWorkFiles.h"

#include "tools/WorkItemRemoval.h"

namespace morvane {

ExportWorkFiles::ExportWorkFiles(ExportWorkFiles&& other) noexcept : items(std::move(other.items)) {
    other.items.clear();
}

ExportWorkFiles& ExportWorkFiles::operator=(ExportWorkFiles&& other) noexcept {
    // Without this test a self-move would delete items still in use.
    if (this != &other) {
        removeAll();
        items = std::move(other.items);
        other.items.clear();
    }
    return *this;
}

ExportWorkFiles::~ExportWorkFiles() {
    removeAll();
}

QString ExportWorkFiles::add(QString path) {
    items.push_back(path);
    return path;
}

void ExportWorkFiles::removeAll() {
    // Items registered after their folder are removed before it.
    for (auto item = items.rbegin(); item != items.rend(); ++item)
        removeWorkItem(*item);
    items.clear();
}

} // namespace morvane
