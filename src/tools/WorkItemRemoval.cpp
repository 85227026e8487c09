/*
 * Removes one file-system entry, either a whole tree or a single name.
 */
#include "tools/WorkItemRemoval.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace morvane {

void removeWorkItem(const QString& path) {
    const QFileInfo info(path);
    // isDir() follows links, so a link to a folder needs the second test to be removed as a link.
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

} // namespace morvane
