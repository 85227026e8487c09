#pragma once

#include "core/SubjectBox.h"

#include <QImage>
#include <QUuid>

#include <optional>

namespace morvane {

// What the sheet that ties a text to an object shows: the canvas frame at `start` on which the
// user boxes the object, the box proposed, and the range that will be tracked (or, for a manual
// key, the time the key is stored at).
struct VideoTextTrackingSetup {
    // New for every set-up: names the sheet.
    QUuid id = QUuid::createUuid();
    QUuid overlayID;
    // The tracking canvas at `start`, at the grabbed frame's pixel size.
    QImage image;
    SubjectBox initialBox;
    double start = 0;
    double end = 0;
    // The sheet stores a key instead of tracking.
    bool manualOnly = false;
    // `start` when the set-up repairs the track from a time.
    std::optional<double> repairFrom;

    bool operator==(const VideoTextTrackingSetup&) const = default;
};

} // namespace morvane
