#pragma once

#include "timeline/BaseTimeline.h"

#include <QString>

#include <optional>

namespace morvane::TrackingReprojection {

// The identity of a source file: SHA-256 (64 lower-case hex digits) of its resolved path,
// device, inode, size and modification time. It changes when the file is replaced, moved to
// another volume or rewritten. Throws SourceIdentityError when the file cannot be read.
QString sourceIdentity(const QString& path);

// The identity of a montage's time base: SHA-256 of the runs of material it plays, in order.
// Two timelines that play the same material in the same order share it; black at the end does
// not count. Without a timeline, the identity timeline of the source is used.
QString clockIdentity(const std::optional<BaseTimeline>& timeline, double sourceDuration);

} // namespace morvane::TrackingReprojection
