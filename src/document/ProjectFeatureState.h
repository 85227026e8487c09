#pragma once

#include "document/EffectRecords.h"
#include "webcam/WebcamTrack.h"

#include <optional>

namespace morvane {

// The features' part of a document as its project file holds it: the live selection's effect
// records and the webcam recording. Opening a project fills it and saving writes it back
// unchanged, so that a project keeps the work of every feature, also of one whose editing this
// build does not offer yet. A feature's editing takes its own part over from here.
struct ProjectFeatureState : EffectRecords {
    std::optional<WebcamTrack> webcamTrack;

    bool operator==(const ProjectFeatureState&) const = default;
};

} // namespace morvane
