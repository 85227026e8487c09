#include "render/FragmentExportSupport.h"

#include "document/FeatureTable.h"
#include "render/FragmentEffectQueries.h"
#include "render/FragmentExportStages.h"

#include <algorithm>

namespace morvane::FragmentExportSupport {

std::optional<FragmentExportError::Case> refusal(const ClipSegment& segment,
                                                 const FragmentExportStageList& stages) {
    return refusal(segment, segment.start, segment.end, stages);
}

std::optional<FragmentExportError::Case> refusal(const ClipSegment& segment, double start,
                                                 double end,
                                                 const FragmentExportStageList& stages) {
    using Case = FragmentExportError::Case;
    // The per-frame rendering path (speed effects, blur of an inserted video) draws every
    // effect itself; only subtitle lines with word-block typography are beyond it.
    if (segment.requiresNativeEffectsExport()) {
        const auto& subtitles = segment.subtitles;
        if (!segment.audioOnly && subtitles && subtitles->burnIn) {
            const auto styled = [&](const SubtitleTrack& track) {
                return track.burnIn && FragmentEffectQueries::anyStyledCueInRange(
                                           track.cues.vector(), start, end - start);
            };
            const bool refused = subtitles->timelineTracks
                                     ? std::any_of(subtitles->timelineTracks->begin(),
                                                   subtitles->timelineTracks->end(), styled)
                                     : styled(*subtitles);
            if (refused)
                return Case::burnedInSubtitles;
        }
        return std::nullopt;
    }
    if (segment.audioOnly)
        return std::nullopt;
    const EffectRecords drawn = FeatureTable::drawnIn(segment, start, end);
    for (const EffectStage stage : effectStageOrder)
        if (FeatureTable::carries(drawn, stage) &&
            !FragmentExportStages::draws(stages, stage, drawn, start, end))
            return FeatureTable::refusalOf(stage);
    return std::nullopt;
}

} // namespace morvane::FragmentExportSupport
