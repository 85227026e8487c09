/*
 * Connects the editor's state to two requests, one for an overview of the whole track and one for
 * a finer detail of the visible window, and paints whatever has arrived. Editor changes go through
 * refresh(), which renews the overview only for a changed request and then lets refreshDetail()
 * decide about the detail. Resizes, and paints that notice a moved visible part, queue
 * refreshDetail() directly. Painting fills columns from the overview first and then overwrites
 * those the detail covers, so the overview remains at the detail's edges and wherever no detail is
 * ready.
 */
#include "waveform/views/PrimaryTimelineWaveformStrip.h"

#include "controls/EditorTheme.h"
#include "editor/EditorViewModel.h"
#include "waveform/editing/PrimaryWaveformEditing.h"
#include "waveform/views/TimelineWaveformDrawing.h"

#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

constexpr int statusFontSize = 9;
// Frames a second, used to turn the detail window's frame positions into seconds.
constexpr double rate = 48000;

} // namespace

// A change in the editor may change the request, so it runs refresh(); progress of the waveform
// itself only needs a repaint.
PrimaryTimelineWaveformStrip::PrimaryTimelineWaveformStrip(
    EditorViewModel& editor, PrimaryWaveformEditing& waveformComponent, QWidget* parent)
    : QWidget(parent), model(editor), waveform(waveformComponent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("Аудиоволна основной дорожки"));
    model.subscribe({Topic::document, Topic::selection, Topic::jobs}, this, [this] { refresh(); });
    waveform.primaryTimelineWaveform().subscribe({Topic::jobs}, this, [this] { update(); });
}

// Does nothing while hidden, so changes made meanwhile are not followed; showEvent() catches up by
// starting from an empty request.
void PrimaryTimelineWaveformStrip::refresh() {
    if (!isVisible())
        return;
    auto current = waveform.primaryWaveformRequest();
    const bool same =
        current.has_value() == request.has_value() && (!current || *current == *request);
    // A request equal by its rules keeps the overview; the newest one is kept for drawing.
    if (!same)
        waveform.prepareOverview(current);
    request = std::move(current);
    refreshDetail();
    update();
}

void PrimaryTimelineWaveformStrip::refreshDetail() {
    if (!isVisible())
        return;
    const QRect visible = visibleRegion().boundingRect();
    auto next = detailWindow(request ? request->duration : 0, width(), visible.left(),
                             visible.width(), devicePixelRatioF());
    // The first comparison guarantees that detailRequest holds a value whenever request does,
    // which makes the dereference valid.
    const bool sameRequest = detailRequest.has_value() == request.has_value() &&
                             (!request || detailRequest->hasSameDetail(request));
    // Without detailAsked, a first call with no request and no window would look like a repeat of
    // an earlier one, and prepareDetail() would not be told that nothing is wanted.
    if (detailAsked && sameRequest && next == window)
        return;
    detailAsked = true;
    window = next;
    detailRequest = request;
    waveform.prepareDetail(request, next);
    update();
}

// Maps the visible points linearly to seconds. For 100 s over 2000 points, a visible part from 500
// that is 400 wide at scale 2 gives 25…45 s in 800 columns.
std::optional<TimelineWaveformDetail::Window>
PrimaryTimelineWaveformStrip::detailWindow(double duration, double width, double visibleStart,
                                           double visibleWidth, double scale) {
    // Written as a negation so that a NaN width is refused together with zero and negative ones.
    if (!(width > 0))
        return std::nullopt;
    const double start = duration * visibleStart / width;
    const double end = std::min(duration, duration * (visibleStart + visibleWidth) / width);
    const double columns = std::clamp(std::ceil(visibleWidth * scale), 1.0,
                                      double(TimelineWaveformDetail::maximumColumns));
    return TimelineWaveformDetail::Window::visible(start, end, duration, int(columns));
}

void PrimaryTimelineWaveformStrip::drawDetail(const TimelineWaveformDetail& detail, double duration,
                                              std::int64_t columns, std::int64_t first,
                                              std::vector<VideoAudioWaveform::Bin>& bins) {
    if (!(duration > 0) || columns <= 0)
        return;
    const std::int64_t last = first + std::int64_t(bins.size());
    const auto time = [&](std::int64_t column) { return duration * double(column) / columns; };
    // The first column that starts inside the detail's window. With 10 s in 1000 columns a column
    // is 480 frames; a window starting at frame 1000 gives 2.08, rounded up to column 3, which
    // starts at frame 1440. Column 2 straddles the edge and keeps what it had.
    std::int64_t lower = std::max(
        first, std::int64_t(std::ceil(double(detail.window.start) / rate * columns / duration)));
    // Floating-point rounding can leave the computed column just before the window's start; this
    // steps past it by testing the very time that is passed to envelope().
    while (lower < last && time(lower) * rate < double(detail.window.start))
        ++lower;
    // Rounded down, so the last column taken also ends inside the window: an end at frame 48000 in
    // the same example gives 100, and column 99 is the last one replaced.
    const std::int64_t upper = std::min(
        last, std::int64_t(std::floor(double(detail.window.end) / rate * columns / duration)));
    if (lower >= upper)
        return;
    const auto envelope = detail.envelope(time(lower), time(upper), int(upper - lower));
    if (!envelope)
        return;
    std::copy(envelope->begin(), envelope->end(), bins.begin() + (lower - first));
}

// hideEvent() cancelled the overview, so the old request is forgotten and refresh() sees any
// current one as changed. With no current request refresh() finds two empty ones equal and asks
// for nothing, hence the explicit call with none at the end.
void PrimaryTimelineWaveformStrip::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    request.reset();
    detailAsked = false;
    refresh();
    if (!request)
        waveform.prepareOverview(std::nullopt);
}

void PrimaryTimelineWaveformStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A zoom: the same visible part shows another window.
    QMetaObject::invokeMethod(this, &PrimaryTimelineWaveformStrip::refreshDetail,
                              Qt::QueuedConnection);
}

void PrimaryTimelineWaveformStrip::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    waveform.cancelOverview();
}

QString PrimaryTimelineWaveformStrip::statusText() const {
    const auto& state = waveform.primaryTimelineWaveform();
    // The loading text gives way as soon as there is an overview to draw for this request, even if
    // work is still running.
    if (state.isLoading && !state.overview(request))
        return loadingText;
    return state.notice->value_or(QString());
}

std::vector<VideoAudioWaveform::Bin>
PrimaryTimelineWaveformStrip::columns(const std::optional<VideoAudioWaveform>& overview,
                                      double duration, std::int64_t columns, std::int64_t first,
                                      int count) {
    // Without usable input the result still has `count` bins, so drawDetail() can fill them from a
    // detail alone.
    if (!overview || !overview->isValid() || columns <= 0 || count <= 0)
        return std::vector<VideoAudioWaveform::Bin>(std::size_t(std::max(count, 0)));
    count = std::min(count, 4096);
    // Column edges become seconds: with 10 s in 2000 columns, 100 columns from 500 cover 2.5…3 s.
    const double from = duration * double(first) / double(columns);
    const double to = duration * double(first + count) / double(columns);
    auto bins = overview->envelope(from, to, count);
    // Keeps one bin for each column asked for, even if the envelope comes back shorter.
    bins.resize(std::size_t(count));
    return bins;
}

void PrimaryTimelineWaveformStrip::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect exposed = event->rect();
    painter.fillRect(exposed, EditorTheme::raised());

    const auto& state = waveform.primaryTimelineWaveform();
    const auto overview = state.overview(request);
    const TimelineWaveformDetail* detail = state.visibleDetail(request);
    // Only a detail at least as fine as the visible window asks for is drawn.
    if (!window || (detail && window->framesPerBin < detail->window.framesPerBin))
        detail = nullptr;
    if ((overview || detail) && request && width() > 0) {
        const double scale = devicePixelRatioF();
        // Columns are numbered over the whole strip and not from the exposed edge, so partial
        // repaints land on the same columns. QRect::right() is the last point inside, hence the
        // added one: points 10…29 at scale 1.5 give columns 15…45, the end excluded.
        const auto total = std::int64_t(std::ceil(width() * scale));
        const auto first = std::int64_t(std::floor(exposed.left() * scale));
        const auto last =
            std::min<std::int64_t>(total, std::int64_t(std::ceil((exposed.right() + 1) * scale)));
        // The timeline's one waveform rule, with its defaults, one chunk of columns at a time.
        TimelineWaveformDrawing drawing;
        drawing.scale = scale;
        drawing.color = EditorTheme::accent();
        // The step must not exceed the 4096 columns that columns() returns at most, or gaps would
        // appear between chunks.
        for (std::int64_t start = first; start < last; start += 4096) {
            const int count = int(std::min<std::int64_t>(4096, last - start));
            auto bins = columns(overview, request->duration, total, start, count);
            if (detail)
                drawDetail(*detail, request->duration, total, start, bins);
            drawing.columns = count;
            drawing.paintColumns(painter, QRectF(double(start) / scale, 0, count / scale, height()),
                                 bins);
        }
    }

    const QRect visible = visibleRegion().boundingRect();
    const QString status = statusText();
    if (!status.isEmpty() && !visible.isEmpty()) {
        QFont font = painter.font();
        font.setPointSize(statusFontSize);
        painter.setFont(font);
        painter.setPen(EditorTheme::secondary());
        const QFontMetrics metrics(font);
        // At most two lines: what does not fit ends in an ellipsis on the second.
        const QRect box = visible.adjusted(6, 0, -6, 0);
        QString text = status;
        const QRect needed = metrics.boundingRect(box, Qt::AlignCenter | Qt::TextWordWrap, text);
        if (needed.height() > 2 * metrics.lineSpacing()) {
            while (text.size() > 1 &&
                   metrics.boundingRect(box, Qt::AlignCenter | Qt::TextWordWrap, text + u'…')
                           .height() > 2 * metrics.lineSpacing())
                text.chop(1);
            text += u'…';
        }
        painter.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, text);
    }
    if (visible != statusArea) {
        // The visible part moved (a scroll or a zoom): the status text belongs in its middle,
        // and the detail follows the visible window.
        if (!statusArea.isEmpty() || !status.isEmpty())
            update(statusArea.united(visible));
        // Recorded at once, so the repaint requested above finds the area unchanged and does not
        // ask for another.
        statusArea = visible;
        // Queued because this paint has already chosen its detail by the old window; the window
        // changes only after painting has ended.
        QMetaObject::invokeMethod(this, &PrimaryTimelineWaveformStrip::refreshDetail,
                                  Qt::QueuedConnection);
    }
}

} // namespace morvane
