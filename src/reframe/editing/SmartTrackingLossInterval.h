#pragma once

#include <QUuid>

#include <set>

namespace morvane {

// A stretch of one scene (or of a layout without scenes) of the selection's smart layout, with
// the panels that hold a tracked sample without confidence in it (possibly none).
struct SmartTrackingLossInterval {
    double start = 0;
    // Greater than `start`.
    double end = 0;
    std::set<QUuid> panelIDs;

    bool operator==(const SmartTrackingLossInterval&) const = default;
};

} // namespace morvane
