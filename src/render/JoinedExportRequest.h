#pragma once

#include "audio/VideoAudioPreparedClip.h"
#include "render/FragmentExportRequest.h"
#include "render/JoinedExportPlan.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace morvane {

// The fragments of one source to be joined into one file.
struct JoinedExportRequest {
    // The ffmpeg program.
    QString executable;
    // The stages that draw the parts' pictures.
    FragmentExportStageList stages;
    // Makes the sound of the parts' media overlays.
    FragmentMediaAudio mediaAudio;
    QString input;
    QString output;
    JoinedExportPlan plan;
    std::int64_t videoStreamIndex = 0;
    std::optional<std::int64_t> audioStreamIndex;
    std::int64_t sourceWidth = 0;
    std::int64_t sourceHeight = 0;
    // The frame rate of the parts of a re-encoded join; 30 when not above 0 or not finite.
    double frameRate = 30;
    std::optional<std::vector<VideoAudioPreparedClip>> preparedAudioClips;
    std::optional<double> sourceDuration;
    // Progress in 0…1, exactly 1 once the file is in place.
    std::function<void(double)> onProgress;
};

} // namespace morvane
