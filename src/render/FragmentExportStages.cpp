#include "render/FragmentExportStages.h"

#include <algorithm>

namespace morvane::FragmentExportStages {

const FragmentExportStage* find(const FragmentExportStageList& stages, EffectStage kind) {
    const auto found = std::find_if(stages.begin(), stages.end(), [kind](const auto& stage) {
        return stage && stage->stage() == kind;
    });
    return found != stages.end() ? found->get() : nullptr;
}

bool draws(const FragmentExportStageList& stages, EffectStage kind, const EffectRecords& drawn,
           double start, double end) {
    const FragmentExportStage* stage = find(stages, kind);
    return stage && stage->draws(drawn, start, end);
}

} // namespace morvane::FragmentExportStages
