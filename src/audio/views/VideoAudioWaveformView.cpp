/*
 * Draws the part of a clip's waveform that falls inside the timeline's window and lets the user
 * slip the sound with a handle. New parameters, a new window, showing, hiding and loaded detail
 * all lead to refresh, which works out the part on screen, asks for finer detail, describes the
 * drawing and places the handle. Painting goes through keepPicture, which reuses an image of the
 * columns, usually wider than the part, and repaints it only when it no longer answers for the
 * part. The view paints itself, or its owner does through draw or keptColumns and drawHandle.
 * Slips only report new offsets; the view shows them once setParameters brings them back.
 */
#include "audio/views/VideoAudioWaveformView.h"

#include "audio/views/VideoAudioSlipHandle.h"
#include "controls/OwnerDrawing.h"
#include "core/TimecodeFormatter.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace morvane {

namespace {

constexpr double rate = VideoAudioClip::sampleRate;

// Other methods divide by this value, so an empty timeline counts as a millisecond long.
double laneDuration(const VideoAudioWaveformView::Parameters& parameters) {
    return std::max(parameters.timelineDuration, 0.001);
}

} // namespace

// The handle stays hidden until a refresh finds room for it, and its drag, release and step
// gestures all end in the slip methods at the bottom.
VideoAudioWaveformView::VideoAudioWaveformView(VideoAudioClipWaveforms& clipWaveforms,
                                               QWidget* parent)
    : QWidget(parent), waveforms(clipWaveforms), handle(new VideoAudioSlipHandle(this)) {
    setAttribute(Qt::WA_NoSystemBackground);
    handle->hide();
    handle->onDrag = [this](double translation) { slipBy(translation); };
    handle->onDragEnded = [this] { endSlip(); };
    handle->onAdjust = [this](bool increment) { adjustSlip(increment); };
}

// Gives the clip's left and right ends in lane points, cut to the window, or none when nothing of
// it shows. On a 1,000 point lane of 10 s, a clip from 2 to 4 s spans 200 to 400; a window that
// starts at 300 and is 500 wide leaves 300 to 400. The ends come from whole audio frames, so they
// agree with the sound's frames and not with the unrounded times.
std::optional<std::pair<double, double>>
VideoAudioWaveformView::visibleSpan(const Parameters& parameters) {
    const double d = laneDuration(parameters);
    const double w = parameters.width;
    // Written as a negation so that a width that is not a number is turned away along with zero
    // and negative ones.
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
    // One column per device pixel, rounded up: 100 points at a scale of 2 give 200. The lower
    // bound keeps a sliver of a clip drawable, the upper one keeps within what an envelope may
    // have.
    part.columns = int(std::clamp(std::ceil((part.x1 - part.x0) * scale), 1.0,
                                  double(TimelineWaveformDetail::maximumColumns)));
    const double offset = double(clip.sourceOffsetFrame());
    const double a = offset / rate;
    // The sound stops at whichever comes first, the end of the file or the end of the clip's
    // stretch of it.
    const double limit = double(std::min(VideoAudioClip::audioFrame(clip.sourceDuration),
                                         clip.sourceOffsetFrame() + clip.audioFrameCount()));
    // A lane point becomes a timeline second, then a second into the clip, then a second of the
    // file. With the lane of 10 s over 1,000 points, a clip that starts at 2 s and an offset of 3
    // s, point 300 is 3 - 2 + 3 = 4 s of the file. The bounds absorb rounding and keep t1 from
    // passing the sound's end.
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

// Loaded detail serves a query for the same source and the same stretch of it, as long as its bins
// are no coarser than the query wants. The time windows are not compared here, so detail loaded
// for an earlier scroll position can still be handed to the drawing.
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

// The handle sits in the middle of the whole clip, whatever the window shows: 2 to 4 s of a 10 s
// lane of 1,000 points puts it at 300. It needs a selected clip whose bar is at least
// minimumHandleWidth wide.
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
    // A clip that loses its selection loses its handle too, so a drag still running is closed
    // here, or its owner would wait for an end that never comes.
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
    // A hidden view has no part, and passing none to requestDetail withdraws the load and drops
    // the detail.
    part = isVisible() ? visiblePart(current, scale) : std::nullopt;
    requestDetail(part);

    TimelineWaveformDrawing next;
    // With no part the drawing stays at zero columns, so it differs from one that was shown before
    // and the view is updated to clear it.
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
    // The drawing knows seconds of the file but not where they lie on the lane. A clip moved along
    // the timeline can keep the same drawing at other points, so the ends are compared as well.
    const bool moved = bool(previous) != bool(part) ||
                       (part && (previous->x0 != part->x0 || previous->x1 != part->x1));
    if (!(next == shown)) {
        shown = std::move(next);
        OwnerDrawing::update(*this, rect());
    } else if (moved) {
        OwnerDrawing::update(*this, rect());
    }

    const auto centre = handleCentre(current);
    handle->setVisible(centre.has_value());
    if (centre) {
        // Half the handle's side is taken off to turn its centre into a top left corner, rounded
        // because widgets sit on whole points.
        handle->move(int(std::round(centre->x() - VideoAudioSlipHandle::side / 2.0)),
                     int(std::round(centre->y() - VideoAudioSlipHandle::side / 2.0)));
        handle->setColor(current.color);
        handle->setValueText(TimecodeFormatter::string(current.clip.sourceOffset, true));
    }
}

// Keeps one request per view in step with the part on screen. When the query changes, the old
// detail stays until the answer arrives, and usableDetail decides whether it may fill in
// meanwhile; a part without a query drops it at once.
void VideoAudioWaveformView::requestDetail(const std::optional<VisiblePart>& visible) {
    if (!visible) {
        // The part left the screen: its load stops and its detail goes.
        if (asked)
            waveforms.requestDetail(current.clip.id, std::nullopt, this, {});
        asked.reset();
        detail.reset();
        return;
    }
    // The callback below ends in refresh, which comes back here; an unchanged query stops at this
    // line instead of being sent again.
    if (asked && *asked == visible->query)
        return;
    asked = visible->query;
    if (!visible->query)
        detail.reset();
    waveforms.requestDetail(
        current.clip.id, visible->query, this,
        [this, query = visible->query](std::optional<TimelineWaveformDetail> loaded) {
            // The query is captured by value, so the detail is stored with the request it answers,
            // even if the part has moved on since.
            if (loaded)
                detail = LoadedDetail{
                    *query, std::make_shared<const TimelineWaveformDetail>(std::move(*loaded))};
            else
                detail.reset();
            refresh();
        });
}

bool VideoAudioWaveformView::pictureHolds(qreal ratio) const {
    return pictured && picture.devicePixelRatio() == ratio && picturedGridHolds();
}

// Tells whether the kept picture contains the part now shown, column for column. Both `pictured`
// and `part` must be set: pictureHolds tests the first and keepPicture the second.
bool VideoAudioWaveformView::picturedGridHolds() const {
    if (*pictured == shown)
        return picturedX0 == part->x0 && picturedX1 == part->x1;
    // Another stretch of the same columns: the look and the source alike, the part's ends on
    // whole points (the copy is cut to whole points: a column past the part must not show),
    // the part starting on a column of the picture, as many whole device pixels wide as it has
    // columns and taking the same seconds a column.
    constexpr double tolerance = 1e-6;
    if (std::abs(part->x0 - std::round(part->x0)) > tolerance ||
        std::abs(part->x1 - std::round(part->x1)) > tolerance)
        return false;
    // Start, end and column count are levelled first, so the comparison covers all the rest, such
    // as colour, opacities and source.
    TimelineWaveformDrawing look = *pictured;
    look.start = shown.start;
    look.end = shown.end;
    look.columns = shown.columns;
    if (!(look == shown) || shown.columns < 1 || pictured->columns < 1)
        return false;
    const double scale = shown.scale;
    // The part's first column within the picture. With a picture from point 100 and a part from
    // 356 to 756 at a scale of 2, the part begins at column 512 and takes 800, so the picture
    // needs at least 1,312.
    const double first = (part->x0 - picturedX0) * scale;
    const double width = (part->x1 - part->x0) * scale;
    if (std::abs(first - std::round(first)) > tolerance ||
        std::abs(width - double(shown.columns)) > tolerance || std::round(first) < 0 ||
        std::round(first) + shown.columns > pictured->columns)
        return false;
    const double seconds = (pictured->end - pictured->start) / pictured->columns;
    const double shownSeconds = (shown.end - shown.start) / shown.columns;
    constexpr double secondsTolerance = 1e-9;
    // Equal seconds a column are not enough: the picture's time at the part's first column must
    // also be the part's start, or the sound would appear shifted.
    return std::abs(seconds - shownSeconds) <= secondsTolerance * std::max(seconds, 1.0) &&
           std::abs(pictured->start + std::round(first) * seconds - shown.start) <=
               secondsTolerance * std::max(std::abs(shown.start), 1.0);
}

// Tries a stretch wider than the part first, so that short scrolls can copy from the image, and
// falls back to the part alone when that stretch cannot be drawn on the same grid.
void VideoAudioWaveformView::paintPicture(qreal ratio) {
    // Each side takes up to 512 points more along the part's grid, within the clip and the
    // 4,096 columns an envelope may have; the columns come from where the part's come from.
    constexpr double margin = 512;
    const double scale = shown.scale;
    std::optional<std::vector<VideoAudioWaveform::Bin>> bins;
    Parameters whole = current;
    // Without a window the span is the whole clip's, which is the limit for widening.
    whole.viewport.reset();
    const auto clipSpan = visibleSpan(whole);
    const double width = (part->x1 - part->x0) * scale;
    const double spare = double(TimelineWaveformDetail::maximumColumns - shown.columns) / 2;
    if (clipSpan && scale > 0 && std::abs(width - std::round(width)) <= 1e-6 && spare >= 1) {
        // For 800 columns at a scale of 2 the spare is (4,096 - 800) / 2 = 1,648 a side and the
        // reach 1,024. If the clip spans 100 to 2,000 and the part 300 to 700, 400 columns fit
        // before it and 1,024 after, 2,224 in all. Rounding down keeps the extra columns inside
        // the clip and on the part's grid.
        const double reach = std::min(margin * scale, std::floor(spare));
        const double before =
            std::max(0.0, std::min(reach, std::floor((part->x0 - clipSpan->first) * scale)));
        const double after =
            std::max(0.0, std::min(reach, std::floor((clipSpan->second - part->x1) * scale)));
        Parameters wide = current;
        wide.viewport = TimelineVisibleRange{part->x0 - before / scale,
                                             part->x1 - part->x0 + (before + after) / scale};
        const auto widened = before + after >= 1 ? visiblePart(wide, scale) : std::nullopt;
        if (widened) {
            // Set before the test because picturedGridHolds reads these fields. If the test fails
            // or no bins come back, the fallback below overwrites them.
            pictured = shown;
            pictured->start = widened->t0;
            pictured->end = widened->t1;
            pictured->columns = shown.columns + int(before + after);
            picturedX0 = widened->x0;
            picturedX1 = widened->x1;
            // The stretch keeps the part's seconds a column (not so where the file ends inside
            // it), and its columns come from the detail only where the detail answers for all
            // of it: the part then draws from it too.
            if (picturedGridHolds()) {
                if (shown.detail)
                    bins =
                        shown.detail->envelope(pictured->start, pictured->end, pictured->columns);
                else if (shown.overview)
                    bins = pictured->envelope();
                if (bins && bins->empty())
                    bins.reset();
            }
        }
    }
    if (!bins) {
        pictured = shown;
        picturedX0 = part->x0;
        picturedX1 = part->x1;
        bins = shown.envelope();
    }
    const QRectF columns(picturedX0, 0, picturedX1 - picturedX0, height);
    const QRect area = columns.toAlignedRect();
    // Drawn again into the same image while the columns fit, which keeps the image's paint
    // engine instead of making a new one each time.
    const QSize pixels = area.size() * ratio;
    // The image only grows, its width in steps of 256 pixels, so 2,224 columns get 2,304 and
    // slightly wider pictures need no new image. A changed ratio always makes a new one.
    if (picture.width() < pixels.width() || picture.height() < pixels.height() ||
        picture.devicePixelRatio() != ratio) {
        constexpr int step = 256;
        picture = QImage((pixels.width() + step - 1) / step * step, pixels.height(),
                         QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
    } else {
        // Cleared only as far as the columns reach now or reached before: past that the image
        // stays transparent.
        const int cleared = std::min(std::max(pixels.width(), pictureWidth), picture.width());
        for (int y = 0; y < picture.height(); ++y)
            std::memset(picture.scanLine(y), 0, std::size_t(cleared) * sizeof(QRgb));
    }
    // Remembered so that the next painting clears old columns that reach further than its own.
    pictureWidth = pixels.width();
    // The number changes with each painting; keptColumns hands it out so that a holder of the
    // columns can tell new ones from those it has.
    ++pictureSerial;
    // Moved by whole pixels only, so that every column lands where it would on the view.
    pictured->paintColumns(picture, QPointF(-area.topLeft()), columns, *bins);
}

// Makes sure the picture covers the part, then gives the part's area in the view's points and its
// top left in the image's device pixels. A part at 300 in a picture from 100 starts at pixel 400
// at a ratio of 2. Returns false, with both outputs untouched, when nothing is on screen.
bool VideoAudioWaveformView::keepPicture(QRect& area, QPoint& source, qreal ratio) {
    if (!part)
        return false;
    area = QRectF(part->x0, 0, part->x1 - part->x0, height).toAlignedRect();
    if (!pictureHolds(ratio))
        paintPicture(ratio);
    const QRect pictureArea =
        QRectF(picturedX0, 0, picturedX1 - picturedX0, height).toAlignedRect();
    source = (area.topLeft() - pictureArea.topLeft()) * ratio;
    return true;
}

void VideoAudioWaveformView::paintEvent(QPaintEvent*) {
    // The owner has the columns painted by other calls, so painting here too would lay translucent
    // columns over each other.
    if (ownerDraws)
        return;
    QPainter painter(this);
    draw(painter, QPoint(), rect(), devicePixelRatioF());
}

void VideoAudioWaveformView::setDrawnByOwner(bool drawnByOwner) {
    ownerDraws = drawnByOwner;
    OwnerDrawing::setDrawnByOwner(*this, drawnByOwner);
}

// `clip` is in the view's own points and `origin` is where the view's top left lies for the
// painter. The source rectangle is in image pixels, hence the ratio on its offset and size.
void VideoAudioWaveformView::draw(QPainter& painter, QPoint origin, const QRect& clip,
                                  qreal ratio) {
    QRect area;
    QPoint start;
    if (!keepPicture(area, start, ratio))
        return;
    const QRect shownPart = area & clip & rect();
    if (!shownPart.isEmpty()) {
        const QRectF source(QPointF(start) + QPointF(shownPart.topLeft() - area.topLeft()) * ratio,
                            QSizeF(shownPart.size()) * ratio);
        painter.drawImage(QPointF(shownPart.topLeft() + origin), picture, source);
    }
    drawHandle(painter, origin);
}

// Lends the columns instead of drawing them: the image, the area it covers, the part of the view
// to show and the picture's number. The handle is not in the image, so a caller has to draw it
// through drawHandle.
std::optional<VideoAudioWaveformView::KeptColumns>
VideoAudioWaveformView::keptColumns(qreal ratio) {
    QRect area;
    QPoint start;
    if (!keepPicture(area, start, ratio))
        return std::nullopt;
    const QRect imageArea = QRectF(picturedX0, 0, picturedX1 - picturedX0, height).toAlignedRect();
    return KeptColumns{picture, imageArea, area & rect(), pictureSerial};
}

void VideoAudioWaveformView::drawHandle(QPainter& painter, QPoint origin) {
    // Left out of the window's painting with the view, the handle is drawn over the columns.
    if (ownerDraws && handle->isVisibleTo(this))
        handle->draw(painter, origin + handle->pos());
}

void VideoAudioWaveformView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The part is worked out only while the view is visible, so it has to be made again on
    // showing.
    refresh();
}

void VideoAudioWaveformView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A drag cannot go on in a hidden view; ending it first gives the owner its closing call
    // before the part is dropped.
    endSlip();
    refresh();
}

void VideoAudioWaveformView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Disabling in mid-drag closes the edit in the same way.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        endSlip();
}

void VideoAudioWaveformView::slipBy(double translation) {
    if (!slip) {
        // The first movement fixes the offset the drag began with, and later ones are measured
        // from it. Using the current offset instead would add up, since the owner feeds each new
        // offset back through setParameters.
        slip = VideoAudioSlip{current.clip.sourceOffset, current.clip.sourceDuration,
                              current.clip.duration()};
        if (onEditingChanged)
            onEditingChanged(true);
    }
    if (onSourceOffsetChange)
        onSourceOffsetChange(
            slip->pointerOffset(translation, current.width / laneDuration(current)));
}

// Reached from the release, deselection, hiding and disabling, possibly more than once for a drag;
// the test makes sure that each opening call gets just one closing call.
void VideoAudioWaveformView::endSlip() {
    if (!slip)
        return;
    slip.reset();
    if (onEditingChanged)
        onEditingChanged(false);
}

// A single step is a complete edit with its own opening and closing calls, and it starts from the
// current offset because no drag is remembered.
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
