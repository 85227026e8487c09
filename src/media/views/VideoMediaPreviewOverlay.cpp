#include "media/views/VideoMediaPreviewOverlay.h"

#include "controls/EditorTheme.h"
#include "document/FeatureTable.h"
#include "editor/EditorViewModel.h"
#include "media/VideoMediaGeometry.h"
#include "media/editing/VideoMediaEditing.h"
#include "media/views/VideoMediaCanvasView.h"
#include "playback/editing/PlaybackEditing.h"
#include "reframe/VerticalReframe.h"
#include "reframe/VideoBlurGeometry.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "tracking/TrackingReprojection.h"
#include "tracking/VideoAutoZoom.h"
#include "zoom/editing/VideoAutoZoomEditing.h"

namespace morvane {

VideoMediaPreviewOverlay::VideoMediaPreviewOverlay(EditorViewModel& editor,
                                                   VideoMediaEditing& overlays,
                                                   VerticalReframeEditing& reframe,
                                                   VideoAutoZoomEditing& autoZooms, QWidget* parent)
    : QWidget(parent), model(editor), media(overlays), vertical(reframe), zooms(autoZooms),
      input(new VideoMediaCanvasView(this)) {
    // A child shows with its parent unless hidden; a window waits for show().
    placed = parent != nullptr;
    setObjectName(QStringLiteral("videoMediaOverlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    input->select = [this](const QUuid& id) { media.selectVideoMedia(id); };
    input->begin = [this] { media.beginVideoMediaAdjustment(true); };
    input->change = [this](const VideoMediaOverlay& overlay) { media.updateVideoMedia(overlay); };
    input->end = [this] { media.endVideoMediaAdjustment(); };
    model.subscribe({Topic::document, Topic::selection, Topic::jobs, Topic::transport}, this,
                    [this] { refresh(); });
    refresh();
}

std::vector<VideoMediaCanvasItem> VideoMediaPreviewOverlay::items() const {
    std::vector<VideoMediaCanvasItem> made;
    const std::optional<MediaInfo>& info = model.mediaInfo.get();
    if (!info)
        return made;
    std::int64_t width = info->width;
    std::int64_t height = info->height;
    std::optional<VerticalReframe> plan;
    if (vertical.isVerticalSelection())
        plan = model.selectionValue(FeatureTable::entry<VerticalReframe>());
    if (plan) {
        width = plan->outputWidth;
        height = plan->outputHeight();
    }
    const double now = model.currentTime;
    const QRectF canvas =
        VideoBlurGeometry::canvas(size(), QSizeF(info->width, info->height), plan, now);
    const std::map<QUuid, double> times = model.objectPreviewTimes();
    const CowVector<VideoMediaOverlay>& overlays = media.selectionVideoMedia();
    const CowVector<VideoAutoZoom>& autoZooms = zooms.selectionAutoZooms();
    for (const VideoMediaOverlay& overlay : overlays) {
        const double at = VideoMediaGeometry::timeOf(overlay, now, times);
        if (!overlay.isActive(at))
            continue;
        VideoMediaCanvasItem item;
        item.overlay = overlay;
        item.frame = VideoMediaGeometry::frame(overlay, int(width), int(height), at,
                                               overlays.vector(), times);
        item.canvas = canvas;
        item.pixels = QSizeF(double(width), double(height));
        item.time = at;
        // The handles follow the zoom that magnifies the overlay's centre.
        item.zoomProjection =
            TrackingReprojection::zoomTransform(width, height, plan, autoZooms.vector(), now,
                                                QPointF(overlay.centerX, overlay.centerY));
        made.push_back(std::move(item));
    }
    return made;
}

void VideoMediaPreviewOverlay::setVisible(bool visible) {
    placed = visible;
    QWidget::setVisible(placed && editing);
}

void VideoMediaPreviewOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    input->setGeometry(rect());
    refresh();
}

void VideoMediaPreviewOverlay::refresh() {
    const bool audioOnly = model.selectionAudioOnly;
    editing =
        media.isEditingVideoMedia && !audioOnly && !model.playback().isFullScreenPlayback.get();
    // Drawn while busy, but the pointer then goes to the preview beneath.
    const bool takesInput = !model.isBusy();
    setAttribute(Qt::WA_TransparentForMouseEvents, !takesInput);
    input->setGeometry(rect());
    input->update(editing ? items() : std::vector<VideoMediaCanvasItem>{},
                  media.selectedVideoMediaID(), EditorTheme::accent(), takesInput);
    // Only the canvas's targets take clicks; it fills this layer.
    setMask(input->mask());
    if (isHidden() == (placed && editing))
        QWidget::setVisible(placed && editing);
}

} // namespace morvane
