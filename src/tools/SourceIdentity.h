#pragma once

#include <QString>

#include <optional>

// The fingerprint of a source file, by which tracks, analyses and caches know that they were
// made from this very file. It belongs to the reprojection's family of identities (its clock
// identity lives with the timeline), hence the namespace.
namespace morvane::TrackingReprojection {

// The identity of a source file: SHA-256 (64 lower-case hex digits) of its resolved path,
// device, inode, size and modification time. It changes when the file is replaced, moved to
// another volume or rewritten. Throws SourceIdentityError when the file cannot be read.
QString sourceIdentity(const QString& path);
// The same identity, or none without a path or when the file cannot be read.
std::optional<QString> readableSourceIdentity(const std::optional<QString>& path);
// Whether the file at `path` can be read and still has `identity`.
bool hasSourceIdentity(const QString& path, const QString& identity);

} // namespace morvane::TrackingReprojection
