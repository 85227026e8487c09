#include "transcript/editing/TranscriptEditLimits.h"

#include "document/BaseTimelineRetimingClip.h"

#include <cmath>

namespace morvane {

namespace {

constexpr std::size_t maximumFragments = 10000;
constexpr std::int64_t maximumTotalPieces = 10000;
constexpr std::int64_t maximumBlurPieces = 32;
constexpr std::int64_t maximumEffectPieces = 128;
// Two maps that continue each other within this are one piece.
constexpr double continuity = 0.000000001;

// Into how many separate pieces the edit cuts an interval of the timeline before it.
std::int64_t pieces(const BaseTimelineEdit& edit, double start, double end) {
    std::int64_t count = 0;
    const BaseTimelineTimeMap* previous = nullptr;
    const std::vector<BaseTimelineTimeMap> maps = edit.intersections(start, end);
    for (const BaseTimelineTimeMap& map : maps) {
        const bool continues = previous &&
                               std::abs(previous->oldEnd - map.oldStart) <= continuity &&
                               std::abs(previous->newEnd - map.newStart) <= continuity &&
                               std::abs(previous->offset() - map.offset()) <= continuity;
        if (!continues)
            ++count;
        previous = &map;
    }
    return count;
}

template <class T>
bool listFits(const BaseTimelineEdit& edit, const CowVector<T>& list, std::int64_t limit) {
    std::int64_t sum = 0;
    for (const T& item : list) {
        sum += pieces(edit, item.start, item.end);
        if (sum > limit)
            return false;
    }
    return true;
}

bool cheaplyFits(const BaseTimelineEdit& edit, const ClipSegment& fragment) {
    return listFits(edit, fragment.blurRegions, maximumBlurPieces) &&
           listFits(edit, fragment.autoZooms, maximumEffectPieces) &&
           listFits(edit, fragment.speedEffects, maximumEffectPieces) &&
           listFits(edit, fragment.videoTexts, maximumEffectPieces) &&
           listFits(edit, fragment.audioClips, maximumEffectPieces) &&
           listFits(edit, fragment.videoMedia, maximumEffectPieces) &&
           listFits(edit, fragment.videoDynamics, maximumEffectPieces);
}

bool isValid(const ClipSegment& fragment) {
    return VideoBlurRegion::valid(fragment.blurRegions.vector()) &&
           VideoAutoZoom::valid(fragment.autoZooms.vector()) &&
           VideoSpeedEffect::valid(fragment.speedEffects.vector(), true) &&
           VideoTextOverlay::valid(fragment.videoTexts.vector()) &&
           VideoAudioClip::valid(fragment.audioClips.vector()) &&
           VideoMediaOverlay::valid(fragment.videoMedia.vector()) &&
           VideoDynamicOverlay::valid(fragment.videoDynamics.vector()) &&
           (!fragment.subtitles || fragment.subtitles->isValid()) &&
           (!fragment.verticalReframe || fragment.verticalReframe->isValid());
}

} // namespace

bool TranscriptEditLimits::fits(const BaseTimelineEdit& edit, const EditState& baseline) {
    const EditCoreSlice& core = baseline.core;
    ClipSegment whole;
    static_cast<EffectRecords&>(whole) = core.effects;
    whole.primaryAudioDucking = std::nullopt;
    whole.name = QStringLiteral("Монтаж");
    whole.start = 0;
    whole.end = edit.before.duration();

    if (!cheaplyFits(edit, whole))
        return false;
    for (const ClipSegment& fragment : core.segments)
        if (!cheaplyFits(edit, fragment))
            return false;
    std::int64_t total = 0;
    for (const ClipSegment& fragment : core.segments) {
        total += pieces(edit, fragment.start, fragment.end);
        if (total > maximumTotalPieces)
            return false;
    }

    if (const std::optional<ClipSegment> retimed = BaseTimelineRetiming::selection(whole, edit);
        retimed && !isValid(*retimed))
        return false;
    std::size_t count = 0;
    for (const ClipSegment& fragment : core.segments) {
        for (const ClipSegment& piece : BaseTimelineRetiming::clip(fragment, edit)) {
            if (++count > maximumFragments || !isValid(piece))
                return false;
        }
    }
    return true;
}

} // namespace morvane
