/*
 * Supplies exports with two things: the ordered list of stages that draw on fragments, and the
 * pair of VideoMediaExport members that stand for the sound of media overlays.
 */
#include "editor/assembly/StandardExportStages.h"

#include "blur/render/BlurExportStage.h"
#include "dynamic/render/DynamicExportStage.h"
#include "media/render/MediaExportStage.h"
#include "media/render/VideoMediaExport.h"
#include "reframe/render/LayoutExportStage.h"
#include "subtitles/render/SubtitlesExportStage.h"
#include "text/render/TextExportStage.h"
#include "zoom/render/AutoZoomExportStage.h"

namespace morvane {

// Each call makes new stage objects, so two lists never share one.
FragmentExportStageList standardExportStages() {
    // One stage a line, in stage order.
    // clang-format off
    return {
        std::make_shared<LayoutExportStage>(),
        std::make_shared<BlurExportStage>(),
        std::make_shared<MediaExportStage>(),
        std::make_shared<AutoZoomExportStage>(),
        std::make_shared<TextExportStage>(),
        std::make_shared<DynamicExportStage>(),
        std::make_shared<SubtitlesExportStage>(),
    };
    // clang-format on
}

FragmentMediaAudio standardMediaAudio() {
    // Designated initializers must keep the order in which FragmentMediaAudio declares its fields.
    return {
        .audioClips = VideoMediaExport::audioClips,
        .sidechainClips = VideoMediaExport::sidechainClips,
    };
}

} // namespace morvane
