#pragma once

#include <QString>

namespace morvane::test {

// Overwrites a file's bytes with zeros, keeping its size and modification time: the file keeps
// its identity (path, device, inode, size, modification time) but no longer opens as media.
// False when the file could not be read or written.
bool spoilKeepingIdentity(const QString& path);

} // namespace morvane::test
