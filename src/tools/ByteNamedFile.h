#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace morvane {

// Files whose names are not valid UTF-8: Latin-1 and other legacy names from old cameras and
// archives. Qt turns such a name into text with replacement characters, from which neither Qt
// nor a child program (ffmpeg, ffprobe) can find the file again, and its own file dialog does not
// even list it. Such a file is opened through a link whose name is valid UTF-8; everything the
// editor does with the file (probing, playing, exporting) goes through that link.
namespace ByteNamedFile {

// The path by which the file at `path` (its bytes, absolute or relative) can be opened: the path
// itself when its bytes are valid UTF-8; otherwise a link to the file in
// "Morvane-names/<device>-<inode>/" of the private temporary folder, named as Qt shows the name
// (bad bytes as replacement characters). One link per file, kept for later runs (a running
// instance may be handed it). Throws FileSystemError when the file or the link cannot be made,
// TemporaryFolderError when there is no private folder.
QString openablePath(const QByteArray& path);

// A local file URL, whose percent-encoded bytes survive where QUrl::toLocalFile() loses them, as
// openablePath(); none for any other URL.
std::optional<QString> localPath(const QUrl& url);

// A file named on the command line, or handed over by another start of the program, by the
// bytes of its absolute path: openablePath(); when no link can be made, the name as Qt reads it,
// which the load then reports as a file it cannot open.
QString commandLineFile(const QByteArray& argument);

// The folder the file at `path` lies in: for a link made by openablePath() the real folder (none
// when that folder's name is not valid UTF-8 either), else the path's own folder.
std::optional<QString> folderOf(const QString& path);

} // namespace ByteNamedFile
} // namespace morvane
