/*
 * Finds a stage by its kind and asks why a fragment's records would be refused. A listed stage
 * decides for itself; FeatureTable answers for a kind that has none.
 */
#include "render/FragmentExportStages.h"

#include "document/FeatureTable.h"

#include <algorithm>

namespace morvane::FragmentExportStages {

const FragmentExportStage* find(const FragmentExportStageList& stages, EffectStage kind) {
    const auto found = std::find_if(stages.begin(), stages.end(), [kind](const auto& stage) {
        // Null entries are skipped, and the first of several matching stages wins.
        return stage && stage->stage() == kind;
    });
    // The pointer is borrowed: it stays valid only while a shared_ptr still owns the stage.
    return found != stages.end() ? found->get() : nullptr;
}

std::optional<FragmentExportError> refusal(const FragmentExportStageList& stages, EffectStage kind,
                                           const EffectRecords& records, const EffectRecords& drawn,
                                           double start, double end) {
    // A listed stage's answer is final, so when it gives no refusal the table is not asked.
    if (const FragmentExportStage* stage = find(stages, kind))
        return stage->refusal(records, drawn, start, end);
    if (const std::optional<FragmentExportError::Case> refused = FeatureTable::refusalOf(kind))
        return FragmentExportError(*refused);
    return std::nullopt;
}

} // namespace morvane::FragmentExportStages
