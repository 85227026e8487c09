/*
 * Writes through QSaveFile, which replaces the target only in commit(); a failure at any step
 * throws with its error text.
 */
#include "tools/AtomicFile.h"

#include "tools/FileSystemError.h"

#include <QSaveFile>

namespace morvane::AtomicFile {

void write(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw FileSystemError(path, file.errorString());
}

} // namespace morvane::AtomicFile
