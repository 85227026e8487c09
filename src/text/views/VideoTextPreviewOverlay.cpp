#include "text/views/VideoTextPreviewOverlay.h"

#include "controls/EditorTheme.h"
#include "document/FeatureTable.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"
#include "reframe/VerticalReframe.h"
#include "reframe/VideoBlurGeometry.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "text/editing/VideoTextEditing.h"
#include "text/render/VideoTextRenderer.h"
#include "text/views/VideoTextCanvasInputView.h"
#include "text/views/VideoTextInteraction.h"

namespace morvane {

VideoTextPreviewOverlay::VideoTextPreviewOverlay(EditorViewModel& editor,
                                                 VideoTextEditing& overlays,
                                                 VerticalReframeEditing& reframe, QWidget* parent)
    : QWidget(parent), model(editor), texts(overlays), vertical(reframe),
      input(new VideoTextCanvasInputView(this)) {
    // A child shows with its parent unless hidden; a window waits for show().
    placed = parent != nullptr;
    setObjectName(QStringLiteral("videoTextOverlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    input->select = [this](const QUuid& id) {
        // The inspector closes its typing session (one undo step) before the selection moves.
        VideoTextInteraction::finishTextEntry(model.transport());
        texts.selectVideoText(id);
    };
    input->begin = [this] { texts.beginVideoTextAdjustment(); };
    input->change = [this](const VideoTextOverlay& overlay) { texts.updateVideoText(overlay); };
    input->end = [this] { texts.endVideoTextAdjustment(); };
    model.subscribe({Topic::document, Topic::selection, Topic::jobs, Topic::transport}, this,
                    [this] { refresh(); });
    refresh();
}

VideoTextPreviewOverlay::~VideoTextPreviewOverlay() {
    input->finishDragging();
}

std::vector<VideoTextCanvasItem> VideoTextPreviewOverlay::items() const {
    std::vector<VideoTextCanvasItem> made;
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
    const QSizeF pixels{double(width), double(height)};
    const std::map<QUuid, double> times = model.objectPreviewTimes();
    for (const VideoTextOverlay& text : texts.previewVideoTexts()) {
        const auto own = times.find(text.id);
        const double at = own == times.end() ? now : own->second;
        if (!text.isActive(at))
            continue;
        VideoTextCanvasItem item;
        item.overlay = text;
        item.frame = VideoTextRenderer::baseFrame(text, int(width), int(height), at);
        item.canvas = canvas;
        item.pixels = pixels;
        item.time = at;
        made.push_back(std::move(item));
    }
    return made;
}

void VideoTextPreviewOverlay::setVisible(bool visible) {
    placed = visible;
    QWidget::setVisible(placed && editing);
}

void VideoTextPreviewOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    input->setGeometry(rect());
    refresh();
}

void VideoTextPreviewOverlay::refresh() {
    const bool audioOnly = model.selectionAudioOnly;
    editing =
        texts.isEditingVideoText && !audioOnly && !model.playback().isFullScreenPlayback.get();
    // Drawn while busy, but the pointer then goes to the preview beneath.
    const bool interactive = !model.isBusy() && !audioOnly;
    input->setGeometry(rect());
    input->update(editing ? items() : std::vector<VideoTextCanvasItem>{},
                  texts.selectedVideoTextID(), EditorTheme::accent(), interactive, true);
    // Only the canvas's targets take clicks; it fills this layer.
    setAttribute(Qt::WA_TransparentForMouseEvents, !interactive);
    if (interactive)
        setMask(input->mask());
    else
        clearMask();
    if (isHidden() == (placed && editing))
        QWidget::setVisible(placed && editing);
}

} // namespace morvane
