#pragma once

#include "core/EffectStage.h"
#include "render/FragmentExportStage.h"

// Look-ups in the list of stages an export is handed.
namespace morvane::FragmentExportStages {

// The stage of that kind in the list; null when the list has none.
const FragmentExportStage* find(const FragmentExportStageList& stages, EffectStage kind);
// Whether the list draws what the records carry for that stage over start…end.
bool draws(const FragmentExportStageList& stages, EffectStage kind, const EffectRecords& drawn,
           double start, double end);

} // namespace morvane::FragmentExportStages
