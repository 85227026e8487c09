#pragma once

#include <QByteArray>
#include <QString>

namespace morvane::AtomicFile {

// Writes `bytes` as the whole content of `path` in one step: a reader sees the old file or the
// new one, never half of it. Throws FileSystemError when it cannot be written.
void write(const QString& path, const QByteArray& bytes);

} // namespace morvane::AtomicFile
