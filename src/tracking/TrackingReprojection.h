#pragma once

#include "core/ReframeSample.h"
#include "core/SubjectBox.h"
#include "timeline/BaseTimeline.h"

#include <QString>

#include <optional>

namespace morvane::TrackingReprojection {

// A position or box carried through a tracking projection may lie outside the canvas it is drawn
// on, but not without bound: finite, with |x|, |y| (and a box's positive width and height) at
// most 4096 canvas units.
bool validPoint(const ReframeSample::Center& point);
bool validBox(const SubjectBox& box);

// The identity of a source file: SHA-256 (64 lower-case hex digits) of its resolved path,
// device, inode, size and modification time. It changes when the file is replaced, moved to
// another volume or rewritten. Throws SourceIdentityError when the file cannot be read.
QString sourceIdentity(const QString& path);

// The identity of a montage's time base: SHA-256 of the runs of material it plays, in order.
// Two timelines that play the same material in the same order share it; black at the end does
// not count. Without a timeline, the identity timeline of the source is used.
QString clockIdentity(const std::optional<BaseTimeline>& timeline, double sourceDuration);

} // namespace morvane::TrackingReprojection
