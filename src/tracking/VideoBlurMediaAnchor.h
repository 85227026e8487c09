#pragma once

#include "platform/Json.h"

#include <QString>

namespace morvane {

// The file identity and time offset of the inserted video a blur region was attached to. A
// region's track stays valid only while a fresh anchor of that video matches the stored one.
struct VideoBlurMediaAnchor {
    // TrackingReprojection::sourceIdentity of the inserted video's file.
    QString sourceIdentity;
    // The inserted video's source offset minus its start.
    double sourceDelta = 0;

    bool operator==(const VideoBlurMediaAnchor&) const = default;

    // A non-empty identity of at most 16,384 UTF-8 bytes and a finite delta within ±31,536,000.
    bool isValid() const;
    // Equal identities and deltas less than 1e-6 apart.
    bool matches(const VideoBlurMediaAnchor& other) const;
};

// Both keys are required.
void to_json(Json& j, const VideoBlurMediaAnchor& anchor);
void from_json(const Json& j, VideoBlurMediaAnchor& anchor);

} // namespace morvane
