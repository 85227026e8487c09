/*
 * Tells ahead of an export whether a list of stages can draw a segment's effects, by narrowing its
 * effect records to a time range and putting those to the stages one by one until one refuses.
 */
#include "render/FragmentExportSupport.h"

#include "document/ClipSegment.h"
#include "document/FeatureTable.h"
#include "render/FragmentExportStages.h"

namespace morvane::FragmentExportSupport {

std::optional<FragmentExportError> refusal(const ClipSegment& segment,
                                           const FragmentExportStageList& stages) {
    return refusal(segment, segment.start, segment.end, stages);
}

std::optional<FragmentExportError> refusal(const ClipSegment& segment, double start, double end,
                                           const FragmentExportStageList& stages) {
    // The per-frame rendering path (speed effects, blur of an inserted video) draws every
    // effect itself.
    if (segment.requiresNativeEffectsExport() || segment.audioOnly)
        return std::nullopt;
    const EffectRecords drawn = FeatureTable::drawnIn(segment, start, end);
    // The exporter's own check walks the same order, so with equal records and stages both stop at
    // the same refusal.
    for (const EffectStage stage : effectStageOrder)
        if (FeatureTable::carries(drawn, stage))
            if (std::optional<FragmentExportError> refused =
                    FragmentExportStages::refusal(stages, stage, segment, drawn, start, end))
                return refused;
    // Also reached with an empty stage list when the range carries no effects.
    return std::nullopt;
}

} // namespace morvane::FragmentExportSupport
