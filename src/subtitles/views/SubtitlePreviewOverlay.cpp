#include "subtitles/views/SubtitlePreviewOverlay.h"

#include "document/FeatureTable.h"
#include "editor/EditorViewModel.h"
#include "subtitles/editing/SubtitleEditing.h"
#include "subtitles/views/SubtitleCanvasView.h"

#include <algorithm>

namespace morvane {

namespace {

// The largest rectangle of `aspect` (width ÷ height) inside `size`, centred.
QRectF fitted(QSizeF size, double aspect) {
    QSizeF fit(size.width(), size.width() / aspect);
    if (fit.height() > size.height())
        fit = QSizeF(size.height() * aspect, size.height());
    return QRectF(QPointF((size.width() - fit.width()) / 2, (size.height() - fit.height()) / 2),
                  fit);
}

int even(int value) {
    return value + value % 2;
}

} // namespace

SubtitlePreviewOverlay::SubtitlePreviewOverlay(EditorViewModel& editor,
                                               SubtitleEditing& subtitlesComponent, QWidget* parent)
    : QWidget(parent), model(editor), subtitles(subtitlesComponent),
      view(new SubtitleCanvasView(this)) {
    // A child shows with its parent unless hidden; a window waits for show().
    placed = parent != nullptr;
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    view->hide();
}

QSize SubtitlePreviewOverlay::renderSize(int sourceWidth, int sourceHeight,
                                         const std::optional<VerticalReframe>& plan) {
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
    const QRectF crop = plan->cropRect(time, false);
    const double sw = double(std::max<std::int64_t>(plan->sourceWidth, 1));
    const double sh = double(std::max<std::int64_t>(plan->sourceHeight, 1));
    return QRectF(source.x() + source.width() * crop.x() / sw,
                  source.y() + source.height() * crop.y() / sh, crop.width() / sw * source.width(),
                  crop.height() / sh * source.height());
}

SubtitleRenderFrame SubtitlePreviewOverlay::request(const SubtitleTrack& track,
                                                    const SubtitleCue& cue, double time,
                                                    QSize size) {
    // Styled word blocks are not drawn yet: a line that has them shows its plain form.
    SubtitleRenderFrame frame;
    frame.content = cue.displayContent(time, track.style);
    frame.style = track.style;
    frame.width = size.width();
    frame.height = size.height();
    return frame;
}

void SubtitlePreviewOverlay::refresh() {
    const double time = model.currentTime;
    const std::optional<SubtitleTrack>& selection = subtitles.selectionSubtitles();
    const std::optional<MediaInfo>& info = model.mediaInfo.get();
    const std::optional<SubtitleTrack> track =
        selection && !model.selectionAudioOnly ? selection->resolved(time) : std::nullopt;
    const std::optional<SubtitleCue> cue = track ? track->cue(time) : std::nullopt;
    if (!cue || !info) {
        view->hide();
        showWhileDrawing(false);
        return;
    }
    const std::optional<VerticalReframe>& plan =
        model.selectionValue(FeatureTable::entry<VerticalReframe>());
    const int width = int(info->width);
    const int height = int(info->height);
    view->setGeometry(pictureRect(size(), width, height, plan, time).toRect());
    view->update(request(*track, *cue, time, renderSize(width, height, plan)));
    view->show();
    showWhileDrawing(true);
}

void SubtitlePreviewOverlay::setVisible(bool visible) {
    placed = visible;
    QWidget::setVisible(placed && drawing);
}

void SubtitlePreviewOverlay::showWhileDrawing(bool lineShown) {
    drawing = lineShown;
    if (isHidden() == (placed && drawing))
        QWidget::setVisible(placed && drawing);
}

void SubtitlePreviewOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refresh();
}

} // namespace morvane
