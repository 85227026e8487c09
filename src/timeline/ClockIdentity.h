#pragma once

#include "timeline/BaseTimeline.h"

#include <QString>

#include <optional>

// The fingerprint of a montage's time base, by which tracks and word timings know that they were
// measured on this clock. It belongs to the reprojection's family of identities (the source
// file's identity lives with the outside tools), hence the namespace.
namespace morvane::TrackingReprojection {

// The identity of a montage's time base: SHA-256 of the runs of material it plays, in order.
// Two timelines that play the same material in the same order share it; black at the end does
// not count. Without a timeline, the identity timeline of the source is used.
QString clockIdentity(const std::optional<BaseTimeline>& timeline, double sourceDuration);

} // namespace morvane::TrackingReprojection
