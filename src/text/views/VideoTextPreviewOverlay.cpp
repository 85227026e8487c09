/*
 * Connects the text commands with the canvas view that draws outlines and handles over the
 * preview. Data goes down in refresh(), which hands the items, the selection and the interactive
 * flag to the input view; gestures come back up through the callbacks set in the constructor. Both
 * directions use the same text commands object, so a drag changes the texts that the next refresh
 * reads.
 */
#include "text/views/VideoTextPreviewOverlay.h"

#include "controls/EditorTheme.h"
#include "editor/EditorViewModel.h"
#include "text/editing/VideoTextEditing.h"
#include "text/render/VideoTextRenderer.h"
#include "text/views/VideoTextCanvasInputView.h"
#include "text/views/VideoTextInteraction.h"

namespace morvane {

VideoTextPreviewOverlay::VideoTextPreviewOverlay(EditorViewModel& editor,
                                                 VideoTextEditing& overlays,
                                                 VerticalReframeEditing& reframe, QWidget* parent)
    : PreviewEditingLayer(editor, reframe, QStringLiteral("videoTextOverlay"), parent),
      texts(overlays), input(new VideoTextCanvasInputView(this)) {
    input->select = [this](const QUuid& id) {
        // The inspector closes its typing session (one undo step) before the selection moves.
        VideoTextInteraction::finishTextEntry(model.transport());
        texts.selectVideoText(id);
    };
    input->begin = [this] { texts.beginVideoTextAdjustment(); };
    input->change = [this](const VideoTextOverlay& overlay) { texts.updateVideoText(overlay); };
    input->end = [this] { texts.endVideoTextAdjustment(); };
    // Runs last because it uses `input` and may lead to the callbacks above; called from a
    // constructor, it is this class's refresh() that runs.
    refresh();
}

VideoTextPreviewOverlay::~VideoTextPreviewOverlay() {
    input->finishDragging();
}

std::vector<VideoTextCanvasItem> VideoTextPreviewOverlay::items() const {
    std::vector<VideoTextCanvasItem> made;
    const std::optional<Canvas> shownOn = pictureCanvas();
    // Without a picture there is no rectangle or pixel size to place a text on, so the list stays
    // empty.
    if (!shownOn)
        return made;
    const std::int64_t width = shownOn->pixelWidth;
    const std::int64_t height = shownOn->pixelHeight;
    const double now = model.currentTime;
    const QSizeF pixels{double(width), double(height)};
    const std::map<QUuid, double> times = model.objectPreviewTimes();
    for (const VideoTextOverlay& text : texts.previewVideoTexts()) {
        const auto own = times.find(text.id);
        // A text with an entry of its own is judged and placed at that time, the others at the
        // playhead: with the playhead at 8 and an entry of 2.5, a text lasting from 2 to 3 still
        // gets an item.
        const double at = own == times.end() ? now : own->second;
        if (!text.isActive(at))
            continue;
        VideoTextCanvasItem item;
        item.overlay = text;
        item.frame = VideoTextRenderer::baseFrame(text, int(width), int(height), at);
        item.canvas = shownOn->rect;
        item.pixels = pixels;
        item.time = at;
        made.push_back(std::move(item));
    }
    return made;
}

void VideoTextPreviewOverlay::refresh() {
    // Comes first because `editing`, read below, decides whether the canvas gets items.
    updateEditing(texts.isEditingVideoText);
    // Drawn while busy, but the pointer then goes to the preview beneath.
    const bool interactive = !model.isBusy() && !model.selectionAudioOnly;
    input->setGeometry(rect());
    input->update(editing ? items() : std::vector<VideoTextCanvasItem>{},
                  texts.selectedVideoTextID(), EditorTheme::accent(), interactive, true);
    // Only the canvas's targets take clicks; it fills this layer.
    setAttribute(Qt::WA_TransparentForMouseEvents, !interactive);
    // The mask is copied after the input view has its new geometry and items, so that the
    // clickable area matches what is shown.
    if (interactive)
        setMask(input->mask());
    else
        clearMask();
    showAsEditing();
}

} // namespace morvane
