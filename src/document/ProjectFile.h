#pragma once

#include <QByteArray>
#include <QString>

namespace morvane {

// A project file on disk. A save writes the whole text to a hidden staged file beside the
// project, named after it and recognisably ours (".<file name>.Morvane-save-<UUID>.tmp"), syncs
// it and renames it onto the project in one step: the project is always either the old file or
// the whole new one. A save killed half-way leaves only such a staged file, which the next save
// or opening of the same project removes.
namespace ProjectFile {

// The whole file. Throws FileSystemError (reading) with the path and the system's reason.
QByteArray read(const QString& path);

// Replaces the file at `path` (or, when `path` is a link, the file it leads to) by `bytes`,
// keeping an existing file's permissions. Throws FileSystemError (writing) with `path`; the old
// file then stays as it was and no staged file is left.
void write(const QString& path, const QByteArray& bytes);

// A new staged name for a save of `path`, in its folder. The project's file name is shortened on
// a character boundary when the staged name would pass the file system's 255 bytes.
QString stagedPath(const QString& path);

// Removes the staged files of interrupted saves of `path`: hidden files of the staged form for
// this project's name, owned by this user and last written before this program started (a save
// running in another instance of the editor is newer). Returns how many were removed.
int removeLeftovers(const QString& path);

} // namespace ProjectFile

} // namespace morvane
