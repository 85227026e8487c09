#pragma once

#include "render/FragmentExportRequest.h"

namespace morvane {

// The export's stages, in the order of EffectStage: what the program's exports are handed.
// Each feature that draws on exported pictures adds its one line here.
FragmentExportStageList standardExportStages();

} // namespace morvane
