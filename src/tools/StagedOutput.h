#pragma once

#include <QString>

namespace morvane::StagedOutput {

// A hidden file name in `folder`: prefix + new upper-case UUID + "." + extension (the name ends
// with "." when the extension is empty). Nothing is created, but the name is noted
// (AbandonedWork) so that a later run removes the file if this one is killed while writing it;
// every call draws a new UUID, so concurrent jobs never share a name.
QString path(const QString& folder, const QString& prefix, const QString& extension);

// The staged file of an export: refuses a destination that is the input file (OutputGuard),
// then names ".Morvane-<UUID>.<extension of the destination>" in the destination's folder, on
// the destination's file system, so that publishing it is one rename.
QString forDestination(const QString& input, const QString& destination);

// The text after the last full stop of the file name; none for a name that only begins with
// one (".hidden") or has none.
QString pathExtension(const QString& path);

} // namespace morvane::StagedOutput
