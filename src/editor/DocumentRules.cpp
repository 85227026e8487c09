/*
 * Derives facts about the open document from its media info and its optional edit list, without
 * keeping state. Where an edit list exists it decides the duration and the keyframe positions,
 * while the file's own audio tracks take precedence over the montage's. Missing inputs give
 * neutral results such as zero, a fallback or an empty list.
 */
#include "editor/DocumentRules.h"

#include <algorithm>
#include <cmath>

namespace morvane {

double DocumentRules::baseDuration(const std::optional<BaseTimeline>& timeline,
                                   const std::optional<MediaInfo>& mediaInfo) {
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

// A preferred id counts only while a track still has it. With tracks 1 and 2, where 2 is the
// default, a preferred 5 gives 2; without a default the first track is taken, and without tracks
// nothing.
std::optional<int> DocumentRules::chosenAudioStream(const std::vector<AudioTrack>& tracks,
                                                    std::optional<int> preferred) {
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
    // One inserted span is enough to drop the whole list; snapped() then returns its time
    // unchanged.
    if (std::any_of(timeline->spans.begin(), timeline->spans.end(),
                    [](const BaseTimelineSpan& span) { return span.source.has_value(); }))
        return {};
    std::vector<double> times;
    for (double sourceTime : sourceKeyframes)
        for (const BaseTimelineLocation& location : timeline->displayTimes(sourceTime))
            times.push_back(location.displayTime);
    // Times were collected in source order, which an edit list need not keep on display.
    // Duplicates stay.
    std::stable_sort(times.begin(), times.end());
    return times;
}

// Takes the nearest keyframe at any distance. The strict comparison keeps the earlier entry on a
// tie: 3.0 between 2.0 and 4.0 gives 2.0.
double DocumentRules::snapped(double time, const std::vector<double>& keyframes) {
    double best = time;
    double bestDistance = INFINITY;
    for (double keyframe : keyframes) {
        const double distance = std::abs(keyframe - time);
        if (distance < bestDistance) {
            best = keyframe;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace morvane
