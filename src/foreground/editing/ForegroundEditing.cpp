/*
 * Answers whether the cut-out masks on texts, media overlays and subtitle lines fit the present
 * picture, for the preview, the selection and the stored fragments. It looks up an object's mask,
 * builds the canvas for that object's time range from the reframe plan, the zooms and the base
 * layouts, and checks the mask against it. Canvases and answers are cached under keys that do not
 * name all their inputs, so a changed input must reach invalidateForegroundCache. Masks for an
 * older canvas can be retargeted; those that do not fit are left out of the preview.
 */
#include "foreground/editing/ForegroundEditing.h"

#include "blur/editing/VideoBlurEditing.h"
#include "core/MorvaneError.h"
#include "document/ClipSegment.h"
#include "document/FeatureTable.h"
#include "editor/EditorActivity.h"
#include "editor/EditorContext.h"
#include "editor/EditorTrackingCanvas.h"
#include "editor/EditorViewModel.h"
#include "export/editing/ExportEditing.h"
#include "media/ForegroundBaseLayouts.h"
#include "media/editing/VideoMediaEditing.h"
#include "reframe/VerticalReframe.h"
#include "subtitles/editing/SubtitleEditing.h"
#include "text/editing/VideoTextEditing.h"
#include "timeline/editing/TimelineAnalysisEditing.h"
#include "tracking/TrackingProjectionCheck.h"
#include "tracking/TrackingReprojection.h"
#include "tracking/render/VideoBlurTrackingService.h"
#include "zoom/editing/VideoAutoZoomEditing.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace morvane {

namespace {

using Kind = VideoForegroundTarget::Kind;

// A mask that the export checks look at: present and enabled. A disabled one never blocks.
bool takesPart(const std::optional<VideoForegroundMask>& mask) {
    return mask && mask->region.enabled;
}

bool cueTakesPart(const SubtitleCue& cue) {
    return cue.typography && takesPart(cue.typography->foreground);
}

bool hasSourceFrameTimes(const VideoForegroundMask& mask) {
    return mask.region.sourceFrameTimes.has_value();
}

// The projection's target is the canvas shown now and the mask can be drawn there.
bool fitsCanvas(const VideoForegroundMask& mask, const std::optional<TrackingCanvasState>& canvas) {
    // Canvas equality is exact: a text mask made before a zoom was moved still has the old canvas
    // as its target and fails here until it is retargeted or made again.
    return mask.supportsProjection() && canvas && mask.region.trackingProjection &&
           mask.region.trackingProjection->target == *canvas;
}

QString notReadyMessage() {
    return MorvaneError(MorvaneError::Case::foregroundMaskNotReady).errorDescription();
}

} // namespace

// Keeps the whole fragment beside the answer, because its ID stays the same when the fragment is
// edited.
struct ForegroundEditing::SegmentReadyEntry {
    ClipSegment clip;
    bool ready;
};

// Connects the component to the rest of the editor. The callbacks handed out here capture `this`,
// so the object has to stay at its address for as long as the context, the text and media
// components or the exporter can call them.
ForegroundEditing::ForegroundEditing(EditorContext& editorContext, VideoTextEditing& texts,
                                     VideoMediaEditing& media, SubtitleEditing& subtitles,
                                     VideoBlurEditing& blur, VideoAutoZoomEditing& zooms,
                                     ExportEditing& exporting)
    : foregroundSetup(&editorContext.notifications, Topic::jobs),
      isPreparingForeground(&editorContext.notifications, Topic::jobs, false),
      isTrackingForeground(&editorContext.notifications, Topic::jobs, false),
      foregroundNotice(&editorContext.notifications, Topic::jobs), context(editorContext),
      texts(texts), media(media), subtitles(subtitles), blur(blur), zooms(zooms) {
    baseCanvas = [this](const std::optional<VerticalReframe>& plan,
                        std::span<const VideoAutoZoom> autoZooms) {
        return trackingCanvasState(model(), plan, autoZooms);
    };
    subtitleAnalysis =
        [](const QString& url, const VideoForegroundMask& mask, const TrackingCanvasState& canvas,
           const std::function<void(double)>& onProgress, const CancellationTokenPtr& token) {
            return VideoBlurTrackingService().analyzeSubtitleForeground(url, mask, canvas,
                                                                        onProgress, token);
        };
    reproject = [](const VideoBlurRegion& region, const TrackingCanvasState& from,
                   const TrackingCanvasState& to,
                   double at) { return TrackingReprojection::projecting(region, from, to, at); };

    using ActivityKind = EditorActivity::Kind;
    // An open setup counts as a modal and the two flags count as jobs. The functions read the live
    // values when they are asked, so no separate busy state has to be kept in step.
    context.activity.add(ActivityKind::modal, setupModal,
                         [this] { return foregroundSetup->has_value(); });
    context.activity.add(ActivityKind::job, preparingJob,
                         [this] { return isPreparingForeground.get(); });
    context.activity.add(ActivityKind::job, trackingJob,
                         [this] { return isTrackingForeground.get(); });

    EditorViewModel& editor = model();
    // The core runs this slot after every store of the main track, and the 9:16 plan's, the
    // zooms', the texts' and the media's stores run it; the other inputs of a canvas or a mask
    // run it here.
    editor.invalidateForegroundCache.add([this] { invalidateForegroundCache(); });
    editor.selectionValueStored.add([this](std::string_view key, const EffectRecords&) {
        if (key == FeatureTable::entry<SubtitleTrack>().key)
            model().invalidateForegroundCache();
    });
    editor.fragmentSelected.add([this] { model().invalidateForegroundCache(); });
    // A refresh that finds the same identity keeps the caches; dropping them would rebuild the
    // canvases for nothing.
    editor.sourceIdentityRefreshed.add([this] {
        if (model().trackingSourceIdentity() == lastSourceIdentity)
            return;
        lastSourceIdentity = model().trackingSourceIdentity();
        model().invalidateForegroundCache();
    });

    texts.previewForeground = [this](VideoTextOverlay text) {
        return foregroundPreviewText(std::move(text));
    };
    media.previewMediaFilter = [this](const CowVector<VideoMediaOverlay>& list) {
        return previewVideoMedia(list);
    };

    exporting.addReadinessProvider({
        .order = ExportReadinessOrder::foreground,
        .selectionIssue = [this] { return foregroundExportIssue(); },
        .fragmentIssue = [this](const ClipSegment& segment) -> std::optional<QString> {
            if (segment.audioOnly || foregroundsReady(segment))
                return std::nullopt;
            return notReadyMessage();
        },
        // The message names where to go: the text's or the media's settings.
        .button = {},
        .page = InspectorSection::file,
    });
}

ForegroundEditing::~ForegroundEditing() = default;

EditorViewModel& ForegroundEditing::model() const {
    return context.document;
}

// ---------------------------------------------------------------------------------------------
// State and the shared steps of the flows

void ForegroundEditing::invalidateForegroundCache() {
    // All five go together. Ready answers come from canvases, and canvases from base canvases, so
    // one that survived would keep answering for the old picture. The first three are keyed by
    // target, which does not tell an old state from a new one.
    canvasCache.clear();
    readyCache.clear();
    exportReadyCache.clear();
    segmentReadyCache.clear();
    baseCanvasCache.clear();
}

// An empty argument leaves that part of the display as it is, so a flow can report a number, a
// text or both.
void ForegroundEditing::reportForegroundProgress(std::optional<double> progress,
                                                 std::optional<QString> operation) {
    EditorViewModel& editor = model();
    // NaN is turned into 0 first because clamping cannot be relied on to bring it into range; 1.2
    // is shown as 1.
    if (progress)
        editor.reportProgress(std::isnan(*progress) ? 0.0 : std::clamp(*progress, 0.0, 1.0));
    if (operation)
        editor.reportOperation(std::move(*operation));
}

bool ForegroundEditing::prepareForegroundTimeline(std::function<void()> then) {
    return model().timelineAnalysis().prepareTimelineAnalysisThen(std::move(then));
}

void ForegroundEditing::refreshForegroundSourceIdentity() {
    EditorViewModel& editor = model();
    editor.timelineAnalysis().invalidateChangedTimelineAnalysisSources();
    editor.refreshTrackingSourceIdentity();
}

bool ForegroundEditing::foregroundProjectionIsValid(const VideoBlurRegion& region,
                                                    const TrackingProjection& projection) const {
    return regionProjectionHolds(region, projection, model().currentTime);
}

// ---------------------------------------------------------------------------------------------
// Objects and their masks

const VideoTextOverlay* ForegroundEditing::selectionText(const QUuid& id) const {
    const CowVector<VideoTextOverlay>& list = texts.selectionVideoTexts();
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const VideoTextOverlay& text) { return text.id == id; });
    // Points into the selection's list, or is null for an unknown ID. Use it before anything
    // stores a new list.
    return found == list.end() ? nullptr : &*found;
}

const VideoMediaOverlay* ForegroundEditing::selectionMedia(const QUuid& id) const {
    const CowVector<VideoMediaOverlay>& list = media.selectionVideoMedia();
    const auto found =
        std::find_if(list.begin(), list.end(),
                     [&](const VideoMediaOverlay& overlay) { return overlay.id == id; });
    return found == list.end() ? nullptr : &*found;
}

// Returns a copy, unlike the two lookups above, so the result outlives a change to the track.
// Empty means no track, no such line or a line without typography, which lets callers read the
// typography without testing for it.
std::optional<SubtitleCue> ForegroundEditing::subtitleForegroundCue(const QUuid& id) const {
    const std::optional<SubtitleTrack>& track = subtitles.selectionSubtitles();
    if (!track)
        return std::nullopt;
    // The track's own lines only; a line without typography never carries a cut-out.
    for (const SubtitleCue& cue : track->cues)
        if (cue.id == id && cue.typography)
            return cue;
    return std::nullopt;
}

// Empty both when the object is gone and when it carries no mask; callers treat the two alike. A
// disabled mask is returned too, since takesPart tests for that and this lookup does not.
std::optional<VideoForegroundMask>
ForegroundEditing::foreground(const VideoForegroundTarget& target) const {
    switch (target.kind) {
    case Kind::text:
        if (const VideoTextOverlay* text = selectionText(target.id))
            return text->foreground;
        return std::nullopt;
    case Kind::media:
        // The cut-out in front of the overlay, never its background removal.
        if (const VideoMediaOverlay* overlay = selectionMedia(target.id))
            return overlay->foreground;
        return std::nullopt;
    case Kind::subtitle:
        if (const std::optional<SubtitleCue> cue = subtitleForegroundCue(target.id))
            return cue->typography->foreground;
        return std::nullopt;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Canvases

std::optional<TrackingCanvasState> ForegroundEditing::makeForegroundCanvas(
    const std::optional<VerticalReframe>& plan, std::span<const VideoAutoZoom> autoZooms,
    std::span<const VideoMediaOverlay> overlays, double start, double end) const {
    // The base canvas depends on the plan and the zooms, so several objects can share it; the
    // layouts depend on the object's time range and are added for each one.
    return withBaseLayouts(sharedBaseCanvas(plan, autoZooms), overlays, start, end);
}

// Finds or builds the canvas for one plan and set of zooms. Entries are matched by content in a
// plain scan, which the size limit keeps short. The source is not part of the key: the entries
// stay right because a changed source identity clears this cache.
std::optional<TrackingCanvasState>
ForegroundEditing::sharedBaseCanvas(const std::optional<VerticalReframe>& plan,
                                    std::span<const VideoAutoZoom> autoZooms) const {
    for (const BaseCanvasEntry& entry : baseCanvasCache)
        if (entry.plan == plan && std::ranges::equal(entry.autoZooms, autoZooms))
            return entry.canvas;
    std::optional<TrackingCanvasState> canvas = baseCanvas(plan, autoZooms);
    if (!canvas)
        return std::nullopt;
    // A full cache is emptied, not trimmed, before the new entry goes in, so its size does not
    // pass the limit.
    if (baseCanvasCache.size() >= baseCanvasCacheLimit)
        baseCanvasCache.clear();
    baseCanvasCache.push_back({plan, {autoZooms.begin(), autoZooms.end()}, *canvas});
    return canvas;
}

// Takes the canvas by value, so adding layouts touches neither the cached base nor, in
// foregroundsReady, the one reused for the next object.
std::optional<TrackingCanvasState>
ForegroundEditing::withBaseLayouts(std::optional<TrackingCanvasState> canvas,
                                   std::span<const VideoMediaOverlay> overlays, double start,
                                   double end) {
    if (!canvas)
        return std::nullopt;
    std::optional<std::vector<VideoForegroundBaseLayout>> layouts =
        ForegroundBaseLayouts::layouts(overlays, start, end);
    if (!layouts && !canvas->foregroundBaseLayouts)
        // The base canvas unchanged: it was checked when it was built (walking a plan's paths
        // again for every object would cost more than the whole readiness answer).
        return canvas;
    // A base that came with layouts must lose them when this range has none; otherwise the canvas
    // would carry layouts that do not belong to the range.
    if (layouts)
        canvas->foregroundBaseLayouts = CowVector<VideoForegroundBaseLayout>(std::move(*layouts));
    else
        canvas->foregroundBaseLayouts.reset();
    if (!canvas->isValid())
        return std::nullopt;
    return canvas;
}

// Builds the canvas for the object's full time range, not the exported part, and keeps it under
// the target alone. A text from 3 to 8 s gets the layouts of 3 to 8 even if the export starts at
// 5. New times or inputs therefore need the cache cleared first.
std::optional<TrackingCanvasState>
ForegroundEditing::foregroundCanvas(const VideoForegroundTarget& target) const {
    if (const auto cached = canvasCache.find(target); cached != canvasCache.end())
        return cached->second;
    const EditorViewModel& editor = model();
    const std::optional<VerticalReframe>& plan =
        editor.selectionValue(FeatureTable::entry<VerticalReframe>());
    const std::vector<VideoAutoZoom>& autoZooms = zooms.selectionAutoZooms().vector();
    const std::vector<VideoMediaOverlay>& overlays = media.selectionVideoMedia().vector();
    std::optional<TrackingCanvasState> canvas;
    switch (target.kind) {
    case Kind::text:
        if (const VideoTextOverlay* text = selectionText(target.id))
            canvas = makeForegroundCanvas(plan, autoZooms, overlays, text->start, text->end);
        break;
    case Kind::media:
        // Media overlays are composed before the zooms: their masks live on the zoom-free canvas.
        if (const VideoMediaOverlay* overlay = selectionMedia(target.id))
            canvas = makeForegroundCanvas(plan, {}, overlays, overlay->start, overlay->end);
        break;
    case Kind::subtitle:
        if (const std::optional<SubtitleCue> cue = subtitleForegroundCue(target.id))
            canvas = makeForegroundCanvas(plan, autoZooms, overlays, cue->start, cue->end);
        break;
    }
    // Only a built canvas is kept: a missing one is looked for again at the next question.
    if (canvas)
        canvasCache.emplace(target, *canvas);
    return canvas;
}

// ---------------------------------------------------------------------------------------------
// Readiness

bool ForegroundEditing::foregroundReady(const VideoForegroundTarget& target) const {
    // The question here is whether the mask covers the object's entire time, whatever the export
    // range. False answers are cached like true ones, but a missing mask or canvas returns before
    // the cache is written and is looked up afresh.
    if (const auto cached = readyCache.find(target); cached != readyCache.end())
        return cached->second;
    const std::optional<VideoForegroundMask> mask = foreground(target);
    if (!mask)
        return false;
    const std::optional<TrackingCanvasState> canvas = foregroundCanvas(target);
    if (!canvas)
        return false;
    bool ready = false;
    switch (target.kind) {
    case Kind::text:
        if (const VideoTextOverlay* text = selectionText(target.id))
            ready = mask->covers(text->start, text->end, canvas);
        break;
    case Kind::media:
        if (const VideoMediaOverlay* overlay = selectionMedia(target.id))
            ready = mask->covers(overlay->start, overlay->end, canvas);
        break;
    case Kind::subtitle:
        // A subtitle mask always carries the frame times it was measured at.
        if (!hasSourceFrameTimes(*mask))
            ready = false;
        else if (const std::optional<SubtitleCue> cue = subtitleForegroundCue(target.id))
            ready = mask->covers(cue->start, cue->end, canvas);
        break;
    }
    readyCache[target] = ready;
    return ready;
}

// Asks about the exported part only. One answer is kept per target, together with its range: when
// a range of 5 to 8 becomes 5 to 7, the old entry no longer matches and is overwritten.
bool ForegroundEditing::foregroundExportReady(const VideoForegroundTarget& target, double start,
                                              double end) const {
    if (const auto cached = exportReadyCache.find(target); cached != exportReadyCache.end() &&
                                                           cached->second.start == start &&
                                                           cached->second.end == end)
        return cached->second.ready;
    const std::optional<VideoForegroundMask> mask = foreground(target);
    if (!mask)
        return false;
    const std::optional<TrackingCanvasState> canvas = foregroundCanvas(target);
    if (!canvas)
        return false;
    if (target.kind == Kind::subtitle && !hasSourceFrameTimes(*mask))
        return false;
    const bool ready = mask->covers(start, end, canvas);
    exportReadyCache[target] = {start, end, ready};
    return ready;
}

// Stops at the first mask that is not ready, as the message is the same for each kind. Texts and
// media outside the in and out points, or with a disabled mask, are passed over. For the others
// only the overlap counts: a text from 2 to 8, with the in point at 5 and the out point at 20,
// must be covered from 5 to 8.
std::optional<QString> ForegroundEditing::foregroundExportIssue() const {
    const EditorViewModel& editor = model();
    if (editor.selectionAudioOnly)
        return std::nullopt;
    const double in = editor.inPoint;
    const double out = editor.outPoint;
    for (const VideoTextOverlay& text : texts.selectionVideoTexts())
        if (text.intersects(in, out) && takesPart(text.foreground) &&
            !foregroundExportReady(VideoForegroundTarget::text(text.id), std::max(text.start, in),
                                   std::min(text.end, out)))
            return notReadyMessage();
    for (const VideoMediaOverlay& overlay : media.selectionVideoMedia())
        if (overlay.intersects(in, out) && takesPart(overlay.foreground) &&
            !foregroundExportReady(VideoForegroundTarget::media(overlay.id),
                                   std::max(overlay.start, in), std::min(overlay.end, out)))
            return notReadyMessage();
    if (const std::optional<SubtitleTrack>& track = subtitles.selectionSubtitles()) {
        for (const SubtitleCue& cue : track->cues) {
            const std::optional<SubtitleTimeRange> range = cue.foregroundRange(in, out);
            if (!range)
                continue;
            // The piece in force at the line's start decides whether it is burned in.
            const std::optional<SubtitleTrack> inForce = track->resolved(cue.start);
            if (!inForce || !inForce->burnIn)
                continue;
            if (!foregroundExportReady(VideoForegroundTarget::subtitle(cue.id), range->lower,
                                       range->upper))
                return notReadyMessage();
        }
    }
    return std::nullopt;
}

// Judges the given objects against the given plan and zooms instead of the selection's, which lets
// a stored fragment be checked with its own values.
bool ForegroundEditing::foregroundsReady(std::span<const VideoTextOverlay> textList,
                                         std::span<const VideoMediaOverlay> overlays, double start,
                                         double end, const std::optional<VerticalReframe>& plan,
                                         std::span<const VideoAutoZoom> autoZooms) const {
    // The canvases of one plan and zooms differ only in their base layouts: each is built once.
    std::optional<std::optional<TrackingCanvasState>> zoomed;
    // Two levels of optional: the outer is empty until the canvas is first needed, the inner if it
    // could not be built. Without a mask that takes part, no canvas is asked for.
    std::optional<std::optional<TrackingCanvasState>> zoomFree;
    for (const VideoTextOverlay& text : textList) {
        if (!text.intersects(start, end) || !takesPart(text.foreground))
            continue;
        if (!zoomed)
            zoomed = sharedBaseCanvas(plan, autoZooms);
        // The layouts span the text's whole time while `covers` gets only the part in range.
        // foregroundCanvas does the same, and the layouts of a shortened range could differ from
        // those the mask was made on.
        const std::optional<TrackingCanvasState> canvas =
            withBaseLayouts(*zoomed, overlays, text.start, text.end);
        if (!canvas ||
            !text.foreground->covers(std::max(start, text.start), std::min(text.end, end), canvas))
            return false;
    }
    for (const VideoMediaOverlay& overlay : overlays) {
        if (!overlay.intersects(start, end) || !takesPart(overlay.foreground))
            continue;
        if (!zoomFree)
            zoomFree = sharedBaseCanvas(plan, {});
        const std::optional<TrackingCanvasState> canvas =
            withBaseLayouts(*zoomFree, overlays, overlay.start, overlay.end);
        if (!canvas || !overlay.foreground->covers(std::max(start, overlay.start),
                                                   std::min(overlay.end, end), canvas))
            return false;
    }
    return true;
}

// Checks the burned-in lines of a stored fragment; with burn-in off the answer is yes. `covers` is
// asked only about the range within the fragment, while the canvas takes the line's full time.
bool ForegroundEditing::subtitleFragmentReady(const ClipSegment& clip) const {
    if (!clip.subtitles || !clip.subtitles->burnIn)
        return true;
    const SubtitleTrack& track = *clip.subtitles;
    const auto trackReady = [&](const SubtitleTrack& piece) {
        if (!piece.burnIn)
            return true;
        for (const SubtitleCue& cue : piece.cues) {
            const std::optional<SubtitleTimeRange> range =
                cue.foregroundRange(clip.start, clip.end);
            if (!range)
                continue;
            // Relies on foregroundRange answering only for lines that carry a mask.
            const VideoForegroundMask& mask = *cue.typography->foreground;
            const std::optional<TrackingCanvasState> canvas =
                makeForegroundCanvas(clip.verticalReframe, clip.autoZooms.vector(),
                                     clip.videoMedia.vector(), cue.start, cue.end);
            if (!canvas || !hasSourceFrameTimes(mask) ||
                !mask.covers(range->lower, range->upper, canvas))
                return false;
        }
        return true;
    };
    // With timeline pieces present, each is judged by its own burn-in flag and lines, and the
    // outer track's line list is not read here.
    if (track.timelineTracks && !track.timelineTracks->empty())
        return std::all_of(track.timelineTracks->begin(), track.timelineTracks->end(), trackReady);
    return trackReady(track);
}

bool ForegroundEditing::foregroundsReady(const ClipSegment& clip) const {
    const auto textTakesPart = [](const VideoTextOverlay& text) {
        return takesPart(text.foreground);
    };
    const auto mediaTakesPart = [](const VideoMediaOverlay& overlay) {
        return takesPart(overlay.foreground);
    };
    const bool anySubtitle =
        clip.subtitles &&
        std::any_of(clip.subtitles->cues.begin(), clip.subtitles->cues.end(), cueTakesPart);
    if (std::none_of(clip.videoTexts.begin(), clip.videoTexts.end(), textTakesPart) &&
        std::none_of(clip.videoMedia.begin(), clip.videoMedia.end(), mediaTakesPart) &&
        !anySubtitle)
        return true;
    // The stored copy must equal the fragment in full: a changed text time under the same ID
    // counts as a miss and is worked out again.
    if (const auto cached = segmentReadyCache.find(clip.id);
        cached != segmentReadyCache.end() && cached->second.clip == clip)
        return cached->second.ready;
    const bool ready =
        foregroundsReady(clip.videoTexts.vector(), clip.videoMedia.vector(), clip.start, clip.end,
                         clip.verticalReframe, clip.autoZooms.vector()) &&
        subtitleFragmentReady(clip);
    // The comparison lets a cache that holds exactly the limit take one more, which is why
    // checkInvariants allows the limit plus one. An ID already present is overwritten without
    // adding to the size.
    if (segmentReadyCache.size() > segmentCacheLimit)
        segmentReadyCache.clear();
    segmentReadyCache.insert_or_assign(clip.id, SegmentReadyEntry{clip, ready});
    return ready;
}

// ---------------------------------------------------------------------------------------------
// Retargeting

std::optional<VideoForegroundMask>
ForegroundEditing::retargetForeground(const std::optional<VideoForegroundMask>& mask,
                                      const std::optional<TrackingCanvasState>& canvas) const {
    if (!mask)
        return std::nullopt;
    // From here on, each way out short of a verified result hands back the mask as it came. A mask
    // that cannot be moved is kept, not dropped, and merely reads as not fitting.
    if (!canvas)
        return mask;
    const std::optional<TrackingProjection>& projection = mask->region.trackingProjection;
    if (!projection || !projection->isValid())
        return mask;
    const TrackingCanvasState& target = projection->target;
    // Reprojection follows a change of canvas over the same frames. Another source or clock means
    // other frames, to which the measured samples do not apply; an equal canvas needs no work.
    if (!target.hasSameSourceAndClock(*canvas) || target == *canvas)
        return mask;
    VideoBlurRegion region;
    try {
        region = reproject(mask->region, target, *canvas, mask->region.start);
    } catch (const std::exception&) {
        // Kept as it was: it reads as stale until the subject is chosen again.
        return mask;
    }
    // The result is tested before it replaces anything, since a reprojection that did not throw
    // may still return a region whose projection does not hold.
    if (!region.trackingProjection ||
        !foregroundProjectionIsValid(region, *region.trackingProjection))
        return mask;
    VideoForegroundMask candidate = *mask;
    candidate.region = std::move(region);
    return candidate.supportsProjection() ? candidate : *mask;
}

// Moves each line's mask to the canvas of that line's own time range. The inputs come as
// arguments, so the track need not be the selection's. If no line carries a mask, the track is
// returned without a walk through mapTypography.
std::optional<SubtitleTrack> ForegroundEditing::retargetSubtitleForegrounds(
    const std::optional<SubtitleTrack>& track, const std::optional<VerticalReframe>& plan,
    std::span<const VideoAutoZoom> autoZooms, std::span<const VideoMediaOverlay> overlays) const {
    if (!track)
        return std::nullopt;
    const auto carriesMask = [](const SubtitleCue& cue) {
        return cue.typography && cue.typography->foreground;
    };
    if (std::none_of(track->cues.begin(), track->cues.end(), carriesMask))
        return track;
    SubtitleTrack mapped = *track;
    mapped.mapTypography([&](const SubtitleCue& cue, SubtitleTypography& typography) {
        if (!typography.foreground)
            return;
        typography.foreground =
            retargetForeground(typography.foreground,
                               makeForegroundCanvas(plan, autoZooms, overlays, cue.start, cue.end));
    });
    return mapped;
}

// ---------------------------------------------------------------------------------------------
// Preview

bool ForegroundEditing::cutOutsHidden() const {
    return blur.isEditingBlur || zooms.isPlacingAutoZoom;
}

bool ForegroundEditing::fitsForPreview(const VideoForegroundMask& mask,
                                       const std::optional<TrackingCanvasState>& canvas) const {
    return fitsCanvas(mask, canvas) && !cutOutsHidden();
}

// Gives the mask to draw with a subtitle line, or nothing. The tests on the mask alone come before
// the search for the line and its canvas.
std::optional<VideoForegroundMask>
ForegroundEditing::subtitlePreviewForeground(const SubtitleCue& cue) const {
    if (!cue.typography || !cue.typography->foreground)
        return std::nullopt;
    const VideoForegroundMask& mask = *cue.typography->foreground;
    if (!hasSourceFrameTimes(mask) || !mask.supportsProjection() || cutOutsHidden())
        return std::nullopt;
    const std::optional<SubtitleTrack>& track = subtitles.selectionSubtitles();
    if (!track)
        return std::nullopt;
    // The canvas is looked up by the ID of the line the track gives at this time, which need not
    // be the one passed in; the mask itself comes from the argument.
    const std::optional<SubtitleCue> inForce = track->cue(cue.start);
    if (!inForce)
        return std::nullopt;
    const std::optional<TrackingCanvasState> canvas =
        foregroundCanvas(VideoForegroundTarget::subtitle(inForce->id));
    if (!fitsCanvas(mask, canvas))
        return std::nullopt;
    return mask;
}

// Works on the copy it was given: a mask that does not fit is taken off there, so the text is
// shown without its cut-out while the stored mask stays.
VideoTextOverlay ForegroundEditing::foregroundPreviewText(VideoTextOverlay text) const {
    if (!text.foreground)
        return text;
    // The canvas comes from the stored text with this ID, not from the times in the copy.
    if (!fitsForPreview(*text.foreground, foregroundCanvas(VideoForegroundTarget::text(text.id))))
        text.foreground.reset();
    return text;
}

CowVector<VideoMediaOverlay> ForegroundEditing::previewVideoMedia() const {
    return previewVideoMedia(media.selectionVideoMedia());
}

// Returns the given list itself if each mask fits, so no new vector is built. Otherwise each
// overlay is judged by its own canvas, and one that does not fit loses its mask in the result
// only.
CowVector<VideoMediaOverlay>
ForegroundEditing::previewVideoMedia(const CowVector<VideoMediaOverlay>& list) const {
    const auto shownAsStored = [&](const VideoMediaOverlay& overlay) {
        return !overlay.foreground ||
               fitsCanvas(*overlay.foreground,
                          foregroundCanvas(VideoForegroundTarget::media(overlay.id)));
    };
    if (std::all_of(list.begin(), list.end(), shownAsStored))
        return list;
    std::vector<VideoMediaOverlay> shown;
    shown.reserve(list.size());
    // Blur editing and zoom placement leave media cut-outs shown; background removal is judged
    // elsewhere.
    for (VideoMediaOverlay overlay : list) {
        if (!shownAsStored(overlay))
            overlay.foreground.reset();
        shown.push_back(std::move(overlay));
    }
    return CowVector<VideoMediaOverlay>(std::move(shown));
}

// ---------------------------------------------------------------------------------------------
// EditorComponent

void ForegroundEditing::clearDocument() {
    // The new ID comes first, so work still under way no longer matches it. The flags are then
    // reset by hand, since endFlowJob leaves them alone for a cancelled job, and the caches go
    // because they describe the document being cleared.
    foregroundJob = QUuid::createUuid();
    context.jobs.cancel(flowSlot);
    foregroundSetup = std::nullopt;
    isPreparingForeground = false;
    isTrackingForeground = false;
    foregroundNotice = std::nullopt;
    foregroundNoticeTarget.reset();
    invalidateForegroundCache();
}

// Returns one line for each breach found and an empty list if there is none; it changes nothing.
QStringList ForegroundEditing::checkInvariants() const {
    QStringList broken;
    if (segmentReadyCache.size() > segmentCacheLimit + 1)
        broken << QStringLiteral("the fragment readiness cache holds at most 513 entries");
    for (const auto& [target, canvas] : canvasCache)
        if (!canvas.isValid())
            broken << QStringLiteral("the canvas cache holds only valid canvases");
    return broken;
}

} // namespace morvane
