#pragma once

#include "core/EffectStage.h"
#include "render/FragmentExportStage.h"

#include <vector>

namespace morvane::FragmentExportStages {

// The fragment export's stages that this build has, in the fixed order of EffectStage.
const std::vector<const FragmentExportStage*>& all();
// The stage of that kind; null while it is not in this build.
const FragmentExportStage* find(EffectStage kind);

} // namespace morvane::FragmentExportStages
