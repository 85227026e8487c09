#pragma once

#include "tools/MediaTools.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace morvane {

// Finds outside programs. Nothing is cached: every call searches again, so a program installed
// while the editor runs is found by the next call. Not finding one is no error here; callers
// report it (MorvaneError::missingTool).
namespace ToolLocator {

// The first executable regular file among candidates(name, the resource folder, $PATH).
std::optional<QString> locateExecutable(const QString& name);

// ffmpeg, then ffprobe, each found the same way. The one place that finds ffprobe: no code
// derives it from ffmpeg's folder.
MediaTools locateMediaTools();

// The places searched for `name`, in order: <resources>/Tools/<name> and <resources>/<name>
// (programs shipped with the editor win), the fixed folders /usr/local/bin and /usr/bin, then
// each non-empty entry of `pathVariable` (":"-separated, in its order; a relative entry counts
// from the current folder). Each path is standardised ("." and ".." resolved as text, links
// kept); a path already listed is not listed again.
QStringList candidates(const QString& name, const QString& resources, const QString& pathVariable);

// The first path that names a regular file (links followed) the current user may execute.
std::optional<QString> firstExecutable(const QStringList& paths);

} // namespace ToolLocator

} // namespace morvane
