#pragma once

#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioDucking.h"
#include "document/MoreFeatureRecords.h"
#include "dynamic/VideoDynamicOverlay.h"
#include "media/VideoMediaOverlay.h"
#include "platform/CowOptional.h"
#include "platform/CowVector.h"
#include "speed/VideoSpeedEffect.h"
#include "subtitles/SubtitleTrack.h"
#include "text/VideoTextOverlay.h"
#include "tracking/VideoAutoZoom.h"
#include "tracking/VideoBlurRegion.h"

#include <optional>

namespace morvane {

// Held through a shared holder, so that the records do not need the plan's header.
struct VerticalReframe;

// The effect records that a fragment and the live selection both hold: the single-value
// features and the record lists. Which of them there are, and what each one means to the
// project file, the export and the preview, is said once in FeatureTable.
struct EffectRecords {
    std::optional<VideoAudioDucking> primaryAudioDucking;
    CowOptional<VerticalReframe> verticalReframe;
    std::optional<SubtitleTrack> subtitles;
    CowVector<VideoBlurRegion> blurRegions;
    CowVector<VideoAutoZoom> autoZooms;
    CowVector<VideoTextOverlay> videoTexts;
    CowVector<VideoAudioClip> audioClips;
    CowVector<VideoMediaOverlay> videoMedia;
    CowVector<VideoDynamicOverlay> videoDynamics;
    CowVector<VideoSpeedEffect> speedEffects;
    // The records of the features whose entries keep them by key.
    MoreFeatureRecords more;

    bool operator==(const EffectRecords&) const;
};

} // namespace morvane
