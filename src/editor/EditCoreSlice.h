#pragma once

#include "document/EffectRecords.h"
#include "platform/CowVector.h"
#include "timeline/BaseTimeline.h"
#include "webcam/WebcamTrack.h"
#include <QUuid>
#include <optional>

namespace morvane {

struct ClipSegment;

// The core's part of the undo snapshot: the range, the fragments and their selection, the sound
// chosen for the selection, the main track's edit list, the working selection's effects and the
// project's webcam recording (whose pieces live in the effects' and the fragments' media lists).
struct EditCoreSlice {
    double start = 0;
    double end = 0;
    CowVector<ClipSegment> segments;
    std::optional<QUuid> selected;
    bool nextBoundaryStartsNewFragment = false;
    bool audioOnly = false;
    bool originalAudioMuted = false;
    std::optional<int> audioStreamIndex;
    std::optional<BaseTimeline> baseTimeline;
    // The working selection's effects.
    EffectRecords effects;
    std::optional<WebcamTrack> webcamTrack;
    bool operator==(const EditCoreSlice&) const = default;
};

} // namespace morvane
