#pragma once

#include "core/EffectStage.h"
#include "render/FragmentExportStage.h"

#include <vector>

namespace morvane::FragmentExportStages {

// The fragment export's stages that this build has, in the fixed order of EffectStage.
const std::vector<const FragmentExportStage*>& all();
// The stage of that kind; null while it is not in this build.
const FragmentExportStage* find(EffectStage kind);
// Whether this build draws what the records carry for that stage over start…end.
bool draws(EffectStage kind, const EffectRecords& drawn, double start, double end);

} // namespace morvane::FragmentExportStages
