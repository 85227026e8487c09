#pragma once

#include "render/FragmentExportRequest.h"

namespace morvane {

// The export's stages, in the order of EffectStage: what the program's exports are handed.
// Each feature that draws on exported pictures adds its one line here.
FragmentExportStageList standardExportStages();

// How the program's exports make the sound of media overlays: the media feature's export.
FragmentMediaAudio standardMediaAudio();

} // namespace morvane
