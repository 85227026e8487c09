#pragma once

#include <QString>
#include <QStringList>

namespace morvane::OutputGuard {

// Refuses an output that is one of the sources under any name, before anything is written.
// Paths are compared after resolving symbolic links and "." and ".."; then the files themselves
// by device and inode, which catches hard links. An output that does not exist yet collides with
// nothing. When the output exists (or its existence cannot be told) and a source cannot be
// examined, the output is refused too: an unreadable attribute never lets an export overwrite a
// source. Throws MorvaneError outputMatchesInput, and FileSystemError ENAMETOOLONG for an output
// whose name the file system cannot hold (no file can be written under it).
void check(const QString& output, const QStringList& sources);

// The absolute path with symbolic links resolved as far as the path exists and the rest
// ("." and "..", names not created yet) normalised as text.
QString resolvedPath(const QString& path);

} // namespace morvane::OutputGuard
