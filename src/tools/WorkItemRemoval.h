#pragma once

#include <QString>

namespace morvane {

// Removes a work item: a folder with everything in it, a file, or a link itself (never what it
// points at, so that a link put in a work item's place cannot make the removal reach elsewhere).
// Errors, a missing item among them, are ignored.
void removeWorkItem(const QString& path);

} // namespace morvane
