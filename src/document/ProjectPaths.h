#pragma once

#include "document/EditorProject.h"

#include <QString>

#include <map>
#include <optional>

namespace morvane {

// The path of `file` relative to `folder`, both absolute file-system paths: "." and ".." steps
// are removed from both, the leading components they share (exact, case-sensitive) are dropped,
// and one ".." for every remaining folder component precedes the remaining file components,
// joined with "/". A file inside the folder gives its name alone, the folder itself gives "".
// Never fails; links are not resolved.
QString relativePath(const QString& folder, const QString& file);

// The source's file name when the source lies in the project file's folder, the two folders
// compared as written, without resolving links; otherwise none.
std::optional<QString> relativeSourcePath(const QString& projectFile, const QString& sourcePath);

// One member per distinct path of inserted media (the overlays of every fragment and of the live
// selection, the media spans of the main track, the webcam recording) and of added audio (the
// clips of every fragment and of the live selection): the path as stored in the record → the
// path relative to `projectFolder`.
std::map<QString, QString> relativeMediaPaths(const EditorProject& project,
                                              const QString& projectFolder);
std::map<QString, QString> relativeAudioPaths(const EditorProject& project,
                                              const QString& projectFolder);

} // namespace morvane
