#include "audio/views/VideoAudioWaveformView.h"

#include "audio/views/VideoAudioSlipHandle.h"
#include "controls/OwnerDrawing.h"
#include "core/TimecodeFormatter.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

constexpr double rate = VideoAudioClip::sampleRate;

double laneDuration(const VideoAudioWaveformView::Parameters& parameters) {
    return std::max(parameters.timelineDuration, 0.001);
}

} // namespace

VideoAudioWaveformView::VideoAudioWaveformView(VideoAudioClipWaveforms& clipWaveforms,
                                               QWidget* parent)
    : QWidget(parent), waveforms(clipWaveforms), handle(new VideoAudioSlipHandle(this)) {
    setAttribute(Qt::WA_NoSystemBackground);
    handle->hide();
    handle->onDrag = [this](double translation) { slipBy(translation); };
    handle->onDragEnded = [this] { endSlip(); };
    handle->onAdjust = [this](bool increment) { adjustSlip(increment); };
}

std::optional<std::pair<double, double>>
VideoAudioWaveformView::visibleSpan(const Parameters& parameters) {
    const double d = laneDuration(parameters);
    const double w = parameters.width;
    if (!(w > 0))
        return std::nullopt;
    const VideoAudioClip& clip = parameters.clip;
    const double s = double(clip.audioStartFrame());
    const double e = double(clip.audioEndFrame());
    const double visibleStart = parameters.viewport ? parameters.viewport->start : 0;
    const double visibleWidth = parameters.viewport ? parameters.viewport->width : w;
    const double x0 = std::max(visibleStart, w * (s / rate) / d);
    const double x1 = std::min(w * (e / rate) / d, visibleStart + visibleWidth);
    if (!(x0 < x1))
        return std::nullopt;
    return std::pair{x0, x1};
}

std::optional<VideoAudioWaveformView::VisiblePart>
VideoAudioWaveformView::visiblePart(const Parameters& parameters, double scale) {
    const auto span = visibleSpan(parameters);
    if (!span)
        return std::nullopt;
    const double d = laneDuration(parameters);
    const double w = parameters.width;
    const VideoAudioClip& clip = parameters.clip;
    const double s = double(clip.audioStartFrame());
    VisiblePart part;
    part.x0 = span->first;
    part.x1 = span->second;
    part.columns = int(std::clamp(std::ceil((part.x1 - part.x0) * scale), 1.0,
                                  double(TimelineWaveformDetail::maximumColumns)));
    const double offset = double(clip.sourceOffsetFrame());
    const double a = offset / rate;
    const double limit = double(std::min(VideoAudioClip::audioFrame(clip.sourceDuration),
                                         clip.sourceOffsetFrame() + clip.audioFrameCount()));
    part.t0 = std::max(a, d * part.x0 / w + a - s / rate);
    part.t1 = std::min(d * part.x1 / w + a - s / rate, limit / rate);
    if (parameters.source) {
        if (auto window = TimelineWaveformDetail::Window::visible(
                part.t0, part.t1, parameters.source->duration, part.columns))
            part.query = VideoAudioClipWaveforms::DetailQuery{
                *parameters.source, clip.sourceOffsetFrame(),
                std::max(clip.sourceOffsetFrame(), std::int64_t(limit)), *window};
    }
    return part;
}

std::shared_ptr<const TimelineWaveformDetail> VideoAudioWaveformView::usableDetail(
    const std::optional<VideoAudioClipWaveforms::DetailQuery>& query,
    const std::optional<LoadedDetail>& stored) {
    if (!query || !stored || stored->query.source != query->source ||
        stored->query.retainedStart != query->retainedStart ||
        stored->query.retainedEnd != query->retainedEnd ||
        query->window.framesPerBin < stored->detail->window.framesPerBin)
        return nullptr;
    return stored->detail;
}

std::optional<QPointF> VideoAudioWaveformView::handleCentre(const Parameters& parameters) {
    if (!parameters.selected)
        return std::nullopt;
    const double d = laneDuration(parameters);
    const double f0 = std::clamp(parameters.clip.start / d, 0.0, 1.0);
    const double f1 = std::clamp(parameters.clip.end / d, 0.0, 1.0);
    if (!(parameters.width * (f1 - f0) >= minimumHandleWidth))
        return std::nullopt;
    return QPointF(parameters.width * (f0 + f1) / 2, height / 2);
}

VideoAudioSlipHandle* VideoAudioWaveformView::slipHandle() const {
    return handle->isVisibleTo(this) ? handle : nullptr;
}

void VideoAudioWaveformView::setParameters(Parameters parameters) {
    current = std::move(parameters);
    if (!current.selected)
        endSlip();
    refresh();
}

void VideoAudioWaveformView::setViewport(std::optional<TimelineVisibleRange> viewport) {
    const auto before = visibleSpan(current);
    current.viewport = viewport;
    // The part on screen depends on the window only through its ends: a clip that stays wholly
    // inside the window or wholly outside it keeps its drawing, its detail and its handle.
    if (visibleSpan(current) == before)
        return;
    refresh();
}

void VideoAudioWaveformView::refresh() {
    const double scale = devicePixelRatioF();
    const auto previous = part;
    part = isVisible() ? visiblePart(current, scale) : std::nullopt;
    requestDetail(part);

    TimelineWaveformDrawing next;
    next.columns = 0;
    if (part) {
        next.overview = current.waveform;
        next.detail = usableDetail(part->query, detail);
        next.start = part->t0;
        next.end = part->t1;
        next.columns = part->columns;
        next.scale = scale;
        next.color = current.color;
        next.peakOpacity = current.clip.enabled ? 0.3 : 0.1;
        next.rmsOpacity = current.clip.enabled ? 0.65 : 0.2;
        next.showsBaseline = false;
    }
    const bool moved = bool(previous) != bool(part) ||
                       (part && (previous->x0 != part->x0 || previous->x1 != part->x1));
    if (!(next == shown)) {
        shown = std::move(next);
        pictureRect = QRectF();
        // Repaints of an unchanged drawing reuse its columns.
        bins = shown.envelope();
        OwnerDrawing::update(*this, rect());
    } else if (moved) {
        OwnerDrawing::update(*this, rect());
    }

    const auto centre = handleCentre(current);
    handle->setVisible(centre.has_value());
    if (centre) {
        handle->move(int(std::round(centre->x() - VideoAudioSlipHandle::side / 2.0)),
                     int(std::round(centre->y() - VideoAudioSlipHandle::side / 2.0)));
        handle->setColor(current.color);
        handle->setValueText(TimecodeFormatter::string(current.clip.sourceOffset, true));
    }
}

void VideoAudioWaveformView::requestDetail(const std::optional<VisiblePart>& visible) {
    if (!visible) {
        // The part left the screen: its load stops and its detail goes.
        if (asked)
            waveforms.requestDetail(current.clip.id, std::nullopt, this, {});
        asked.reset();
        detail.reset();
        return;
    }
    if (asked && *asked == visible->query)
        return;
    asked = visible->query;
    if (!visible->query)
        detail.reset();
    waveforms.requestDetail(
        current.clip.id, visible->query, this,
        [this, query = visible->query](std::optional<TimelineWaveformDetail> loaded) {
            if (loaded)
                detail = LoadedDetail{
                    *query, std::make_shared<const TimelineWaveformDetail>(std::move(*loaded))};
            else
                detail.reset();
            refresh();
        });
}

bool VideoAudioWaveformView::keepPicture(QRect& area, qreal ratio) {
    if (!part)
        return false;
    const QRectF columns(part->x0, 0, part->x1 - part->x0, height);
    area = columns.toAlignedRect();
    if (pictureRect != columns || picture.devicePixelRatio() != ratio) {
        // The part of a clip at the screen's edge changes with every scroll step: its columns
        // are drawn again into the same image while they fit, which keeps the image's paint
        // engine instead of making a new one each time.
        const QSize pixels = area.size() * ratio;
        if (picture.width() < pixels.width() || picture.height() < pixels.height() ||
            picture.devicePixelRatio() != ratio) {
            constexpr int step = 256;
            picture = QImage((pixels.width() + step - 1) / step * step, pixels.height(),
                             QImage::Format_ARGB32_Premultiplied);
            picture.setDevicePixelRatio(ratio);
        }
        picture.fill(Qt::transparent);
        // Moved by whole pixels only, so that every column lands where it would on the view.
        shown.paintColumns(picture, QPointF(-area.topLeft()), columns, bins);
        pictureRect = columns;
    }
    return true;
}

void VideoAudioWaveformView::paintEvent(QPaintEvent*) {
    if (ownerDraws)
        return;
    QPainter painter(this);
    draw(painter, QPoint(), rect(), devicePixelRatioF());
}

void VideoAudioWaveformView::setDrawnByOwner(bool drawnByOwner) {
    ownerDraws = drawnByOwner;
    OwnerDrawing::setDrawnByOwner(*this, drawnByOwner);
}

void VideoAudioWaveformView::draw(QPainter& painter, QPoint origin, const QRect& clip,
                                  qreal ratio) {
    QRect area;
    if (!keepPicture(area, ratio))
        return;
    const QRect shownPart = area & clip & rect();
    if (!shownPart.isEmpty()) {
        const QRectF source(QPointF(shownPart.topLeft() - area.topLeft()) * ratio,
                            QSizeF(shownPart.size()) * ratio);
        painter.drawImage(QPointF(shownPart.topLeft() + origin), picture, source);
    }
    // Left out of the window's painting with the view, the handle is drawn over the columns.
    if (ownerDraws && handle->isVisibleTo(this))
        handle->draw(painter, origin + handle->pos());
}

void VideoAudioWaveformView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void VideoAudioWaveformView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    endSlip();
    refresh();
}

void VideoAudioWaveformView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        endSlip();
}

void VideoAudioWaveformView::slipBy(double translation) {
    if (!slip) {
        slip = VideoAudioSlip{current.clip.sourceOffset, current.clip.sourceDuration,
                              current.clip.duration()};
        if (onEditingChanged)
            onEditingChanged(true);
    }
    if (onSourceOffsetChange)
        onSourceOffsetChange(
            slip->pointerOffset(translation, current.width / laneDuration(current)));
}

void VideoAudioWaveformView::endSlip() {
    if (!slip)
        return;
    slip.reset();
    if (onEditingChanged)
        onEditingChanged(false);
}

void VideoAudioWaveformView::adjustSlip(bool increment) {
    if (onEditingChanged)
        onEditingChanged(true);
    const VideoAudioSlip step{current.clip.sourceOffset, current.clip.sourceDuration,
                              current.clip.duration()};
    if (onSourceOffsetChange)
        onSourceOffsetChange(step.offset(increment ? 0.1 : -0.1, 1));
    if (onEditingChanged)
        onEditingChanged(false);
}

} // namespace morvane
