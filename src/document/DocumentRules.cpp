/*
 * Answers questions about an edited document from its timeline, media info and fragments: its
 * length, the audio streams it offers, where key frames fall on the edited axis, and where an
 * export starts and how long it lasts. The functions keep no state between calls. For an export,
 * exportsFromExactStart() decides whether exportStart() returns the fragment's own start or looks
 * for an earlier key frame, and exportedLength() measures from the start it is given.
 */
#include "document/DocumentRules.h"

#include "core/KeyframeMath.h"
#include "document/FeatureTable.h"
#include "reframe/VerticalReframe.h"
#include "speed/VideoSpeedClock.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace morvane {

double DocumentRules::baseDuration(const std::optional<BaseTimeline>& timeline,
                                   const std::optional<MediaInfo>& mediaInfo) {
    // The timeline wins over the media info; with neither the duration is 0.
    if (timeline)
        return timeline->duration();
    return mediaInfo ? mediaInfo->duration : 0;
}

double DocumentRules::frameDuration(const std::optional<MediaInfo>& mediaInfo) {
    return mediaInfo ? mediaInfo->frameDuration : fallbackFrameDuration;
}

std::vector<AudioTrack> DocumentRules::audioTracks(const std::optional<MediaInfo>& mediaInfo,
                                                   const std::optional<BaseTimeline>& timeline) {
    if (mediaInfo && !mediaInfo->audioTracks.empty())
        return mediaInfo->audioTracks;
    const bool playsInsertedMedia =
        timeline &&
        std::any_of(timeline->spans.begin(), timeline->spans.end(),
                    [](const BaseTimelineSpan& span) { return span.source.has_value(); });
    if (!playsInsertedMedia)
        return {};
    return {AudioTrack{.id = 1,
                       .ordinal = 0,
                       .codec = QStringLiteral("PCM"),
                       .name = QStringLiteral("Звук монтажа"),
                       .language = std::nullopt,
                       .isDefault = true}};
}

std::optional<int> DocumentRules::chosenAudioStream(const std::vector<AudioTrack>& tracks,
                                                    std::optional<int> preferred) {
    // A preferred id that is not in the list is passed over without an error; the first default
    // track comes next, then the first track.
    if (preferred && std::any_of(tracks.begin(), tracks.end(),
                                 [&](const AudioTrack& track) { return track.id == *preferred; }))
        return preferred;
    for (const AudioTrack& track : tracks)
        if (track.isDefault)
            return track.id;
    if (!tracks.empty())
        return tracks.front().id;
    return std::nullopt;
}

std::vector<double> DocumentRules::displayKeyframes(const std::vector<double>& sourceKeyframes,
                                                    const std::optional<BaseTimeline>& timeline) {
    if (!timeline)
        return sourceKeyframes;
    // A single span with its own source empties the whole list, not just that span's part of it.
    if (std::any_of(timeline->spans.begin(), timeline->spans.end(),
                    [](const BaseTimelineSpan& span) { return span.source.has_value(); }))
        return {};
    if (!timeline->isValid())
        return {};
    // Every display time of every key frame (BaseTimeline::displayTimes of each), found from
    // the spans' side: the key frames sorted once, each span takes the run that it plays.
    std::vector<double> sorted;
    sorted.reserve(sourceKeyframes.size());
    // NaN has to go before the sort, because it breaks the ordering that std::sort and
    // std::lower_bound rely on.
    std::copy_if(sourceKeyframes.begin(), sourceKeyframes.end(), std::back_inserter(sorted),
                 [](double time) { return std::isfinite(time); });
    std::sort(sorted.begin(), sorted.end());
    std::vector<double> times;
    for (const BaseTimelineSlice& slice : timeline->slices()) {
        if (!slice.isSourceMaterial())
            continue;
        // The end is exclusive, so a key frame on the border of two slices that continue each
        // other is taken once. A slice playing source 10–20 from display time 3 turns key frames
        // 10, 15 and 20 into 3 and 8.
        for (auto it = std::lower_bound(sorted.begin(), sorted.end(), slice.sourceStart);
             it != sorted.end() && *it < slice.sourceEnd; ++it)
            times.push_back(*it + slice.displayStart - slice.sourceStart);
    }
    // Slices may play the source out of order, so the times need sorting again. A key frame played
    // twice stays in the list twice.
    std::sort(times.begin(), times.end());
    return times;
}

double DocumentRules::snapped(double time, const std::vector<double>& keyframes) {
    double best = time;
    double bestDistance = INFINITY;
    for (double keyframe : keyframes) {
        const double distance = std::abs(keyframe - time);
        // The strict comparison lets the earlier entry win a tie: 5 between 4 and 6 snaps to 4 in
        // an ascending list. An empty list returns the time unchanged.
        if (distance < bestDistance) {
            best = keyframe;
            bestDistance = distance;
        }
    }
    return best;
}

double DocumentRules::latestEnabledMediaEnd(const CowVector<VideoMediaOverlay>& media) {
    // Also the result when no overlay is enabled.
    double latest = 0;
    for (const VideoMediaOverlay& overlay : media)
        if (overlay.enabled)
            latest = std::max(latest, overlay.end);
    return latest;
}

bool DocumentRules::verticalCoverage(const VerticalReframe& plan, double start, double end,
                                     const std::optional<BaseTimeline>& timeline) {
    if (!timeline)
        return plan.covers(start, end);
    // Checked slice by slice, so black stretches need no coverage by the plan; a range that meets
    // no slice counts as covered.
    for (const BaseTimelineSlice& slice : timeline->intersections(start, end))
        if (!slice.isBlack && !plan.covers(slice.displayStart, slice.displayEnd))
            return false;
    return true;
}

bool DocumentRules::exportsFromExactStart(const ClipSegment& segment,
                                          const std::optional<BaseTimeline>& timeline,
                                          ExportMode mode) {
    // Any one condition is enough. A missing timeline counts like an identity one.
    return segment.originalAudioMuted || segment.audioOnly ||
           (timeline && !timeline->isIdentity()) || mode == ExportMode::precise ||
           FeatureTable::anyActsOnExport(segment);
}

double DocumentRules::exportStart(const ClipSegment& segment,
                                  const std::optional<BaseTimeline>& timeline, ExportMode mode,
                                  const std::vector<double>& keyframes) {
    if (exportsFromExactStart(segment, timeline, mode))
        return segment.start;
    // Time 0 is used when no previous key frame is found.
    return KeyframeMath::previousKeyframe(segment.start, keyframes).value_or(0);
}

double DocumentRules::exportedLength(const ClipSegment& segment, double start) {
    // The clock covers every effect of the fragment: the output times up to its end do not
    // depend on how far past it the clock reaches.
    double covered = segment.end;
    // An effect may reach past the fragment's end, so the clock is stretched to the latest effect
    // end.
    for (const VideoSpeedEffect& effect : segment.speedEffects)
        covered = std::max(covered, effect.end);
    const VideoSpeedClock clock(covered, segment.speedEffects.vector());
    // The start is a parameter because exportStart() may return a time other than segment.start.
    // The length is taken on the output clock, after the speed effects.
    const VideoSpeedClock::Interval range = clock.outputRange(start, segment.end);
    return range.end - range.start;
}

} // namespace morvane
