/*
 * Adds, selects, changes and removes the text overlays of the current selection. The commands that
 * change the list copy it, alter the copy and hand it whole to store, so a refused change leaves
 * the stored list as it was. Changes to an existing text go through commit, which checks the
 * result, records the edit and stores it. A drag is bracketed by beginVideoTextAdjustment and
 * endVideoTextAdjustment; while it is open, commit leaves the segment sync to the closing call.
 */
#include "text/editing/VideoTextEditing.h"

#include "document/FeatureTable.h"
#include "editor/EditorContext.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace morvane {

namespace {

// A range request of the old length within this is a move, not a trim.
constexpr double sameLength = 1e-6;

} // namespace

void VideoTextEditing::store(CowVector<VideoTextOverlay> list) {
    model().storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(), std::move(list));
}

void VideoTextEditing::openEditing(const QUuid& id) {
    EditorViewModel& editor = model();
    // Taking the inspector ends blur editing and auto-zoom placing in their own hooks.
    editor.showInspectorSection(InspectorSection::text);
    setSelectedVideoTextID(id);
    isEditingVideoText = true;
    videoTextTrackingNotice = std::nullopt;
    editor.transport().pauseTransport(false);
}

void VideoTextEditing::addVideoText(std::optional<double> at) {
    EditorViewModel& editor = model();
    const double in = editor.inPoint;
    const double out = editor.outPoint;
    if (editor.isBusy() || !editor.sourceURL->has_value() || editor.selectionAudioOnly ||
        !(in < out) || selectionVideoTexts().size() >= VideoTextOverlay::maximumListCount)
        return;
    // An open drag is closed first, so its pending sync happens before the new text is recorded as
    // an edit of its own.
    endVideoTextAdjustment();
    const double frame = editor.frameDuration();
    VideoTextOverlay text;
    double bound = out;
    if (at) {
        // The insertion menu's time on the whole timeline, a frame before its end at the latest.
        bound = editor.duration();
        text.start = std::min(std::max(*at, 0.0), std::max(bound - frame, 0.0));
    } else {
        // A range no longer than addedLength is filled from IN. In a longer one the playhead is
        // used, kept a frame short of OUT: with IN 2, OUT 20, frames of 0.04 and the playhead at
        // 25, the text starts at 19.96 and ends at 20.
        text.start = out - in <= addedLength ? in
                                             : std::min(std::max(editor.currentTime.get(), in),
                                                        std::max(out - frame, in));
    }
    // A NaN time passes through the min and max calls above unchanged, so it has to be stopped
    // here.
    if (!std::isfinite(text.start))
        return;
    text.end = std::min(text.start + addedLength, bound);
    editor.recordEdit();
    std::vector<VideoTextOverlay> list = selectionVideoTexts().vector();
    list.push_back(text);
    store(CowVector<VideoTextOverlay>(std::move(list)));
    openEditing(text.id);
    editor.transport().scrub(text.start);
    editor.syncSelectedSegment();
}

void VideoTextEditing::selectVideoText(const QUuid& id) {
    EditorViewModel& editor = model();
    const VideoTextOverlay* found = editor.isBusy() ? nullptr : find(id);
    if (!found)
        return;
    // Copied because the calls below go into the model, and the text's times are still needed
    // after them.
    const VideoTextOverlay text = *found;
    endVideoTextAdjustment();
    openEditing(id);
    if (text.isActive(editor.objectPreviewTime(id)))
        return;
    // Where the text's own clock shows its start, inside the range.
    const double halfFrame = editor.frameDuration() / 2;
    const double shown = editor.objectPreviewSourceTime(id, text.start);
    // The lower bound is applied last, so IN wins when the range is shorter than half a frame.
    // With OUT at 10 and frames of 0.04, a start shown at 10.5 goes to 9.98.
    editor.transport().scrub(
        std::max(std::min(shown, editor.outPoint.get() - halfFrame), editor.inPoint.get()));
}

void VideoTextEditing::updateVideoText(const VideoTextOverlay& edited) {
    commit(edited);
}

// Returns true only when a changed text was stored. The end may pass the duration by up to one
// frame, and the negated comparison also turns away a NaN end.
bool VideoTextEditing::commit(VideoTextOverlay edited) {
    EditorViewModel& editor = model();
    if (editor.isBusy() || !(edited.end <= editor.duration() + editor.frameDuration()))
        return false;
    std::vector<VideoTextOverlay> list = selectionVideoTexts().vector();
    const auto stored = std::find_if(list.begin(), list.end(), [&](const VideoTextOverlay& text) {
        return text.id == edited.id;
    });
    if (stored == list.end())
        return false;
    // A new box over the track of the old one: that track followed another object.
    if (edited.trackingBox != stored->trackingBox &&
        edited.trackingSamples == stored->trackingSamples &&
        edited.trackingKeys == stored->trackingKeys &&
        edited.trackingProjection == stored->trackingProjection) {
        // Reached only if the box alone changed; a box that arrives with new samples, keys or
        // projection keeps them.
        edited.trackingSamples.reset();
        edited.trackingContextSignature.reset();
        edited.trackingProjection.reset();
        edited.trackingKeys = {};
        edited.trackingRepairs.clear();
    }
    if (*stored == edited)
        return false;
    *stored = std::move(edited);
    // The whole list is checked with the new text in place, still on the copy and before the edit
    // is recorded.
    if (!VideoTextOverlay::valid(list))
        return false;
    editor.recordEdit();
    store(CowVector<VideoTextOverlay>(std::move(list)));
    if (!isAdjustingVideoText)
        editor.syncSelectedSegment();
    return true;
}

void VideoTextEditing::removeVideoText(const QUuid& id) {
    EditorViewModel& editor = model();
    if (editor.isBusy() || !find(id))
        return;
    endVideoTextAdjustment();
    editor.recordEdit();
    std::vector<VideoTextOverlay> list = selectionVideoTexts().vector();
    std::erase_if(list, [&](const VideoTextOverlay& text) { return text.id == id; });
    // Read before the list is moved into store; the first remaining text takes over if the removed
    // one was selected.
    const std::optional<QUuid> next = list.empty() ? std::nullopt : std::optional(list.front().id);
    const bool emptied = list.empty();
    store(CowVector<VideoTextOverlay>(std::move(list)));
    if (selectedVideoTextID() == id)
        setSelectedVideoTextID(next);
    if (emptied)
        isEditingVideoText = false;
    editor.syncSelectedSegment();
}

void VideoTextEditing::setVideoTextRange(const QUuid& id, double start, double end) {
    const VideoTextOverlay* found = find(id);
    if (!found || !std::isfinite(start) || !std::isfinite(end))
        return;
    VideoTextOverlay text = *found;
    const double oldStart = text.start;
    const double oldEnd = text.end;
    text.start = std::max(start, 0.0);
    text.end = std::min(end, model().duration());
    const double newStart = text.start;
    const double newEnd = text.end;
    // A move keeps the animations where they were on the text; a trim leaves them in place.
    if (std::abs((end - start) - (oldEnd - oldStart)) < sameLength) {
        // Move or trim is decided on the requested times, but the shift uses the clamped start. A
        // text at 1–3 asked to go to -0.5–1.5 is a move: it starts at 0, and an animation start of
        // 1.5 becomes 0.5.
        const double shift = text.start - oldStart;
        if (text.animationStart)
            *text.animationStart += shift;
        if (text.animationEnd)
            *text.animationEnd += shift;
    }
    if (commit(std::move(text)))
        model().transport().previewEffectBoundary(newStart, newEnd, oldStart, oldEnd);
}

void VideoTextEditing::beginVideoTextAdjustment() {
    EditorViewModel& editor = model();
    if (editor.isBusy() || isAdjustingVideoText)
        return;
    // The one undo step of the whole gesture: nothing is recorded while it is open.
    editor.recordEdit();
    editor.showInspectorSection(InspectorSection::text);
    isAdjustingVideoText = true;
    isEditingVideoText = true;
    editor.transport().pauseTransport(false);
}

// Does nothing when no drag is open, so other commands can call it unconditionally.
void VideoTextEditing::endVideoTextAdjustment() {
    if (!isAdjustingVideoText)
        return;
    isAdjustingVideoText = false;
    model().syncSelectedSegment();
}

void VideoTextEditing::finishVideoTextEditing() {
    endVideoTextAdjustment();
    isEditingVideoText = false;
}

} // namespace morvane
