/*
 * Redraws the editing outlines over the picture on each refresh. A pass first settles whether
 * editing is on and whether the pointer is accepted, then gives each overlay active at its own
 * preview time an outline, reusing the one stored under its id. The ids drawn are collected along
 * the way and handed with the outlines to the base layer, which needs them to tell current
 * outlines from stale ones.
 */
#include "dynamic/views/VideoDynamicPreviewOverlay.h"

#include "dynamic/editing/VideoDynamicEditing.h"
#include "dynamic/views/VideoDynamicHitRegion.h"
#include "editor/EditorViewModel.h"

#include <set>

namespace morvane {

VideoDynamicPreviewOverlay::VideoDynamicPreviewOverlay(EditorViewModel& editor,
                                                       VideoDynamicEditing& dynamicEditing,
                                                       VerticalReframeEditing& reframe,
                                                       QWidget* parent)
    : PreviewEditingLayer(editor, reframe, QStringLiteral("videoDynamicOverlay"), parent),
      dynamics(dynamicEditing) {
    // The base constructor cannot reach this class's refresh, so the first pass runs here, once
    // dynamics is bound.
    refresh();
}

VideoDynamicHitRegion* VideoDynamicPreviewOverlay::hitRegion(const QUuid& id) const {
    const auto found = outlines.find(id);
    return found == outlines.end() ? nullptr : found->second;
}

void VideoDynamicPreviewOverlay::refresh() {
    updateEditing(dynamics.isEditingVideoDynamic);
    // Drawn while busy, but the pointer then goes to the preview beneath.
    const bool takesInput = !model.isBusy() && !model.selectionAudioOnly;
    setEnabled(takesInput);
    setAttribute(Qt::WA_TransparentForMouseEvents, !takesInput);

    std::set<QUuid> kept;
    const std::optional<Canvas> shownOn = pictureCanvas();
    if (editing && shownOn) {
        // The blocks are drawn on the output frame: the 9:16 plan's, else the source's.
        const int pixelWidth = int(shownOn->pixelWidth);
        const int pixelHeight = int(shownOn->pixelHeight);
        const std::optional<QUuid> selectedID = dynamics.selectedVideoDynamicID();
        const CowVector<VideoDynamicOverlay> overlays = dynamics.selectionVideoDynamics();
        for (const VideoDynamicOverlay& overlay : overlays) {
            const double time = model.objectPreviewTime(overlay.id);
            if (!overlay.isActive(time))
                continue;
            // A reference into the map: a new id starts as null, and the outline created below is
            // stored through it for later passes.
            VideoDynamicHitRegion*& shown = outlines[overlay.id];
            if (!shown)
                shown = new VideoDynamicHitRegion(model, dynamics, this);
            shown->setOverlay(overlay, time, shownOn->rect, pixelWidth, pixelHeight,
                              selectedID == overlay.id);
            // Later overlays in front: they take the click where blocks overlap.
            shown->raise();
            shown->show();
            kept.insert(overlay.id);
        }
    }
    // With editing off or no canvas the set is empty, so no outline counts as current.
    keepOutlines(outlines, kept,
                 [](const VideoDynamicHitRegion& outline) { return QRegion(outline.geometry()); });
    showAsEditing();
}

} // namespace morvane
