/*
 * Keeps tracked texts, blur regions and subject masks attached to the right canvas when the
 * timeline is re-timed or the 9:16 plan or the zooms change. The constructor hooks the methods
 * into the base track and the reframe editing, which call them. Around a re-timing, the preserving
 * methods first record projections for what is valid, and restampRetimedTextTracking later carries
 * items over from those projections. A plan or zoom change goes through reprojectTrackingGeometry,
 * which compares the old canvas with the new. A text that cannot be carried loses its context
 * signature; a region stays as it was.
 */
#include "tracking/editing/TrackedGeometryEditing.h"

#include "blur/BlurMaskStatus.h"
#include "blur/editing/VideoBlurEditing.h"
#include "document/ClipSegment.h"
#include "document/FeatureTable.h"
#include "editor/EditorContext.h"
#include "editor/EditorTrackingCanvas.h"
#include "editor/EditorViewModel.h"
#include "foreground/VideoForegroundTarget.h"
#include "foreground/editing/ForegroundEditing.h"
#include "reframe/VerticalReframe.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "text/TextProjectionCheck.h"
#include "text/editing/VideoTextEditing.h"
#include "timeline/editing/BaseTrackEditing.h"
#include "tracking/TrackingCanvasContext.h"
#include "tracking/TrackingProjection.h"
#include "tracking/TrackingProjectionCheck.h"
#include "tracking/TrackingReprojection.h"
#include "tracking/TrackingReprojectionError.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace morvane {

namespace {

// The playhead clamped into an item's range: where the item is re-expressed.
double referenceTime(double playhead, double start, double end) {
    return std::min(std::max(playhead, start), end);
}

// With the same canvas as anchor and target the geometry stays as measured, yet later steps have a
// projection to start from.
TrackingProjection identity(const TrackingCanvasState& canvas) {
    return TrackingProjection::make(canvas, canvas);
}

// Renews the ids of later copies in place; true when one was renewed.
template <class T> bool renewRepeatedIDs(std::vector<T>& list) {
    std::set<QUuid> seen;
    bool renewed = false;
    for (T& item : list) {
        // The first item with an id keeps it, so a reference to that id still finds an item; the
        // later copies get fresh ones.
        if (seen.insert(item.id).second)
            continue;
        item.id = QUuid::createUuid();
        renewed = true;
    }
    return renewed;
}

template <class T> void deduplicate(EditorViewModel& editor) {
    const auto& entry = FeatureTable::entry<T>();
    // The list is copied out, corrected and stored back whole; the store happens even when no id
    // was renewed.
    std::vector<T> list(editor.selectionValue(entry).begin(), editor.selectionValue(entry).end());
    renewRepeatedIDs(list);
    editor.storeSelectionValue(entry, CowVector<T>(std::move(list)));
}

// A text re-expressed from canvas `from` in canvas `to` at `at`, when the result carries it over
// its whole range; none when it throws or does not.
std::optional<VideoTextOverlay> projectedText(const VideoTextOverlay& text,
                                              const TrackingCanvasState& from,
                                              const TrackingCanvasState& to, double at,
                                              double playhead) {
    try {
        VideoTextOverlay result = TrackingReprojection::projecting(text, from, to, at);
        // Projecting without an exception is not enough: the result must also carry a projection
        // that passes the check, otherwise the caller gets none.
        if (result.trackingProjection &&
            textProjectionHolds(result, *result.trackingProjection, playhead))
            return result;
    } catch (const TrackingReprojection::ProjectionError&) {
    }
    return std::nullopt;
}

// Follows the same path as projectedText with the check for regions. A ProjectionError becomes an
// empty result, while other exceptions pass through to the caller.
std::optional<VideoBlurRegion> projectedRegion(const VideoBlurRegion& region,
                                               const TrackingCanvasState& from,
                                               const TrackingCanvasState& to, double at,
                                               double playhead) {
    try {
        VideoBlurRegion result = TrackingReprojection::projecting(region, from, to, at);
        if (result.trackingProjection &&
            regionProjectionHolds(result, *result.trackingProjection, playhead))
            return result;
    } catch (const TrackingReprojection::ProjectionError&) {
    }
    return std::nullopt;
}

// The list with each holder's subject mask moved onto the canvas the editor now builds for it
// (`target` names the holder); a holder without a mask stays as it is.
template <typename Overlay, typename Target>
CowVector<Overlay> retargetedForegrounds(CowVector<Overlay> list, ForegroundEditing& foreground,
                                         Target target) {
    // The right side of the assignment is evaluated first, so the old mask is read before mutate()
    // is called. The canvas comes from the editor by id, not from this list, so the editor must
    // already hold the holder's current range and geometry.
    for (std::size_t index = 0; index < list.size(); ++index)
        if (list[index].foreground)
            list.mutate()[index].foreground = foreground.retargetForeground(
                list[index].foreground, foreground.foregroundCanvas(target(list[index].id)));
    return list;
}

} // namespace

// The reframe editing is used here just to register the hook and is not kept, unlike the other
// three editors.
TrackedGeometryEditing::TrackedGeometryEditing(EditorContext& context,
                                               VerticalReframeEditing& vertical,
                                               VideoTextEditing& texts, VideoBlurEditing& blur,
                                               ForegroundEditing& foreground)
    : context(context), texts(texts), blur(blur), foreground(foreground) {
    BaseTrackEditing::TrackingPreservation& tracking = model().baseTrack().tracking;
    // This and the other hooks capture this, so the object must keep its address and outlive the
    // last call that the base track or the reframe editing can make.
    tracking.preservingValidatedBlurTracking = [this](const CowVector<VideoBlurRegion>& regions,
                                                      const std::optional<VerticalReframe>& plan,
                                                      const std::optional<BaseTimeline>& timeline) {
        return preservingValidatedBlurTracking(regions, plan, timeline);
    };
    tracking.preservingValidatedTextTracking =
        [this](const CowVector<VideoTextOverlay>& list, const std::optional<VerticalReframe>& plan,
               const CowVector<VideoAutoZoom>& zooms, const std::optional<BaseTimeline>& timeline) {
            return preservingValidatedTextTracking(list, plan, zooms, timeline);
        };
    tracking.restampRetimedTextTracking = [this] { restampRetimedTextTracking(); };
    tracking.deduplicateTimelineEffects = [this] { deduplicateTimelineEffects(); };
    vertical.reprojectTrackingGeometry.add(
        [this](const std::optional<VerticalReframe>& from, const CowVector<VideoAutoZoom>& zooms,
               const bool& includeBlur) { reprojectTrackingGeometry(from, zooms, includeBlur); });
}

EditorViewModel& TrackedGeometryEditing::model() const {
    return context.document;
}

// ---------------------------------------------------------------------------------------------
// Repeated ids

void TrackedGeometryEditing::deduplicateTimelineEffects() {
    EditorViewModel& editor = model();
    // Each list is treated on its own: an id that appears in two different lists is left alone in
    // both.
    deduplicate<VideoBlurRegion>(editor);
    deduplicate<VideoAutoZoom>(editor);
    deduplicate<VideoSpeedEffect>(editor);
    deduplicate<VideoTextOverlay>(editor);
    deduplicate<VideoAudioClip>(editor);
    deduplicate<VideoMediaOverlay>(editor);
    deduplicate<VideoDynamicOverlay>(editor);
}

// ---------------------------------------------------------------------------------------------
// Before a re-timing

CowVector<VideoBlurRegion> TrackedGeometryEditing::preservingValidatedBlurTracking(
    const CowVector<VideoBlurRegion>& regions, const std::optional<VerticalReframe>& plan,
    const std::optional<BaseTimeline>& timeline) const {
    // Blur regions are placed on a canvas without zooms, hence the empty list. The other blur
    // paths here build theirs the same way, and the canvases would not compare equal otherwise.
    const std::optional<TrackingCanvasState> canvas =
        trackingCanvasState(model(), plan, {}, timeline);
    // Without a canvas nothing can be judged, so the regions go back unchanged rather than being
    // marked invalid.
    if (!canvas)
        return regions;
    CowVector<VideoBlurRegion> result = regions;
    for (std::size_t index = 0; index < regions.size(); ++index) {
        const VideoBlurRegion& region = regions[index];
        // Only an untracked box passes without a projection, so nothing is walked for it.
        if (region.targetMediaID || region.trackingProjection ||
            !BlurMaskStatus::validTracking(region, canvas, {}, BlurMaskStatus::currentAnchor))
            continue;
        // Gives restampedRegions its starting point: after the re-timing it skips a region without
        // a projection, and the region's link to the canvas it was measured on would be lost.
        result.mutate()[index].trackingProjection = identity(*canvas);
    }
    return result;
}

CowVector<VideoTextOverlay> TrackedGeometryEditing::preservingValidatedTextTracking(
    const CowVector<VideoTextOverlay>& list, const std::optional<VerticalReframe>& plan,
    const CowVector<VideoAutoZoom>& zooms, const std::optional<BaseTimeline>& timeline) const {
    // Unlike the blur canvas, this one includes the zooms, so a text's signature depends on them
    // too.
    const std::optional<TrackingCanvasState> canvas =
        trackingCanvasState(model(), plan, zooms, timeline);
    if (!canvas)
        return list;
    const QString signature = trackingContext(*canvas);
    const double playhead = model().currentTime;
    CowVector<VideoTextOverlay> result = list;
    for (std::size_t index = 0; index < list.size(); ++index) {
        const VideoTextOverlay& text = list[index];
        // A text without a tracking box has no tracking to keep or to invalidate.
        if (!text.trackingBox)
            continue;
        // An empty signature counts as no match, even for a text that stores an empty one itself.
        const bool validated = !signature.isEmpty() && text.trackingContextSignature == signature;
        if (validated && !text.trackingProjection) {
            // A validated text without a projection was measured on this very canvas, so the
            // identity describes it exactly and restampedTexts can start from it.
            result.mutate()[index].trackingProjection = identity(*canvas);
            continue;
        }
        // The branch above has taken the validated texts without a projection, so the dereference
        // needs no further test. The projection must end on this canvas and still hold at the
        // playhead.
        if (validated && text.trackingProjection->target == *canvas &&
            textProjectionHolds(text, *text.trackingProjection, playhead))
            continue;
        // Dropping the signature keeps the text's geometry but tells restampedTexts not to carry
        // it over, as that method asks for a signature that is not empty.
        result.mutate()[index].trackingContextSignature.reset();
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// After a re-timing

CowVector<VideoTextOverlay>
TrackedGeometryEditing::restampedTexts(const CowVector<VideoTextOverlay>& list,
                                       const std::optional<TrackingCanvasState>& to,
                                       double playhead) {
    if (!to)
        return list;
    const QString signature = trackingContext(*to);
    CowVector<VideoTextOverlay> result = list;
    for (std::size_t index = 0; index < list.size(); ++index) {
        // The reference points into list, which stays as it is while result changes, so text and
        // projection remain usable down to the end of the pass.
        const VideoTextOverlay& text = list[index];
        if (!text.trackingBox)
            continue;
        const std::optional<TrackingProjection>& projection = text.trackingProjection;
        std::optional<VideoTextOverlay> carried;
        // The signature has to be present but is not compared: it belongs to the earlier timeline.
        // The starting canvas is the projection's own target, which must share source and clock
        // with the new one. The text is re-expressed at its start, independent of the playhead,
        // which serves the check alone.
        if (text.trackingContextSignature && !text.trackingContextSignature->isEmpty() &&
            projection && projection->target.hasSameSourceAndClock(*to) && projection->isValid())
            carried = projectedText(text, projection->target, *to, text.start, playhead);
        if (carried) {
            // Stamping the new signature makes the text count as validated on the new canvas, so
            // the next preserving pass accepts it.
            carried->trackingContextSignature = signature;
            result.mutate()[index] = std::move(*carried);
        } else if (text.trackingContextSignature) {
            // A text that could not be carried loses its signature. One that has none is left
            // alone, which saves a needless change to the list.
            result.mutate()[index].trackingContextSignature.reset();
        }
    }
    return result;
}

CowVector<VideoBlurRegion>
TrackedGeometryEditing::restampedRegions(const CowVector<VideoBlurRegion>& regions,
                                         const std::optional<TrackingCanvasState>& to,
                                         double playhead) {
    if (!to)
        return regions;
    CowVector<VideoBlurRegion> result = regions;
    for (std::size_t index = 0; index < regions.size(); ++index) {
        const VideoBlurRegion& region = regions[index];
        const std::optional<TrackingProjection>& projection = region.trackingProjection;
        // Regions without a usable projection onto the same source and clock pass through
        // unchanged. No signature is cleared for them as for texts; their projection still names
        // the earlier canvas.
        if (!projection || !projection->target.hasSameSourceAndClock(*to) || !projection->isValid())
            continue;
        // When the projection fails the region keeps its old state and the loop goes on, so one
        // failure does not hold back the others.
        if (std::optional<VideoBlurRegion> carried =
                projectedRegion(region, projection->target, *to, region.start, playhead))
            result.mutate()[index] = std::move(*carried);
    }
    return result;
}

// Carries one stored segment over using the segment's own plan, zooms and media instead of the
// editor's selection; the playhead and the canvas facts still come from the editor. The segment is
// taken by value, changed and returned, so the caller decides when it is stored.
ClipSegment TrackedGeometryEditing::restampedFragment(ClipSegment fragment) const {
    const EditorViewModel& editor = model();
    const double playhead = editor.currentTime;
    fragment.videoTexts = restampedTexts(
        fragment.videoTexts,
        trackingCanvasState(editor, fragment.verticalReframe, fragment.autoZooms), playhead);
    fragment.blurRegions = restampedRegions(
        fragment.blurRegions, trackingCanvasState(editor, fragment.verticalReframe, {}), playhead);
    fragment.subtitles = foreground.retargetSubtitleForegrounds(
        fragment.subtitles, fragment.verticalReframe, fragment.autoZooms, fragment.videoMedia);
    // Runs after the texts were restamped above, so a mask is added to the carried text and not
    // overwritten by it. The canvas is built for the text's own start and end.
    for (std::size_t index = 0; index < fragment.videoTexts.size(); ++index) {
        const VideoTextOverlay& text = fragment.videoTexts[index];
        if (!text.foreground)
            continue;
        std::optional<VideoForegroundMask> mask = foreground.retargetForeground(
            text.foreground,
            foreground.makeForegroundCanvas(fragment.verticalReframe, fragment.autoZooms,
                                            fragment.videoMedia, text.start, text.end));
        // An unchanged mask is not written back, so the list is not opened for writing without
        // need.
        if (mask != text.foreground)
            fragment.videoTexts.mutate()[index].foreground = std::move(mask);
    }
    // The loop reads this copy while it writes to the segment's list, so each overlay's canvas is
    // built from the same media, whatever masks were replaced before it. These canvases take no
    // zooms, unlike those of the texts.
    const CowVector<VideoMediaOverlay> media = fragment.videoMedia;
    for (std::size_t index = 0; index < media.size(); ++index) {
        const VideoMediaOverlay& overlay = media[index];
        if (!overlay.foreground)
            continue;
        std::optional<VideoForegroundMask> mask = foreground.retargetForeground(
            overlay.foreground, foreground.makeForegroundCanvas(fragment.verticalReframe, {}, media,
                                                                overlay.start, overlay.end));
        if (mask != overlay.foreground)
            fragment.videoMedia.mutate()[index].foreground = std::move(mask);
    }
    return fragment;
}

void TrackedGeometryEditing::restampRetimedTextTracking() {
    EditorViewModel& editor = model();
    // Without media facts or a source identity there is no canvas to carry anything into.
    if (!trackingCanvasState(editor, std::nullopt, {}))
        return;
    const double playhead = editor.currentTime;
    const auto& planEntry = FeatureTable::entry<VerticalReframe>();
    const auto& zoomEntry = FeatureTable::entry<VideoAutoZoom>();
    const auto& textEntry = FeatureTable::entry<VideoTextOverlay>();
    const auto& blurEntry = FeatureTable::entry<VideoBlurRegion>();
    const auto& mediaEntry = FeatureTable::entry<VideoMediaOverlay>();
    const auto& subtitleEntry = FeatureTable::entry<SubtitleTrack>();
    // The plan and zooms are taken once and used for the texts, regions and subtitles below, so
    // these are carried onto canvases built from the same values.
    const std::optional<VerticalReframe> plan = editor.selectionValue(planEntry);
    const CowVector<VideoAutoZoom> zooms = editor.selectionValue(zoomEntry);

    // The texts are stored before their masks are retargeted, because the retargeting asks the
    // editor for a canvas by text id and reads the list again.
    editor.storeSelectionValue(textEntry,
                               restampedTexts(editor.selectionValue(textEntry),
                                              trackingCanvasState(editor, plan, zooms), playhead));
    // The regions get the canvas without zooms, in line with preservingValidatedBlurTracking.
    editor.storeSelectionValue(blurEntry,
                               restampedRegions(editor.selectionValue(blurEntry),
                                                trackingCanvasState(editor, plan, {}), playhead));
    editor.storeSelectionValue(subtitleEntry, foreground.retargetSubtitleForegrounds(
                                                  editor.selectionValue(subtitleEntry), plan, zooms,
                                                  editor.selectionValue(mediaEntry)));
    // Comes after the subtitle store and before the editor is asked for mask canvases, so nothing
    // cached from the earlier values outlives this point. Keep that order.
    editor.invalidateForegroundCache();

    // The list is read from the editor again: it now holds the restamped texts, and working from
    // an earlier copy would undo them.
    editor.storeSelectionValue(
        textEntry,
        retargetedForegrounds(editor.selectionValue(textEntry), foreground,
                              [](const QUuid& id) { return VideoForegroundTarget::text(id); }));

    editor.storeSelectionValue(
        mediaEntry,
        retargetedForegrounds(editor.selectionValue(mediaEntry), foreground,
                              [](const QUuid& id) { return VideoForegroundTarget::media(id); }));

    // The new segments are collected on the side and stored in one go, so the loop does not run
    // over a list that is being replaced.
    std::vector<ClipSegment> fragments;
    fragments.reserve(editor.segments->size());
    for (const ClipSegment& fragment : editor.segments.get())
        fragments.push_back(restampedFragment(fragment));
    editor.storeSegments(CowVector<ClipSegment>(std::move(fragments)));

    // These refreshes come last so that they see the stored texts, regions and segments.
    editor.refreshVideoTextTrackingContext();
    editor.refreshBlurMaskStatus();
}

// ---------------------------------------------------------------------------------------------
// A change of the 9:16 plan or of the zooms

TrackedGeometryEditing::Carried<VideoTextOverlay>
TrackedGeometryEditing::carriedTexts(const CowVector<VideoTextOverlay>& list,
                                     const TrackingCanvasState& from, const TrackingCanvasState& to,
                                     double playhead) {
    const QString oldSignature = trackingContext(from);
    const QString newSignature = trackingContext(to);
    // Starts as the full list with no failure. Replacements go into this copy, and the flag lets
    // the caller show one notice for the whole list.
    Carried<VideoTextOverlay> carried{list, false};
    for (std::size_t index = 0; index < list.size(); ++index) {
        const VideoTextOverlay& text = list[index];
        if (!text.trackingBox)
            continue;
        std::optional<VideoTextOverlay> result;
        // Only a text validated on the old canvas, whose projection (if any) holds there, moves.
        const bool recordedHere =
            !oldSignature.isEmpty() && text.trackingContextSignature == oldSignature;
        if (recordedHere && (!text.trackingProjection ||
                             (text.trackingProjection->target == from &&
                              textProjectionHolds(text, *text.trackingProjection, playhead)))) {
            // Works on a copy: if projecting fails, the identity set below is thrown away and the
            // text in the list does not gain a projection.
            VideoTextOverlay candidate = text;
            // A text tracked in this canvas for the first time is shown as measured.
            if (!candidate.trackingProjection)
                candidate.trackingProjection = identity(from);
            // The playhead is clamped into the text's range, so a text over 4…7 with the playhead
            // at 9 is re-expressed at 7.
            result = projectedText(candidate, from, to,
                                   referenceTime(playhead, text.start, text.end), playhead);
        }
        if (result) {
            result->trackingContextSignature = newSignature;
            carried.list.mutate()[index] = std::move(*result);
        } else {
            // Reached by a tracked text that failed to project and also by one that was not
            // validated on the old canvas. Either keeps its geometry, loses its signature and sets
            // the flag.
            carried.list.mutate()[index].trackingContextSignature.reset();
            carried.failed = true;
        }
    }
    return carried;
}

TrackedGeometryEditing::Carried<VideoBlurRegion>
TrackedGeometryEditing::carriedRegions(const CowVector<VideoBlurRegion>& regions,
                                       const TrackingCanvasState& from,
                                       const TrackingCanvasState& to, double playhead) {
    Carried<VideoBlurRegion> carried{regions, false};
    for (std::size_t index = 0; index < regions.size(); ++index) {
        const VideoBlurRegion& region = regions[index];
        // Regions bound to a media item and full-frame regions are passed over without counting as
        // failures.
        if (region.targetMediaID || region.usesFullFrame)
            continue;
        std::optional<VideoBlurRegion> result;
        // A region must be valid on the old canvas first; carrying a stale one would make wrong
        // geometry look current.
        if (BlurMaskStatus::validTracking(region, from, {}, BlurMaskStatus::currentAnchor))
            result = projectedRegion(region, from, to,
                                     referenceTime(playhead, region.start, region.end), playhead);
        // A region that is not carried stays in the list as it was and shows up through the flag
        // alone.
        if (result)
            carried.list.mutate()[index] = std::move(*result);
        else
            carried.failed = true;
    }
    return carried;
}

// Takes the plan and zooms from before the change and reads the current ones from the editor's
// selection, so the new values must be stored before the call. With both sides taken after the
// change the canvases would be equal and nothing would move.
void TrackedGeometryEditing::reprojectTrackingGeometry(const std::optional<VerticalReframe>& from,
                                                       const CowVector<VideoAutoZoom>& zooms,
                                                       bool includeBlur) {
    EditorViewModel& editor = model();
    // Canvases depend on the source identity, so it is refreshed before the first one is built.
    editor.refreshTrackingSourceIdentity();
    const auto& planEntry = FeatureTable::entry<VerticalReframe>();
    const auto& zoomEntry = FeatureTable::entry<VideoAutoZoom>();
    const auto& textEntry = FeatureTable::entry<VideoTextOverlay>();
    const auto& blurEntry = FeatureTable::entry<VideoBlurRegion>();
    const auto& mediaEntry = FeatureTable::entry<VideoMediaOverlay>();
    const auto& subtitleEntry = FeatureTable::entry<SubtitleTrack>();
    const std::optional<VerticalReframe> plan = editor.selectionValue(planEntry);
    const CowVector<VideoAutoZoom> currentZooms = editor.selectionValue(zoomEntry);

    // The masks follow their objects onto the canvas each has now.
    if (const std::optional<SubtitleTrack>& subtitles = editor.selectionValue(subtitleEntry);
        subtitles &&
        std::any_of(subtitles->cues.begin(), subtitles->cues.end(), [](const SubtitleCue& cue) {
            return cue.typography && cue.typography->foreground;
        })) {
        // Reached when at least one cue carries a mask; otherwise the subtitles are not stored and
        // the cache stays.
        editor.storeSelectionValue(
            subtitleEntry, foreground.retargetSubtitleForegrounds(
                               subtitles, plan, currentZooms, editor.selectionValue(mediaEntry)));
        editor.invalidateForegroundCache();
    }
    // The masks are handled ahead of the canvas comparison, so they are retargeted even when the
    // method returns early below or the texts have nothing to move.
    editor.storeSelectionValue(
        textEntry,
        retargetedForegrounds(editor.selectionValue(textEntry), foreground,
                              [](const QUuid& id) { return VideoForegroundTarget::text(id); }));
    editor.storeSelectionValue(
        mediaEntry,
        retargetedForegrounds(editor.selectionValue(mediaEntry), foreground,
                              [](const QUuid& id) { return VideoForegroundTarget::media(id); }));

    const double playhead = editor.currentTime;
    const std::optional<TrackingCanvasState> oldCanvas = trackingCanvasState(editor, from, zooms);
    const std::optional<TrackingCanvasState> newCanvas =
        trackingCanvasState(editor, plan, currentZooms);
    // With one canvas missing there is nothing to project between, so texts and regions keep their
    // state, signatures included.
    if (!oldCanvas || !newCanvas)
        return;
    // Equal canvases leave the texts and their signatures alone and raise no notice.
    if (!(*oldCanvas == *newCanvas)) {
        // Reads the texts again, as the store above has given them their new masks.
        Carried<VideoTextOverlay> carried =
            carriedTexts(editor.selectionValue(textEntry), *oldCanvas, *newCanvas, playhead);
        editor.storeSelectionValue(textEntry, std::move(carried.list));
        if (carried.failed)
            texts.showVideoTextTrackingNotice(textNotice);
    }
    if (!includeBlur)
        return;

    // Both are built without zooms, so a change of the zooms alone makes them equal and the method
    // stops before touching the regions. A change of the plan can make them differ.
    const std::optional<TrackingCanvasState> oldBlurCanvas = trackingCanvasState(editor, from, {});
    const std::optional<TrackingCanvasState> newBlurCanvas = trackingCanvasState(editor, plan, {});
    if (!oldBlurCanvas || !newBlurCanvas || *oldBlurCanvas == *newBlurCanvas)
        return;
    Carried<VideoBlurRegion> carried =
        carriedRegions(editor.selectionValue(blurEntry), *oldBlurCanvas, *newBlurCanvas, playhead);
    // The list is stored even after a failure, so the regions that could be carried keep their new
    // geometry while the notice reports the rest.
    editor.storeSelectionValue(blurEntry, std::move(carried.list));
    if (carried.failed)
        blur.showBlurTrackingNotice(blurNotice);
}

} // namespace morvane
