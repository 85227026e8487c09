#pragma once

#include "audio/BaseTimelineRetimingAudio.h"
#include "audio/VideoAudioDuckingTimeline.h"
#include "document/FeatureEntry.h"
#include "dynamic/BaseTimelineRetimingDynamics.h"
#include "media/BaseTimelineRetimingMedia.h"
#include "speed/BaseTimelineRetimingSpeed.h"
#include "subtitles/BaseTimelineRetimingSubtitles.h"
#include "text/BaseTimelineRetimingTexts.h"
#include "tracking/BaseTimelineRetimingBlur.h"
#include "tracking/BaseTimelineRetimingPlan.h"
#include "tracking/BaseTimelineRetimingZooms.h"

#include <algorithm>
#include <tuple>

namespace morvane {

namespace FeatureTable {

// A project file's value of a feature as the live selection holds it: a missing list is empty.
template <class T> CowVector<T> liveValue(const std::optional<CowVector<T>>& list) {
    return list.value_or(CowVector<T>{});
}
template <class T> std::optional<T> liveValue(const std::optional<T>& value) {
    return value;
}

// Every record of the value: each item of a list, or the one record when it is there.
template <class T, class Visit> void forEachRecord(const CowVector<T>& list, Visit&& visit) {
    for (const T& record : list)
        visit(record);
}
template <class T, class Visit> void forEachRecord(const std::optional<T>& value, Visit&& visit) {
    if (value)
        visit(*value);
}

template <class Value, class Test> bool anyRecord(const Value& value, Test&& test) {
    bool found = false;
    forEachRecord(value, [&](const auto& record) { found = found || test(record); });
    return found;
}

// Whether the records name a file by `sourcePath` (the features whose `paths` is not none).
template <class Record>
concept refersToFile = requires(std::remove_cvref_t<Record> record) {
    record.sourcePath;
};

// The records of a list that end by `bound`.
template <class T> bool endsBy(const CowVector<T>& list, double bound) {
    return std::all_of(list.begin(), list.end(), [&](const T& item) { return item.end <= bound; });
}

template <class T> bool intersects(const T& record, double start, double end) {
    return record.intersects(start, end);
}

template <class T>
std::optional<T> drawnWhereItIntersects(const T& record, double start, double end) {
    return record.intersects(start, end) ? std::optional(record) : std::nullopt;
}

template <class T> bool validEndingInFrame(const CowVector<T>& list, const FeatureLoadBounds& b) {
    return T::valid(list.vector()) && endsBy(list, b.limit + b.frameTolerance);
}

inline bool burnsIn(const SubtitleTrack& track, double start, double end) {
    return track.burnIn &&
           std::any_of(track.cues.begin(), track.cues.end(),
                       [&](const SubtitleCue& cue) { return cue.start < end && cue.end > start; });
}

inline bool blurActs(const VideoBlurRegion& region, double start, double end) {
    return region.enabled && region.hasEffect() && region.clipped(start, end).has_value();
}

// One line per feature. The order is the export page's: the first feature (with a badge
// section) that acts on the live selection names the mode of its export.
inline const auto entries = std::tuple{
    FeatureEntry<std::optional<VideoAudioDucking>>{
        .key = "primaryAudioDucking",
        .live = &ProjectFeatureState::primaryAudioDucking,
        .fragment = &EffectRecords::primaryAudioDucking,
        .project = &EditorProject::primaryAudioDucking,
        .actsInRange = true,
        .actsIn = [](const VideoAudioDucking& d, double s,
                     double e) { return d.intersectsEffect(s, e); },
        .clipped = nullptr,
        .retimed = VideoAudioDuckingTimeline::retimed,
        .loads = [](const std::optional<VideoAudioDucking>& d,
                    const FeatureLoadBounds&) { return !d || d->isValidForPrimaryMix(); },
        .validBeforeSource = nullptr,
        .paths = FeaturePaths::none,
        .audible = true,
        .drawn = nullptr,
        .stage = std::nullopt,
        .refusal = std::nullopt,
        .section = InspectorSection::audio,
        .refusalPage = std::nullopt,
    },
    FeatureEntry<CowVector<VideoAudioClip>>{
        .key = "audioClips",
        .live = &ProjectFeatureState::audioClips,
        .fragment = &EffectRecords::audioClips,
        .project = &EditorProject::audioClips,
        .actsInRange = true,
        .actsIn = intersects<VideoAudioClip>,
        .clipped = nullptr,
        .retimed = BaseTimelineRetiming::audioClips,
        // Added sound may end a millisecond past the document, whatever its frame rate.
        .loads =
            [](const CowVector<VideoAudioClip>& list, const FeatureLoadBounds& b) {
                return VideoAudioClip::valid(list.vector()) && endsBy(list, b.limit + 0.001);
            },
        .validBeforeSource = nullptr,
        .paths = FeaturePaths::audio,
        .audible = true,
        .drawn = nullptr,
        .stage = std::nullopt,
        .refusal = std::nullopt,
        .section = InspectorSection::audio,
        .refusalPage = std::nullopt,
    },
    FeatureEntry<CowVector<VideoTextOverlay>>{
        .key = "videoTexts",
        .live = &ProjectFeatureState::videoTexts,
        .fragment = &EffectRecords::videoTexts,
        .project = &EditorProject::videoTexts,
        .actsInRange = true,
        .actsIn = intersects<VideoTextOverlay>,
        .clipped = nullptr,
        .retimed = BaseTimelineRetiming::videoTexts,
        .loads = validEndingInFrame<VideoTextOverlay>,
        .validBeforeSource = nullptr,
        .paths = FeaturePaths::none,
        .audible = false,
        .drawn =
            [](const VideoTextOverlay& t, double s, double e) {
                return !t.text.isEmpty() ? drawnWhereItIntersects(t, s, e) : std::nullopt;
            },
        .stage = EffectStage::text,
        .refusal = FragmentExportError::Case::text,
        .section = InspectorSection::text,
        .refusalPage = InspectorSection::text,
    },
    FeatureEntry<CowVector<VideoAutoZoom>>{
        .key = "autoZooms",
        .live = &ProjectFeatureState::autoZooms,
        .fragment = &EffectRecords::autoZooms,
        .project = &EditorProject::autoZooms,
        .actsInRange = true,
        .actsIn = intersects<VideoAutoZoom>,
        .clipped = nullptr,
        .retimed = BaseTimelineRetiming::autoZooms,
        .loads = validEndingInFrame<VideoAutoZoom>,
        .validBeforeSource = nullptr,
        .paths = FeaturePaths::none,
        .audible = false,
        .drawn = drawnWhereItIntersects<VideoAutoZoom>,
        .stage = EffectStage::zoom,
        .refusal = FragmentExportError::Case::zoom,
        .section = InspectorSection::autoZoom,
        .refusalPage = InspectorSection::autoZoom,
    },
    FeatureEntry<CowVector<VideoBlurRegion>>{
        .key = "blurRegions",
        .live = &ProjectFeatureState::blurRegions,
        .fragment = &EffectRecords::blurRegions,
        .project = &EditorProject::blurRegions,
        .actsInRange = true,
        .actsIn = blurActs,
        .clipped = [](const VideoBlurRegion& r, double s, double e) { return r.clipped(s, e); },
        .retimed = BaseTimelineRetiming::blurRegions,
        .loads = validEndingInFrame<VideoBlurRegion>,
        .validBeforeSource = nullptr,
        .paths = FeaturePaths::none,
        .audible = false,
        // A region on an inserted video is drawn with that video, not on the frame.
        .drawn = [](const VideoBlurRegion& r, double s,
                    double e) -> std::optional<VideoBlurRegion> {
            if (r.targetMediaID || !r.enabled || !r.hasEffect())
                return std::nullopt;
            return r.clipped(s, e);
        },
        .stage = EffectStage::blur,
        .refusal = FragmentExportError::Case::blur,
        .section = InspectorSection::blur,
        .refusalPage = InspectorSection::blur,
    },
    FeatureEntry<std::optional<SubtitleTrack>>{
        .key = "subtitles",
        .live = &ProjectFeatureState::subtitles,
        .fragment = &EffectRecords::subtitles,
        .project = &EditorProject::subtitles,
        .actsInRange = true,
        .actsIn = burnsIn,
        .clipped = nullptr,
        .retimed = BaseTimelineRetiming::subtitles,
        .loads =
            [](const std::optional<SubtitleTrack>& t, const FeatureLoadBounds& b) {
                return !t || (t->isValid() && t->end <= b.limit + b.frameTolerance);
            },
        .validBeforeSource = nullptr,
        .paths = FeaturePaths::none,
        .audible = false,
        .drawn = [](const SubtitleTrack& t, double s,
                    double e) { return burnsIn(t, s, e) ? std::optional(t) : std::nullopt; },
        .stage = EffectStage::subtitles,
        .refusal = FragmentExportError::Case::burnedInSubtitles,
        .section = InspectorSection::subtitles,
        .refusalPage = std::nullopt,
    },
    FeatureEntry<CowVector<VideoMediaOverlay>>{
        .key = "videoMedia",
        .live = &ProjectFeatureState::videoMedia,
        .fragment = &EffectRecords::videoMedia,
        .project = &EditorProject::videoMedia,
        .actsInRange = true,
        .actsIn = intersects<VideoMediaOverlay>,
        .clipped = [](const VideoMediaOverlay& m, double s, double e) { return m.trimmed(s, e); },
        .retimed = BaseTimelineRetiming::videoMedia,
        .loads = validEndingInFrame<VideoMediaOverlay>,
        .validBeforeSource = nullptr,
        .paths = FeaturePaths::media,
        .audible = false,
        .drawn = drawnWhereItIntersects<VideoMediaOverlay>,
        .stage = EffectStage::media,
        .refusal = FragmentExportError::Case::media,
        .section = std::nullopt,
        .refusalPage = InspectorSection::media,
    },
    FeatureEntry<CowVector<VideoDynamicOverlay>>{
        .key = "videoDynamics",
        .live = &ProjectFeatureState::videoDynamics,
        .fragment = &EffectRecords::videoDynamics,
        .project = &EditorProject::videoDynamics,
        .actsInRange = true,
        .actsIn = intersects<VideoDynamicOverlay>,
        .clipped = nullptr,
        .retimed = BaseTimelineRetiming::videoDynamics,
        .loads = validEndingInFrame<VideoDynamicOverlay>,
        .validBeforeSource = nullptr,
        .paths = FeaturePaths::none,
        .audible = false,
        .drawn = drawnWhereItIntersects<VideoDynamicOverlay>,
        .stage = EffectStage::dynamic,
        .refusal = FragmentExportError::Case::dynamic,
        .section = std::nullopt,
        .refusalPage = std::nullopt,
    },
    // An enabled speed effect re-times the whole fragment after it; the per-frame path that
    // exports it is not in this build.
    FeatureEntry<CowVector<VideoSpeedEffect>>{
        .key = "speedEffects",
        .live = &ProjectFeatureState::speedEffects,
        .fragment = &EffectRecords::speedEffects,
        .project = &EditorProject::speedEffects,
        .actsInRange = false,
        .actsIn = [](const VideoSpeedEffect& effect, double, double) { return effect.enabled; },
        .clipped = [](const VideoSpeedEffect& v, double s, double e) { return v.clipped(s, e); },
        .retimed = BaseTimelineRetiming::speedEffects,
        .loads =
            [](const CowVector<VideoSpeedEffect>& list, const FeatureLoadBounds& b) {
                return VideoSpeedEffect::valid(list.vector(), true) &&
                       endsBy(list, b.limit + b.frameTolerance);
            },
        .validBeforeSource =
            [](const CowVector<VideoSpeedEffect>& list) {
                return VideoSpeedEffect::valid(list.vector(), true);
            },
        .paths = FeaturePaths::none,
        .audible = false,
        .drawn = nullptr,
        .stage = std::nullopt,
        .refusal = FragmentExportError::Case::speed,
        .section = std::nullopt,
        .refusalPage = std::nullopt,
    },
    // The 9:16 plan lays out the whole fragment: it must cover the range it belongs to, for the
    // source it was made for.
    FeatureEntry<std::optional<VerticalReframe>>{
        .key = "verticalReframe",
        .live = &ProjectFeatureState::verticalReframe,
        .fragment = &EffectRecords::verticalReframe,
        .project = &EditorProject::verticalReframe,
        .actsInRange = false,
        .actsIn = [](const VerticalReframe&, double, double) { return true; },
        .clipped = nullptr,
        .retimed = BaseTimelineRetiming::plan,
        .loads =
            [](const std::optional<VerticalReframe>& plan, const FeatureLoadBounds& b) {
                const std::optional<MediaInfo>& info = *b.mediaInfo;
                return !plan ||
                       (plan->isValid() && plan->end <= b.limit + b.frameTolerance && info &&
                        plan->sourceWidth == info->width && plan->sourceHeight == info->height &&
                        plan->covers(b.start, b.end));
            },
        .validBeforeSource = nullptr,
        .paths = FeaturePaths::none,
        .audible = false,
        .drawn = nullptr,
        .stage = EffectStage::layout,
        .refusal = std::nullopt,
        .section = InspectorSection::vertical,
        .refusalPage = std::nullopt,
    },
    // The webcam recording belongs to the project, not to a fragment.
    FeatureEntry<std::optional<WebcamTrack>>{
        .key = "webcamTrack",
        .live = &ProjectFeatureState::webcamTrack,
        .fragment = nullptr,
        .project = &EditorProject::webcamTrack,
        .actsInRange = false,
        .actsIn = nullptr,
        .clipped = nullptr,
        .retimed = nullptr,
        .loads = [](const std::optional<WebcamTrack>& track,
                    const FeatureLoadBounds&) { return !track || track->isValid(); },
        .validBeforeSource = nullptr,
        .paths = FeaturePaths::recording,
        .audible = false,
        .drawn = nullptr,
        .stage = std::nullopt,
        .refusal = std::nullopt,
        .section = std::nullopt,
        .refusalPage = std::nullopt,
    },
};

// Calls `visit` with every entry, in the table's order.
template <class Visit> void forEach(Visit&& visit) {
    std::apply([&](const auto&... entry) { (visit(entry), ...); }, entries);
}

// Calls `visit` with every entry that a fragment holds.
template <class Visit> void forEachInFragment(Visit&& visit) {
    forEach([&](const auto& entry) {
        if (entry.fragment)
            visit(entry);
    });
}

// Whether some record of the entry's `value` acts inside start…end.
template <class Entry, class Value>
bool actsIn(const Entry& entry, const Value& value, double start, double end) {
    return entry.actsIn &&
           anyRecord(value, [&](const auto& record) { return entry.actsIn(record, start, end); });
}

// Whether the entry's records act on the export of the fragment over start…end: a sound
// always, a picture unless the fragment is sound only.
template <class Entry>
bool actsOnExport(const Entry& entry, const ClipSegment& segment, double start, double end) {
    return (entry.audible || !segment.audioOnly) &&
           actsIn(entry, segment.*entry.fragment, start, end);
}

// Whether some feature's records act on the export of the fragment over its own range.
bool anyActsOnExport(const ClipSegment& segment);

// Whether some record of an audible feature sounds inside start…end of the fragment.
bool soundsIn(const EffectRecords& records, double start, double end);

// What the fragment export draws of the records over start…end, each feature's records
// narrowed by its `drawn`; empty for the features that no picture stage draws.
EffectRecords drawnIn(const EffectRecords& records, double start, double end);
// Whether `drawn` (as drawnIn left it) holds records for the stage to draw.
bool carries(const EffectRecords& drawn, EffectStage stage);
// The refusal of a fragment whose records need the stage while it is not in this build.
std::optional<FragmentExportError::Case> refusalOf(EffectStage stage);

// Copies every feature's records of the live selection into a project to be saved.
void writeInto(EditorProject& project, const ProjectFeatureState& features);

} // namespace FeatureTable

} // namespace morvane
