#pragma once

#include "core/EffectStage.h"
#include "render/FragmentExportStage.h"

#include <optional>

// Look-ups in the list of stages an export is handed.
namespace morvane::FragmentExportStages {

// The stage of that kind in the list; null when the list has none.
const FragmentExportStage* find(const FragmentExportStageList& stages, EffectStage kind);
// Why the list cannot draw what `drawn` (drawn of `records` over start…end) carries for that
// stage: the stage's own refusal, or the feature's when the list has no such stage. None when
// it draws them.
std::optional<FragmentExportError> refusal(const FragmentExportStageList& stages, EffectStage kind,
                                           const EffectRecords& records, const EffectRecords& drawn,
                                           double start, double end);

} // namespace morvane::FragmentExportStages
