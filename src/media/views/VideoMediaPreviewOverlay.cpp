/*
 * Builds canvas items from the selection's overlays for the current playhead and passes the
 * canvas's gestures on as media commands. refresh() is where the canvas gets its content: it
 * updates the editing state, sizes the canvas, hands it the items and then takes over its mask.
 * The items are not kept here; items() builds them anew from the model and the media commands at
 * each call.
 */
#include "media/views/VideoMediaPreviewOverlay.h"

#include "controls/EditorTheme.h"
#include "editor/EditorViewModel.h"
#include "media/VideoMediaGeometry.h"
#include "media/editing/VideoMediaEditing.h"
#include "media/views/VideoMediaCanvasView.h"
#include "tracking/TrackingReprojection.h"
#include "tracking/VideoAutoZoom.h"
#include "zoom/editing/VideoAutoZoomEditing.h"

namespace morvane {

VideoMediaPreviewOverlay::VideoMediaPreviewOverlay(EditorViewModel& editor,
                                                   VideoMediaEditing& overlays,
                                                   VerticalReframeEditing& reframe,
                                                   VideoAutoZoomEditing& autoZooms, QWidget* parent)
    : PreviewEditingLayer(editor, reframe, QStringLiteral("videoMediaOverlay"), parent),
      media(overlays), zooms(autoZooms), input(new VideoMediaCanvasView(this)) {
    input->select = [this](const QUuid& id) { media.selectVideoMedia(id); };
    input->begin = [this] { media.beginVideoMediaAdjustment(true); };
    input->change = [this](const VideoMediaOverlay& overlay) { media.updateVideoMedia(overlay); };
    input->end = [this] { media.endVideoMediaAdjustment(); };
    refresh();
}

// Empty without a picture canvas. Overlays that are not active at their own time are left out, and
// the rest keep their list order.
std::vector<VideoMediaCanvasItem> VideoMediaPreviewOverlay::items() const {
    std::vector<VideoMediaCanvasItem> made;
    const std::optional<Canvas> shownOn = pictureCanvas();
    if (!shownOn)
        return made;
    const std::int64_t width = shownOn->pixelWidth;
    const std::int64_t height = shownOn->pixelHeight;
    const double now = model.currentTime;
    const std::map<QUuid, double> times = model.objectPreviewTimes();
    const CowVector<VideoMediaOverlay>& overlays = media.selectionVideoMedia();
    const CowVector<VideoAutoZoom>& autoZooms = zooms.selectionAutoZooms();
    for (const VideoMediaOverlay& overlay : overlays) {
        // The activity test, the frame and the item's time use this overlay's own time, while the
        // zoom below is taken at the playhead, `now`.
        const double at = VideoMediaGeometry::timeOf(overlay, now, times);
        if (!overlay.isActive(at))
            continue;
        VideoMediaCanvasItem item;
        item.overlay = overlay;
        // The frame calculation gets the full overlay list and all preview times, including
        // overlays that the activity test skips.
        item.frame = VideoMediaGeometry::frame(overlay, int(width), int(height), at,
                                               overlays.vector(), times);
        item.canvas = shownOn->rect;
        item.pixels = QSizeF(double(width), double(height));
        item.time = at;
        // The handles follow the zoom that magnifies the overlay's centre.
        item.zoomProjection =
            TrackingReprojection::zoomTransform(width, height, shownOn->plan, autoZooms.vector(),
                                                now, QPointF(overlay.centerX, overlay.centerY));
        made.push_back(std::move(item));
    }
    return made;
}

void VideoMediaPreviewOverlay::refresh() {
    updateEditing(media.isEditingVideoMedia);
    // Drawn while busy, but the pointer then goes to the preview beneath.
    const bool takesInput = !model.isBusy();
    setAttribute(Qt::WA_TransparentForMouseEvents, !takesInput);
    // The canvas gets its size and items before its mask is read below; a mask read earlier would
    // belong to the previous state.
    input->setGeometry(rect());
    // Outside editing the canvas gets an empty list, which clears the items of the last editing
    // state.
    input->update(editing ? items() : std::vector<VideoMediaCanvasItem>{},
                  media.selectedVideoMediaID(), EditorTheme::accent(), takesInput);
    // Only the canvas's targets take clicks; it fills this layer.
    setMask(input->mask());
    showAsEditing();
}

} // namespace morvane
