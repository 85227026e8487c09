/*
 * Checks the fragments of a joined export and turns them into a plan with one mode and one canvas
 * for all. `make()` validates before it picks the mode, and picks the mode before it plans the
 * segments, because only a lossless picture export moves starts back to key frames. `duration()`
 * then sums the planned segments, moved starts included.
 */
#include "render/JoinedExportPlan.h"

#include "core/FragmentExportError.h"
#include "core/KeyframeMath.h"
#include "core/MorvaneError.h"
#include "document/ClipSegment.h"
#include "document/DocumentRules.h"
#include "document/FeatureTable.h"
#include "reframe/VerticalReframe.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace morvane {

namespace {

// Keeps the order of first appearance; paths are compared as text, so two spellings of one file
// are both listed.
void appendDistinct(QStringList& list, const QString& path) {
    if (!list.contains(path))
        list << path;
}

// The synthetic clip that stands for the primary soundtrack of a fragment with ducking.
VideoAudioClip primarySoundtrack(const ClipSegment& segment) {
    // The segment must have `primaryAudioDucking`, which is dereferenced below. Running from 0 to
    // the segment's end, the clip covers the whole fragment.
    VideoAudioClip clip;
    clip.id = VideoAudioClip::primaryMixID();
    clip.name = QStringLiteral("Основная дорожка");
    clip.sourcePath = QStringLiteral("/primary");
    clip.sourceStreamIndex = 0;
    clip.sourceDuration = segment.end;
    clip.sourceOffset = 0;
    clip.start = 0;
    clip.end = segment.end;
    clip.gain = 1;
    clip.enabled = true;
    clip.ducking = *segment.primaryAudioDucking;
    return clip;
}

ClipSegment planned(const ClipSegment& segment, bool moveToKeyframe,
                    std::span<const double> keyframes) {
    // The range is taken before any move to a key frame, so the effects are selected for the
    // fragment as it was asked for.
    const double start = segment.start;
    const double end = segment.end;
    ClipSegment result = segment;

    std::vector<VideoAudioClip> audio = segment.audioClips.vector();
    // Goes only into this local list, so that the soundtrack's ducking is searched for side chains
    // like a clip's; the planned segment never receives the synthetic clip.
    if (segment.primaryAudioDucking)
        audio.push_back(primarySoundtrack(segment));
    const std::set<QUuid> sidechainIDs = VideoAudioClip::requiredSidechainIDs(audio, start, end);
    const std::set<QUuid> sidechainTracks =
        VideoAudioClip::requiredSidechainTrackIDs(audio, start, end);

    // True when an enabled clip ducks under the primary mix or the primary soundtrack's own
    // ducking is on.
    const bool primaryKeysDucking =
        std::any_of(audio.begin(), audio.end(),
                    [](const VideoAudioClip& clip) {
                        return clip.ducking.enabled && clip.ducking.detectorSources().contains(
                                                           VideoAudioDuckingSource::primaryMix());
                    }) ||
        (segment.primaryAudioDucking && segment.primaryAudioDucking->enabled);
    FeatureTable::keepForExport(result, start, end,
                                {sidechainIDs, sidechainTracks, primaryKeysDucking}, true);

    if (moveToKeyframe) {
        // With key frames at 0, 4 and 8, a start of 5 moves to 4 and the end stays, so the part
        // grows by one second.
        const std::optional<double> keyframe = KeyframeMath::previousKeyframe(start, keyframes);
        if (!keyframe)
            throw MorvaneError(MorvaneError::Case::noKeyframes);
        result.start = *keyframe;
    }
    return result;
}

} // namespace

bool JoinedExportPlan::needsRendering(const ClipSegment& segment) {
    return segment.originalAudioMuted || segment.requiresNativeEffectsExport() ||
           FeatureTable::rendersIn(segment);
}

JoinedExportPlan JoinedExportPlan::make(std::span<const ClipSegment> segments, ExportMode mode,
                                        std::span<const double> keyframes, std::int64_t sourceWidth,
                                        std::int64_t sourceHeight, bool normalizeAudio) {
    JoinedExportPlan plan;
    // Reads the segments as given, before planned() reduces their effects.
    for (const ClipSegment& segment : segments)
        FeatureTable::forEachFile(segment, [&](FeaturePaths paths, const QString& path) {
            appendDistinct(paths == FeaturePaths::audio ? plan.protectedAudioSources
                                                        : plan.protectedMediaSources,
                           path);
        });
    const auto invalid = [] { return MorvaneError(MorvaneError::Case::invalidRange); };
    if (segments.empty())
        throw invalid();
    // A zero length is refused as well, since the end must be greater than the start; NaN and
    // infinity fail the finite tests.
    for (const ClipSegment& segment : segments)
        if (!std::isfinite(segment.start) || segment.start < 0 || !std::isfinite(segment.end) ||
            !(segment.end > segment.start))
            throw invalid();
    const bool audioOnly = segments.front().audioOnly;
    for (const ClipSegment& segment : segments)
        if (segment.audioOnly != audioOnly)
            throw MorvaneError(MorvaneError::Case::mixedJoinedMedia);
    // The checks that concern pictures are skipped for sound only.
    for (const ClipSegment& segment : segments)
        if (!FeatureTable::validForExport(segment, true, FeatureExportCheck::always) ||
            (!audioOnly &&
             !FeatureTable::validForExport(segment, true, FeatureExportCheck::withPictures)))
            throw invalid();

    // Sound only stays lossless even when precise was asked for. Otherwise a single fragment that
    // needs rendering makes the whole join precise, so that the parts are not a mixture of copied
    // and encoded pictures.
    if (audioOnly)
        plan.mode = ExportMode::lossless;
    else if (mode == ExportMode::precise ||
             std::any_of(segments.begin(), segments.end(), needsRendering))
        plan.mode = ExportMode::precise;
    else
        plan.mode = ExportMode::lossless;

    // The first fragment alone sets the canvas for all; without a reframe, odd source sides grow
    // by one.
    const ClipSegment& first = segments.front();
    if (first.verticalReframe) {
        plan.width = first.verticalReframe->outputWidth;
        plan.height = first.verticalReframe->outputHeight();
    } else {
        plan.width = sourceWidth + sourceWidth % 2;
        plan.height = sourceHeight + sourceHeight % 2;
    }
    // Only a copied picture has to begin on a key frame, so sound and encoded parts keep their
    // exact starts.
    const bool moveToKeyframe = !audioOnly && plan.mode == ExportMode::lossless;
    for (const ClipSegment& segment : segments)
        plan.segments.push_back(planned(segment, moveToKeyframe, keyframes));
    plan.audioOnly = audioOnly;
    plan.normalizeAudio = normalizeAudio;
    return plan;
}

double JoinedExportPlan::duration() const {
    double total = 0;
    for (const ClipSegment& segment : segments)
        total += DocumentRules::exportedLength(segment, segment.start);
    return total;
}

} // namespace morvane
