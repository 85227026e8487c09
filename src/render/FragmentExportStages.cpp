#include "render/FragmentExportStages.h"

#include "render/AutoZoomExportStage.h"
#include "render/LayoutExportStage.h"
#include "render/SubtitlesExportStage.h"

namespace morvane::FragmentExportStages {

const std::vector<const FragmentExportStage*>& all() {
    static const LayoutExportStage layout;
    static const AutoZoomExportStage zoom;
    static const SubtitlesExportStage subtitles;
    static const std::vector<const FragmentExportStage*> stages{&layout, &zoom, &subtitles};
    return stages;
}

const FragmentExportStage* find(EffectStage kind) {
    for (const FragmentExportStage* stage : all())
        if (stage->stage() == kind)
            return stage;
    return nullptr;
}

bool draws(EffectStage kind, const EffectRecords& drawn, double start, double end) {
    const FragmentExportStage* stage = find(kind);
    return stage && stage->draws(drawn, start, end);
}

} // namespace morvane::FragmentExportStages
