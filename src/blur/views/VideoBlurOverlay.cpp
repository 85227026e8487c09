/*
 * Keeps one outline widget per region that can be drawn over the picture and brings the set up to
 * date on each refresh. A refresh settles the editing state and pointer input first, then walks
 * the preview regions, reusing or creating their outlines, and finally hands the ids still in use
 * to `keepOutlines`. The map carries the widgets from one refresh to the next.
 */
#include "blur/views/VideoBlurOverlay.h"

#include "blur/editing/VideoBlurEditing.h"
#include "blur/views/BlurRegionOutline.h"
#include "editor/EditorViewModel.h"

#include <set>

namespace morvane {

VideoBlurOverlay::VideoBlurOverlay(EditorViewModel& editor, VideoBlurEditing& blurEditing,
                                   VerticalReframeEditing& reframe, QWidget* parent)
    : PreviewEditingLayer(editor, reframe, QStringLiteral("videoBlurOverlay"), parent),
      blur(blurEditing) {
    refresh();
}

BlurRegionOutline* VideoBlurOverlay::outline(const QUuid& id) const {
    const auto found = outlines.find(id);
    return found == outlines.end() ? nullptr : found->second;
}

void VideoBlurOverlay::refresh() {
    updateEditing(blur.isEditingBlur);
    // Drawn while busy, but the pointer then goes to the preview beneath.
    const bool takesInput = !model.isBusy() && !model.selectionAudioOnly;
    setEnabled(takesInput);
    setAttribute(Qt::WA_TransparentForMouseEvents, !takesInput);

    std::set<QUuid> kept;
    const std::optional<Canvas> shownOn = pictureCanvas();
    if (editing && shownOn) {
        const std::optional<QUuid> selectedID = blur.selectedBlurRegionID();
        const CowVector<VideoBlurRegion> regions = blur.previewBlurRegions();
        int number = 0;
        // Counted before the skip, so a number is the place in the whole list: with the second of
        // three regions full-frame, the outlines read 1 and 3.
        for (const VideoBlurRegion& region : regions) {
            ++number;
            if (region.targetMediaID || region.usesFullFrame ||
                !region.isActive(blur.blurLocalTime(region)))
                continue;
            // A reference to the map's slot, null for a new id, so the widget created below is
            // stored at once.
            BlurRegionOutline*& shown = outlines[region.id];
            if (!shown)
                shown = new BlurRegionOutline(blur, this);
            shown->setRegion(region, number, shownOn->rect, selectedID == region.id);
            // Later regions in front.
            shown->raise();
            shown->show();
            kept.insert(region.id);
        }
    }
    // With editing off or no picture, `kept` is empty here.
    keepOutlines(outlines, kept,
                 [](const BlurRegionOutline& outline) { return outline.hitRegion(); });
    showAsEditing();
}

} // namespace morvane
