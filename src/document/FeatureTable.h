#pragma once

#include "audio/BaseTimelineRetimingAudio.h"
#include "audio/VideoAudioDuckingTimeline.h"
#include "document/FeatureEntry.h"
#include "document/FeatureTableEntry.h"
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
#include <type_traits>
#include <utility>
#include <vector>

namespace morvane {

namespace FeatureTable {

template <class T> bool intersects(const T& record, double start, double end) {
    return record.intersects(start, end);
}

template <class T>
std::optional<T> drawnWhereItIntersects(const T& record, double start, double end) {
    return record.intersects(start, end) ? std::optional(record) : std::nullopt;
}

inline bool burnsIn(const SubtitleTrack& track, double start, double end) {
    return track.burnIn &&
           std::any_of(track.cues.begin(), track.cues.end(),
                       [&](const SubtitleCue& cue) { return cue.start < end && cue.end > start; });
}

// A record as a timed object of its own group at `rank` of the look-up order: media overlays 0,
// texts 1, dynamic overlays 2, blur regions 3, auto zooms 4.
template <int rank, class T> VideoSpeedRenderContext::TimedObject timedAt(const T& record) {
    return {record.id, record.id, record.start, rank};
}

inline bool blurActs(const VideoBlurRegion& region, double start, double end) {
    return region.enabled && region.hasEffect() && region.clipped(start, end).has_value();
}

// The 9:16 plan's traits that read the plan, defined where its type is complete: an export
// keeps the plan whole; a plan is valid by its own rule; an opened plan ends within the frame
// past the document, was made for the source's size and covers its range.
std::optional<VerticalReframe> keptPlan(const VerticalReframe& plan, double start, double end);
bool validPlan(const CowOptional<VerticalReframe>& plan);
bool planLoads(const CowOptional<VerticalReframe>& plan, const FeatureLoadBounds& bounds);

// One line per feature, naming what differs from FeatureEntry's defaults. The order is the
// export page's: the first feature that acts on the export of the live selection names the mode
// of that export.
inline const auto entries = std::tuple{
    FeatureEntry<std::optional<VideoAudioDucking>>{
        .key = "primaryAudioDucking",
        .live = &ProjectFeatureState::primaryAudioDucking,
        .fragment = &EffectRecords::primaryAudioDucking,
        .project = &EditorProject::primaryAudioDucking,
        .actsIn = [](const VideoAudioDucking& d, double s,
                     double e) { return d.intersectsEffect(s, e); },
        .kept = [](const VideoAudioDucking& d, double s,
                   double e) { return d.intersectsEffect(s, e) ? std::optional(d) : std::nullopt; },
        .retimed = VideoAudioDuckingTimeline::retimed,
        .valid =
            [](const std::optional<VideoAudioDucking>& d) {
                return !d || d->isValidForPrimaryMix();
            },
        .checkedOnFragmentExport = FeatureExportCheck::always,
        .checkedOnJoin = FeatureExportCheck::always,
        // A cut moves the ducking's range and leaves its settings as they were.
        .checkedAfterCut = false,
        .loads = nullptr,
        .audible = true,
        .section = InspectorSection::audio,
    },
    FeatureEntry<CowVector<VideoAudioClip>>{
        .key = "audioClips",
        .live = &ProjectFeatureState::audioClips,
        .fragment = &EffectRecords::audioClips,
        .project = &EditorProject::audioClips,
        .sidechain = [](const VideoAudioClip& c) { return std::pair(c.id, c.logicalTrackID()); },
        .retimed = BaseTimelineRetiming::audioClips,
        .claimOrder = 4,
        .checkedOnFragmentExport = FeatureExportCheck::always,
        .checkedOnJoin = FeatureExportCheck::always,
        // Added sound may end a millisecond past the document, whatever its frame rate.
        .loads =
            [](const CowVector<VideoAudioClip>& list, const FeatureLoadBounds& b) {
                return std::all_of(list.begin(), list.end(), [&](const VideoAudioClip& clip) {
                    return clip.end <= b.limit + 0.001;
                });
            },
        .paths = FeaturePaths::audio,
        .audible = true,
        .section = InspectorSection::audio,
    },
    FeatureEntry<CowVector<VideoTextOverlay>>{
        .key = "videoTexts",
        .live = &ProjectFeatureState::videoTexts,
        .fragment = &EffectRecords::videoTexts,
        .project = &EditorProject::videoTexts,
        .retimed = BaseTimelineRetiming::videoTexts,
        .claimOrder = 3,
        .timedObject = timedAt<1>,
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
        .retimed = BaseTimelineRetiming::autoZooms,
        .claimOrder = 2,
        .timedObject = timedAt<4>,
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
        .actsIn = blurActs,
        // An enabled region makes a join render, even one that changes nothing.
        .rendersIn = [](const VideoBlurRegion& r, double s,
                        double e) { return r.enabled && r.clipped(s, e).has_value(); },
        .clipped = [](const VideoBlurRegion& r, double s, double e) { return r.clipped(s, e); },
        .kept = [](const VideoBlurRegion& r, double s, double e) { return r.clipped(s, e); },
        .retimed = BaseTimelineRetiming::blurRegions,
        .maximumPieces = 32,
        .claimOrder = 1,
        // The fragment export checks the regions on the frame; one on an inserted video that
        // acts in the range refuses it before.
        .checkedOfFragment =
            [](const CowVector<VideoBlurRegion>& list) {
                std::vector<VideoBlurRegion> onFrame;
                for (const VideoBlurRegion& region : list)
                    if (!region.targetMediaID)
                        onFrame.push_back(region);
                return CowVector<VideoBlurRegion>(std::move(onFrame));
            },
        .timedObject = timedAt<3>,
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
        .actsIn = burnsIn,
        .retimed = BaseTimelineRetiming::subtitles,
        .checkedOnFragmentExport = FeatureExportCheck::never,
        .checkedOnJoin = FeatureExportCheck::never,
        .drawn = [](const SubtitleTrack& t, double s,
                    double e) { return burnsIn(t, s, e) ? std::optional(t) : std::nullopt; },
        .stage = EffectStage::subtitles,
        .refusal = FragmentExportError::Case::burnedInSubtitles,
        .section = InspectorSection::subtitles,
    },
    FeatureEntry<CowVector<VideoMediaOverlay>>{
        .key = "videoMedia",
        .live = &ProjectFeatureState::videoMedia,
        .fragment = &EffectRecords::videoMedia,
        .project = &EditorProject::videoMedia,
        .clipped = [](const VideoMediaOverlay& m, double s, double e) { return m.trimmed(s, e); },
        .sidechain =
            [](const VideoMediaOverlay& m) { return std::pair(m.id, m.logicalAudioTrackID()); },
        .inPrimarySoundtrack = true,
        .retimed = BaseTimelineRetiming::videoMedia,
        .claimOrder = 5,
        .checkedOnFragmentExport = FeatureExportCheck::always,
        .paths = FeaturePaths::media,
        // The pieces of one webcam recording are one group.
        .timedObject =
            [](const VideoMediaOverlay& m) {
                return VideoSpeedRenderContext::TimedObject{m.id, m.webcamGroupID.value_or(m.id),
                                                            m.start, 0};
            },
        .drawn = drawnWhereItIntersects<VideoMediaOverlay>,
        .stage = EffectStage::media,
        .refusal = FragmentExportError::Case::media,
        .section = InspectorSection::media,
        .refusalPage = InspectorSection::media,
    },
    FeatureEntry<CowVector<VideoDynamicOverlay>>{
        .key = "videoDynamics",
        .live = &ProjectFeatureState::videoDynamics,
        .fragment = &EffectRecords::videoDynamics,
        .project = &EditorProject::videoDynamics,
        .retimed = BaseTimelineRetiming::videoDynamics,
        .checkedOnFragmentExport = FeatureExportCheck::always,
        .timedObject = timedAt<2>,
        .drawn = drawnWhereItIntersects<VideoDynamicOverlay>,
        .stage = EffectStage::dynamic,
        .refusal = FragmentExportError::Case::dynamic,
        .section = InspectorSection::dynamic,
    },
    // An enabled speed effect re-times the whole fragment after it; such a fragment is exported
    // by the per-frame path, not by a stage.
    FeatureEntry<CowVector<VideoSpeedEffect>>{
        .key = "speedEffects",
        .live = &ProjectFeatureState::speedEffects,
        .fragment = &EffectRecords::speedEffects,
        .project = &EditorProject::speedEffects,
        .actsInRange = false,
        .actsIn = [](const VideoSpeedEffect& effect, double, double) { return effect.enabled; },
        // A join with an enabled speed effect goes through the per-frame path.
        .rendersIn = nullptr,
        .clipped = [](const VideoSpeedEffect& v, double s, double e) { return v.clipped(s, e); },
        .kept = [](const VideoSpeedEffect& v, double, double) { return std::optional(v); },
        .retimed = BaseTimelineRetiming::speedEffects,
        // A speed change acts on the track it lies in and never lengthens it.
        .extendsTrack = false,
        .checkedOnFragmentExport = FeatureExportCheck::never,
        .checkedOnJoin = FeatureExportCheck::always,
        .validBeforeSource = true,
        .refusal = FragmentExportError::Case::speed,
        .section = InspectorSection::speed,
    },
    // The 9:16 plan lays out the whole fragment: it must cover the range it belongs to, for the
    // source it was made for.
    FeatureEntry<CowOptional<VerticalReframe>>{
        .key = "verticalReframe",
        .live = &ProjectFeatureState::verticalReframe,
        .fragment = &EffectRecords::verticalReframe,
        .project = &EditorProject::verticalReframe,
        .actsInRange = false,
        .actsIn = [](const VerticalReframe&, double, double) { return true; },
        .kept = keptPlan,
        .retimed = BaseTimelineRetiming::plan,
        .valid = validPlan,
        .checkedOnFragmentExport = FeatureExportCheck::never,
        .checkedOnJoin = FeatureExportCheck::never,
        .loads = planLoads,
        .stage = EffectStage::layout,
        .section = InspectorSection::vertical,
    },
    // The webcam recording belongs to the project, not to a fragment.
    FeatureEntry<std::optional<WebcamTrack>>{
        .key = "webcamTrack",
        .live = &ProjectFeatureState::webcamTrack,
        .project = &EditorProject::webcamTrack,
        .actsInRange = false,
        .actsIn = nullptr,
        .loads = nullptr,
        .paths = FeaturePaths::recording,
    },
};

// The line of the table above whose records are of type Record.
template <class Record> const auto& entry() {
    using Entries = std::remove_cvref_t<decltype(entries)>;
    constexpr std::size_t index = []<std::size_t... I>(std::index_sequence<I...>) {
        std::size_t found = sizeof...(I);
        ((std::is_same_v<typename std::tuple_element_t<I, Entries>::Record, Record> &&
          (found = I, true)) ||
         ...);
        return found;
    }
    (std::make_index_sequence<std::tuple_size_v<Entries>>{});
    return std::get<index>(entries);
}

// Calls `visit` with every line of the table above, typed, in its order.
template <class Visit> void forEach(Visit&& visit) {
    std::apply([&](const auto&... entry) { (visit(entry), ...); }, entries);
}

// Calls `visit` with every line of the table above that a fragment holds.
template <class Visit> void forEachInFragment(Visit&& visit) {
    forEach([&](const auto& entry) {
        if (entry.fragment)
            visit(entry);
    });
}

// Every entry of the table, the lines above in their order and then those added, as the folds
// over the table see them.
const std::vector<const FeatureTableEntry*>& all();
// Adds an entry after the table's lines (its records kept by key), until it is removed; the
// caller keeps it alive meanwhile.
void add(const FeatureTableEntry& entry);
void remove(const FeatureTableEntry& entry);

// Whether the entry's records act on the export of the fragment over start…end: a sound
// always, a picture unless the fragment is sound only.
bool actsOnExport(const FeatureTableEntry& entry, const ClipSegment& segment, double start,
                  double end);
// The first entry (in the order of all()) whose records act on the export of the fragment over
// its own range, the one that names the mode of that export; null when none acts.
const FeatureTableEntry* firstActingOnExport(const ClipSegment& segment);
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

// Whether the records are valid of every feature that the fragment export (or the join) checks
// `when`.
bool validForExport(const EffectRecords& records, bool join, FeatureExportCheck when);
// What an export of start…end keeps of the records: of each list its `kept` records and those
// whose sound a ducking listens to; of a single record its `kept` where `trimsSingle`.
void keepForExport(EffectRecords& records, double start, double end,
                   const FeatureSidechains& needed, bool trimsSingle);
// Whether some record of the fragment makes a join render it rather than copy it.
bool rendersIn(const ClipSegment& segment);

// Whether `drawn` (as drawnIn left it) holds records for some stage to draw.
bool drawsAny(const EffectRecords& drawn);
// Calls `visit` with the local file of every record that refers to one, and the rule its
// feature finds such files by.
void forEachFile(const EffectRecords& records,
                 const std::function<void(FeaturePaths, const QString&)>& visit);

// Copies every feature's records of the live selection into a project to be saved.
void writeInto(EditorProject& project, const ProjectFeatureState& features);

} // namespace FeatureTable

} // namespace morvane
