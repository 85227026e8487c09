#pragma once

#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioDucking.h"
#include "dynamic/VideoDynamicOverlay.h"
#include "media/VideoMediaOverlay.h"
#include "platform/CowVector.h"
#include "reframe/VerticalReframe.h"
#include "speed/VideoSpeedEffect.h"
#include "subtitles/SubtitleTrack.h"
#include "text/VideoTextOverlay.h"
#include "tracking/VideoAutoZoom.h"
#include "tracking/VideoBlurRegion.h"
#include "webcam/WebcamTrack.h"

#include <optional>

namespace morvane {

// The features' part of a document as its project file holds it: the live selection's ducking
// of the primary sound, 9:16 plan, subtitles and effect lists, and the webcam recording. Opening
// a project fills it and saving writes it back unchanged, so that a project keeps the work of
// every feature, also of one whose editing this build does not offer yet. A feature's editing
// takes its own part over from here.
struct ProjectFeatureState {
    std::optional<VideoAudioDucking> primaryAudioDucking;
    std::optional<VerticalReframe> verticalReframe;
    std::optional<SubtitleTrack> subtitles;
    CowVector<VideoBlurRegion> blurRegions;
    CowVector<VideoAutoZoom> autoZooms;
    CowVector<VideoTextOverlay> videoTexts;
    CowVector<VideoAudioClip> audioClips;
    CowVector<VideoMediaOverlay> videoMedia;
    CowVector<VideoDynamicOverlay> videoDynamics;
    CowVector<VideoSpeedEffect> speedEffects;
    std::optional<WebcamTrack> webcamTrack;

    bool operator==(const ProjectFeatureState&) const = default;
};

} // namespace morvane
