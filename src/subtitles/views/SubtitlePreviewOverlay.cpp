/*
 * Draws the subtitle line under the playhead over the video and lets its word blocks be dragged.
 * refresh() finds the line, works out the picture rectangle and the render size, hands a frame to
 * the canvas and the blocks to the input layer, then shows or hides the whole overlay. Drags come
 * back through the input's callbacks to `subtitles`. Two flags together decide visibility:
 * `placed` from the owner and `drawing` from refresh().
 */
#include "subtitles/views/SubtitlePreviewOverlay.h"

#include "controls/EditorTheme.h"
#include "document/FeatureTable.h"
#include "editor/EditorViewModel.h"
#include "foreground/editing/ForegroundEditing.h"
#include "playback/editing/PlaybackEditing.h"
#include "reframe/VerticalReframe.h"
#include "subtitles/editing/SubtitleEditing.h"
#include "subtitles/render/SubtitleTypographyRenderer.h"
#include "subtitles/views/SubtitleCanvasView.h"
#include "text/render/VideoTextRenderer.h"
#include "text/views/VideoTextCanvasInputView.h"

#include <algorithm>

namespace morvane {

namespace {

// The largest rectangle of `aspect` (width ÷ height) inside `size`, centred.
QRectF fitted(QSizeF size, double aspect) {
    // Tries the full width first and falls back to the full height. In 1600 × 1000 an aspect of
    // 0.5625 would need a height of 2844, so the result is 562.5 × 1000 at x = 518.75.
    QSizeF fit(size.width(), size.width() / aspect);
    if (fit.height() > size.height())
        fit = QSizeF(size.height() * aspect, size.height());
    return QRectF(QPointF((size.width() - fit.width()) / 2, (size.height() - fit.height()) / 2),
                  fit);
}

// An odd size goes up by one (1079 gives 1080), an even one stays.
int even(int value) {
    return value + value % 2;
}

} // namespace

SubtitlePreviewOverlay::SubtitlePreviewOverlay(EditorViewModel& editor,
                                               SubtitleEditing& subtitlesComponent, QWidget* parent,
                                               ForegroundEditing* foregroundComponent)
    : QWidget(parent), model(editor), subtitles(subtitlesComponent),
      foreground(foregroundComponent), view(new SubtitleCanvasView(this)),
      input(new VideoTextCanvasInputView(this)) {
    // A child shows with its parent unless hidden; a window waits for show().
    placed = parent != nullptr;
    setObjectName(QStringLiteral("subtitlePreviewOverlay"));
    input->setObjectName(QStringLiteral("subtitleBlockInput"));
    // Only the starting state: showBlocks() turns this off while blocks can be dragged.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    view->hide();
    input->hide();
    input->select = [this](const QUuid& id) { subtitles.selectSubtitleBlock(id, false); };
    input->begin = [this] { subtitles.beginSubtitleTypographyDrag(); };
    // The cue is looked up at every step, so a change that arrives after editing has ended is
    // dropped.
    input->change = [this](const VideoTextOverlay& overlay) {
        if (const std::optional<SubtitleCue> cue = subtitles.editedSubtitleCue())
            subtitles.updateSubtitleBlockGeometry(overlay, cue->id);
    };
    input->end = [this] { subtitles.endSubtitleStyleDrag(); };
    // Nothing to draw until a cue shows.
    showWhileDrawing(false);
}

SubtitlePreviewOverlay::~SubtitlePreviewOverlay() {
    // Runs while the members that the input's callbacks use still exist; the child widgets
    // themselves are deleted later, in the QWidget destructor.
    input->finishDragging();
}

QSize SubtitlePreviewOverlay::renderSize(int sourceWidth, int sourceHeight,
                                         const CowOptional<VerticalReframe>& plan) {
    if (plan)
        return {int(plan->outputWidth), int(plan->outputHeight())};
    return {even(sourceWidth), even(sourceHeight)};
}

QRectF SubtitlePreviewOverlay::pictureRect(QSizeF offered, int sourceWidth, int sourceHeight,
                                           const std::optional<VerticalReframe>& plan,
                                           double time) {
    const QRectF source = fitted(offered, double(sourceWidth) / std::max(sourceHeight, 1));
    if (!plan)
        return source;
    if (plan->stackedLayout || plan->timelinePlans)
        return fitted(offered, 0.5625);
    // The crop is in source pixels and is scaled to the fitted picture. With a 1920 × 1080 source
    // shown at 960 × 540, a crop at x = 600 that is 608 wide lands at x = 300 and is 304 wide.
    const QRectF crop = plan->cropRect(time, false);
    const double sw = double(std::max<std::int64_t>(plan->sourceWidth, 1));
    const double sh = double(std::max<std::int64_t>(plan->sourceHeight, 1));
    return QRectF(source.x() + source.width() * crop.x() / sw,
                  source.y() + source.height() * crop.y() / sh, crop.width() / sw * source.width(),
                  crop.height() / sh * source.height());
}

SubtitleRenderFrame
SubtitlePreviewOverlay::request(const SubtitleTrack& track, const SubtitleCue& cue, double time,
                                QSize size, const std::optional<VideoForegroundMask>& foreground) {
    SubtitleRenderFrame frame;
    frame.style = track.style;
    frame.width = size.width();
    frame.height = size.height();
    // A plain line gets its text and leaves `typography` unset, which showBlocks() reads as having
    // no blocks.
    if (!cue.typography) {
        frame.content = cue.displayContent(time, track.style);
        return frame;
    }
    // The blocks draw the words.
    frame.typography = SubtitleRenderer::typographyFrame(
        SubtitleTypographyRenderer::typographyOverlays(cue, track.style, size.width(),
                                                       size.height(), foreground),
        cue, time);
    return frame;
}

void SubtitlePreviewOverlay::refresh() {
    const double time = model.currentTime;
    const std::optional<SubtitleTrack>& selection = subtitles.selectionSubtitles();
    const std::optional<MediaInfo>& info = model.mediaInfo.get();
    // An audio-only selection has no picture to draw on, so its track counts as absent here and
    // the cue below is empty too.
    const std::optional<SubtitleTrack> track =
        selection && !model.selectionAudioOnly ? selection->resolved(time) : std::nullopt;
    const std::optional<SubtitleCue> cue = track ? track->cue(time) : std::nullopt;
    if (!cue || !info) {
        // Every turn of the playhead between cues finds the overlay cleared already.
        if (!drawing)
            return;
        view->hide();
        showBlocks(nullptr, nullptr, {});
        showWhileDrawing(false);
        return;
    }
    const CowOptional<VerticalReframe>& plan =
        model.selectionValue(FeatureTable::entry<VerticalReframe>());
    const int width = int(info->width);
    const int height = int(info->height);
    const QRectF picture = pictureRect(size(), width, height, plan, time);
    // The mask is asked for only when there are blocks, as plain text has nothing to place behind
    // the subject.
    const std::optional<VideoForegroundMask> subject =
        cue->typography && foreground ? foreground->subtitlePreviewForeground(*cue) : std::nullopt;
    const SubtitleRenderFrame frame =
        request(*track, *cue, time, renderSize(width, height, plan), subject);
    view->setGeometry(picture.toRect());
    view->update(frame);
    view->show();
    showBlocks(&*cue, &frame, picture);
    // Comes last, so that the overlay appears with its canvas and blocks already up to date.
    showWhileDrawing(true);
}

void SubtitlePreviewOverlay::showBlocks(const SubtitleCue* cue, const SubtitleRenderFrame* frame,
                                        QRectF picture) {
    bool shown = false;
    if (cue && frame && frame->typography) {
        const std::optional<SubtitleCue> edited = subtitles.editedSubtitleCue();
        // The frames belong to the line being edited: if the playhead is on a line with another
        // start or end, they are not shown.
        shown = edited && edited->start == cue->start && edited->end == cue->end &&
                !model.playback().isFullScreenPlayback.get();
    }
    std::vector<VideoTextCanvasItem> items;
    if (shown) {
        // Time and pixel size come from the frame just drawn, so that the outlines match the
        // blocks on the canvas.
        const double at = frame->typography->time;
        for (const VideoTextOverlay& overlay : frame->typography->overlays) {
            VideoTextCanvasItem item;
            item.overlay = overlay;
            item.frame = VideoTextRenderer::baseFrame(overlay, frame->width, frame->height, at);
            item.canvas = picture;
            item.pixels = QSizeF(frame->width, frame->height);
            item.time = at;
            items.push_back(std::move(item));
        }
    }
    const bool busy = model.isBusy();
    // Drawn while busy, but the pointer then goes to the preview beneath.
    const bool interactive = shown && !busy;
    // The input layer spans the whole overlay and not just the picture, which is why the items
    // carry the picture rectangle.
    input->setGeometry(rect());
    input->update(std::move(items), subtitles.subtitleTypographyBlockID.get(),
                  EditorTheme::accent(), !busy, false);
    input->setVisible(shown);
    setAttribute(Qt::WA_TransparentForMouseEvents, !interactive);
    // A widget mask limits painting as well as mouse input. While blocks can be dragged, presses
    // outside it reach the preview; a mask left over afterwards would clip the next plain line.
    if (interactive)
        setMask(input->mask());
    else
        clearMask();
}

// Records the owner's wish even when there is no line to draw, so that a later line can appear.
// show() and hide() arrive here too, because they call this virtual method.
void SubtitlePreviewOverlay::setVisible(bool visible) {
    placed = visible;
    QWidget::setVisible(placed && drawing);
}

// Calls QWidget::setVisible() directly, since the override would overwrite `placed`. The test is
// true just when the state has to change: hidden but wanted, or not hidden and unwanted.
// isHidden() is used because isVisible() is also false under a hidden parent.
void SubtitlePreviewOverlay::showWhileDrawing(bool lineShown) {
    drawing = lineShown;
    if (isHidden() == (placed && drawing))
        QWidget::setVisible(placed && drawing);
}

// The picture rectangle is derived from the overlay's size, so it has to be worked out again.
void SubtitlePreviewOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refresh();
}

} // namespace morvane
