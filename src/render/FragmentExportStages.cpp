#include "render/FragmentExportStages.h"

#include "render/LayoutExportStage.h"

namespace morvane::FragmentExportStages {

const std::vector<const FragmentExportStage*>& all() {
    static const LayoutExportStage layout;
    static const std::vector<const FragmentExportStage*> stages{&layout};
    return stages;
}

const FragmentExportStage* find(EffectStage kind) {
    for (const FragmentExportStage* stage : all())
        if (stage->stage() == kind)
            return stage;
    return nullptr;
}

} // namespace morvane::FragmentExportStages
