/*
 * Draws an audio envelope over a time viewport and turns pointer and arrow-key input into new
 * boundaries or seek times. present and setOverlay replace the state, and painting reads it,
 * fetching the envelope again only when its source or its width in pixels has changed. A press
 * decides between grabbing a boundary and seeking, and the moves that follow continue that choice
 * until release. Pointer and keyboard edits both pass through TranscriptWaveformGeometry::moving,
 * change the local range at once and then report it. Painting and hit testing share the same
 * mapping from seconds to pixels, so a boundary is grabbed where it is drawn.
 */
#include "transcript/views/TranscriptWaveformInputView.h"

#include "controls/EditorTheme.h"
#include "controls/SymbolIcons.h"
#include "core/TimecodeFormatter.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

QColor withAlpha(const QColor& color, double alpha) {
    return EditorTheme::withOpacity(color, alpha);
}

QColor white(double alpha) {
    return withAlpha(Qt::white, alpha);
}

// `range` cut to `viewport`; none when nothing of it shows.
std::optional<BaseTimelineRange> visiblePart(const BaseTimelineRange& range,
                                             const BaseTimelineRange& viewport) {
    const BaseTimelineRange cut{std::max(range.start, viewport.start),
                                std::min(range.end, viewport.end)};
    // Touching is not enough: 3–5 against a viewport of 5–10 is cut to 5–5 and dropped, while 3–7
    // gives 5–7.
    if (!(cut.start < cut.end))
        return std::nullopt;
    return cut;
}

QFont sized(const QFont& base, double points) {
    QFont font = base;
    font.setPointSizeF(points);
    return font;
}

} // namespace

// Strong focus accepts both Tab and a click, and the arrow keys work only once the strip has
// focus.
TranscriptWaveformInputView::TranscriptWaveformInputView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setObjectName(QStringLiteral("transcript.manual.waveform"));
    setAccessibleName(QStringLiteral("Аудиоволна ручного удаления"));
    describe();
}

QSize TranscriptWaveformInputView::sizeHint() const {
    return {480, 128};
}

void TranscriptWaveformInputView::present(std::optional<VideoAudioWaveform> newWaveform,
                                          std::optional<TranscriptWaveformFocus> newFocus,
                                          const BaseTimelineRange& range,
                                          const BaseTimelineRange& newViewport, double playhead) {
    // This must run before the members are overwritten. The range and the playhead are left out
    // because they move over an unchanged envelope, so a drag or playback does not resample. A
    // lost focus needs no test either: nothing is plotted without one, and the next call finds
    // focusValue empty and counts as stale.
    const bool stale = newWaveform != waveform || !focusValue ||
                       (newFocus && newFocus->window != focusValue->window) ||
                       newViewport != viewport;
    waveform = std::move(newWaveform);
    focusValue = std::move(newFocus);
    current = range;
    viewport = newViewport;
    currentTime = playhead;
    // Column counts are clamped to at least 1, so 0 never matches and the next paint with a focus
    // and a valid viewport resamples.
    if (stale)
        sampleWidth = 0;
    describe();
    update();
}

void TranscriptWaveformInputView::setOverlay(std::optional<QString> text, bool loading) {
    if (overlay == text && overlayLoading == loading)
        return;
    overlay = std::move(text);
    overlayLoading = loading;
    update();
}

// The margins leave room for the word markers above and the time labels below: a 480×128 widget
// gets a 448×82 plot at (16, 24). The lower bound of 1 keeps the plot from becoming empty or
// negative in a very small widget.
QRectF TranscriptWaveformInputView::plotRect() const {
    return {16, 24, std::max(width() - 32.0, 1.0), std::max(height() - 46.0, 1.0)};
}

// With a viewport of 10–14 s and a plot 448 wide starting at 16, 11 s lands at 16 + 0.25 · 448 =
// 128. The result is not clamped, so times outside the viewport fall outside the plot and the
// painting code cuts or checks them first.
double TranscriptWaveformInputView::x(double at) const {
    const QRectF plot = plotRect();
    return plot.left() + (at - viewport.start) / (viewport.end - viewport.start) * plot.width();
}

double TranscriptWaveformInputView::time(QPointF point) const {
    const QRectF plot = plotRect();
    return TranscriptWaveformGeometry::time(point.x() - plot.left(), plot.width(), viewport);
}

// Called wherever the range changes, by present, by a drag or by a key, so that assistive tools
// read the current boundaries.
void TranscriptWaveformInputView::describe() {
    setAccessibleDescription(
        QStringLiteral("Начало ") + TimecodeFormatter::string(current.start, true) +
        QStringLiteral(", конец ") + TimecodeFormatter::string(current.end, true) +
        QStringLiteral(". Тяните две границы удаления. Щелчок по волне перемещает курсор; "
                       "стрелки меняют выбранную границу с шагом 1 миллисекунда."));
}

// The envelope is addressed in time from the start of the focus window, while the viewport is on
// the same scale as the window itself: a window starting at 40 and a viewport of 42–45 ask for
// 2–5. The width is recorded even without a waveform, which saves a retry on each paint; present
// clears it when a waveform arrives.
void TranscriptWaveformInputView::resample(int columns) {
    sampleWidth = columns;
    sampled.clear();
    if (waveform && focusValue)
        sampled = waveform->envelope(viewport.start - focusValue->window.start,
                                     viewport.end - focusValue->window.start, columns);
}

// Layers go from back to front: markers, shaded range, centre line, bars, labels, playhead,
// handles. The overlay comes last and is drawn even when there is no focus to plot.
void TranscriptWaveformInputView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath area;
    area.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(area, EditorTheme::background());
    painter.setClipPath(area);

    if (focusValue && viewport.isValid()) {
        const QRectF plot = plotRect();
        // The device actually painted on: the window's backing store, or the image that
        // render() draws into.
        const QPaintDevice* target =
            painter.paintEngine() ? painter.paintEngine()->paintDevice() : painter.device();
        const double ratio = target->devicePixelRatioF();
        // One column per device pixel: a plot 448 wide at a ratio of 1.5 needs 672, unless
        // maximumColumns is lower. Moving to a screen with another ratio changes the count and so
        // triggers a resample.
        const int columns = std::clamp(int(std::ceil(plot.width() * ratio)), 1, maximumColumns);
        if (columns != sampleWidth)
            resample(columns);

        // The minimum width of 1 keeps a very short word visible when zoomed out.
        const auto markers = [&](const std::vector<BaseTimelineRange>& words, double top,
                                 const QColor& color) {
            for (const BaseTimelineRange& word : words)
                if (const auto cut = visiblePart(word, viewport)) {
                    QPainterPath marker;
                    marker.addRoundedRect(
                        QRectF(x(cut->start), top, std::max(x(cut->end) - x(cut->start), 1.0), 5),
                        2, 2);
                    painter.fillPath(marker, withAlpha(color, 0.9));
                }
        };
        // The two kinds of words get separate rows, each 5 high: with the plot's top at 24 they
        // cover 14–19 and 20–25, leaving a gap of 1.
        markers(focusValue->selectedWords, plot.top() - 10, EditorTheme::accent());
        markers(focusValue->overlappingWords, plot.top() - 4, EditorTheme::systemOrange());
        if (const auto shaded = visiblePart(current, viewport))
            painter.fillRect(QRectF(x(shaded->start), plot.top(),
                                    std::max(x(shaded->end) - x(shaded->start), 1.0),
                                    plot.height()),
                             withAlpha(EditorTheme::accent(), 0.13));
        painter.setPen(QPen(white(0.08), 1));
        painter.drawLine(QPointF(plot.left(), plot.center().y()),
                         QPointF(plot.right(), plot.center().y()));
        paintBars(painter, plot);
        paintLabels(painter);
        if (viewport.start <= currentTime && currentTime <= viewport.end) {
            painter.setPen(QPen(white(0.85), 1));
            painter.drawLine(QPointF(x(currentTime), plot.top()),
                             QPointF(x(currentTime), plot.bottom()));
        }
        paintHandle(painter, Handle::start, current.start);
        paintHandle(painter, Handle::end, current.end);
    }
    paintOverlay(painter);
}

// Bars are scaled to the loudest peak in view, so the same sound may change height after zooming.
// levelFloor limits the magnification, which keeps near silence from filling the plot. For a plot
// 82 high the reach is 36, so a peak of 0.25 at a level of 0.5 extends 18 up and 18 down.
void TranscriptWaveformInputView::paintBars(QPainter& painter, const QRectF& plot) const {
    float level = levelFloor;
    for (const VideoAudioWaveform::Bin& bin : sampled)
        level = std::max(level, bin.peak);
    // At least 1, so that an empty envelope does not divide by zero; the loop below then draws
    // nothing.
    const double count = double(std::max<std::size_t>(sampled.size(), 1));
    const double lineWidth = std::max(plot.width() / count, 0.5);
    const double reach = plot.height() / 2 - 5;
    const double middle = plot.center().y();
    QPainterPath peaks;
    QPainterPath levels;
    for (std::size_t i = 0; i < sampled.size(); ++i) {
        // The half step centres each bar in its column: four columns over 448 sit at 56, 168, 280
        // and 392 from the plot's left edge.
        const double at = plot.left() + plot.width() * (double(i) + 0.5) / count;
        const auto add = [&](QPainterPath& path, float value) {
            const double half = std::min(double(value) / level, 1.0) * reach;
            if (half > 0) {
                path.moveTo(at, middle - half);
                path.lineTo(at, middle + half);
            }
        };
        add(peaks, sampled[i].peak);
        add(levels, sampled[i].rms);
    }
    // Each set of bars is stroked as one path, so its translucent colour is blended once even
    // where neighbours touch. The rms bars go second to lie over the peaks.
    painter.strokePath(peaks, QPen(white(0.32), lineWidth, Qt::SolidLine, Qt::FlatCap));
    painter.strokePath(levels, QPen(withAlpha(EditorTheme::accent(), 0.65), lineWidth,
                                    Qt::SolidLine, Qt::FlatCap));
}

void TranscriptWaveformInputView::paintLabels(QPainter& painter) const {
    QFont font = sized(this->font(), 9);
    font.setStyleHint(QFont::Monospace);
    painter.setFont(font);
    painter.setPen(EditorTheme::secondary());
    const QFontMetricsF metrics(font);
    for (int k = 0; k <= 4; ++k) {
        // Five labels at quarter steps: a viewport of 10–14 s is marked at 10, 11, 12, 13 and 14.
        const double at = viewport.start + k / 4.0 * (viewport.end - viewport.start);
        const QString text = TimecodeFormatter::string(at, true);
        const double w = metrics.horizontalAdvance(text);
        // A label is centred on its time and then pushed to stay 2 inside the widget. With a text
        // 50 wide in a widget of 480, the first would start at -9 and moves to 2, and the last
        // moves from 439 to 428.
        const double left = std::min(std::max(x(at) - w / 2, 2.0), width() - w - 2);
        // drawText takes the baseline, so the ascent is added to put the top of the text 15 above
        // the bottom edge.
        painter.drawText(QPointF(left, height() - 15 + metrics.ascent()), text);
    }
}

void TranscriptWaveformInputView::paintHandle(QPainter& painter, Handle handle, double at) const {
    // A boundary scrolled out of view gets no handle, since x would place it outside the plot.
    if (!(viewport.start <= at && at <= viewport.end))
        return;
    const QRectF plot = plotRect();
    const double center = x(at);
    const QColor& accent = EditorTheme::accent();
    QPainterPath bar;
    bar.addRoundedRect(QRectF(center - 1.5, plot.top() - 3, 3, plot.height() + 6), 1.5, 1.5);
    painter.fillPath(bar, accent);
    const QRectF grip(center - 6, plot.top() + 4, 12, 25);
    QPainterPath gripPath;
    gripPath.addRoundedRect(grip, 3, 3);
    painter.fillPath(gripPath, accent);
    // The outline marks the boundary that the arrow keys will move, and only while the keys
    // actually reach this widget.
    if (hasFocus() && focused == handle)
        painter.strokePath(gripPath, QPen(white(0.9), 1));
    painter.setPen(QPen(withAlpha(Qt::black, 0.7), 1));
    for (const double line : {center - 1.5, center + 1.5})
        painter.drawLine(QPointF(line, grip.top() + 7), QPointF(line, grip.bottom() - 7));
}

void TranscriptWaveformInputView::paintOverlay(QPainter& painter) const {
    if (!overlay)
        return;
    const QFont font = sized(this->font(), overlayLoading ? 11 : 10);
    const QFontMetricsF metrics(font);
    const double mark = overlayLoading ? 14 : 12;
    const double spacing = overlayLoading ? 7 : 5;
    const QSizeF inner(mark + spacing + metrics.horizontalAdvance(*overlay),
                       std::max(mark, metrics.height()));
    // The box is the mark, the gap and the text with 8 of padding on each side, centred in the
    // whole widget rather than in the plot.
    const QRectF box(
        QPointF(width() / 2.0 - inner.width() / 2 - 8, height() / 2.0 - inner.height() / 2 - 8),
        inner + QSizeF(16, 16));
    QPainterPath pill;
    pill.addRoundedRect(box, 6, 6);
    painter.fillPath(pill, withAlpha(EditorTheme::surface(), overlayLoading ? 1.0 : 0.94));
    const QRectF markRect(box.left() + 8, box.center().y() - mark / 2, mark, mark);
    const QColor textColor = overlayLoading ? EditorTheme::primary() : EditorTheme::systemOrange();
    if (overlayLoading) {
        painter.setPen(QPen(EditorTheme::secondary(), 2, Qt::SolidLine, Qt::RoundCap));
        // Angles are in sixteenths of a degree and run counter-clockwise: from twelve o'clock
        // through 270° to three o'clock, leaving the upper right quarter open. The inset of 1
        // keeps the pen, 2 wide, inside the mark.
        painter.drawArc(markRect.adjusted(1, 1, -1, -1), 90 * 16, 270 * 16);
    } else {
        SymbolIcons::paint(painter, markRect, QStringLiteral("exclamationmark.triangle"),
                           EditorTheme::systemOrange());
    }
    painter.setFont(font);
    painter.setPen(textColor);
    // The extra 1 in width leaves room for rounding, so the end of the text is not clipped.
    painter.drawText(QRectF(markRect.right() + spacing, box.top() + 8,
                            metrics.horizontalAdvance(*overlay) + 1, inner.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, *overlay);
}

void TranscriptWaveformInputView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    startDragging(event->position());
}

// Mouse tracking is off by default in Qt, so moves arrive only while a button is held. Turning it
// on would make plain hovering seek.
void TranscriptWaveformInputView::mouseMoveEvent(QMouseEvent* event) {
    continueDragging(event->position());
}

void TranscriptWaveformInputView::mouseReleaseEvent(QMouseEvent* event) {
    // Only a drag takes the release position as its final step; a seek was already sent by the
    // press or the last move.
    if (dragged)
        continueDragging(event->position());
    dragged.reset();
}

void TranscriptWaveformInputView::startDragging(QPointF point) {
    if (!isEnabled())
        return;
    const QRectF plot = plotRect();
    const double fromStart = std::abs(point.x() - x(current.start));
    const double fromEnd = std::abs(point.x() - x(current.end));
    // The grab area is wider than the drawn handle and reaches above and below the plot. The
    // nearer boundary wins and a tie goes to the start: with handles at 100 and 110, a press at
    // 107 takes the end and one at 105 the start.
    if (point.y() >= plot.top() - grabDistance && point.y() <= plot.bottom() + 6 &&
        std::min(fromStart, fromEnd) <= grabDistance) {
        dragged = fromEnd < fromStart ? Handle::end : Handle::start;
        focused = *dragged;
    } else {
        dragged.reset();
        if (seek)
            seek(time(point));
    }
    update();
}

void TranscriptWaveformInputView::continueDragging(QPointF point) {
    if (!isEnabled())
        return;
    // The choice made at the press holds for the whole gesture, so a press that began as a seek
    // keeps seeking even when it crosses a handle.
    if (dragged && focusValue) {
        current = TranscriptWaveformGeometry::moving(*dragged, time(point), current, *focusValue);
        describe();
        // The local range is updated before this call, so the handle follows the pointer at once.
        // The owner may answer by calling present, which replaces the range with its own.
        if (change)
            change(current);
    } else if (seek) {
        seek(time(point));
    }
    update();
}

void TranscriptWaveformInputView::keyPressEvent(QKeyEvent* event) {
    if (!isEnabled())
        return;
    const bool left = event->key() == Qt::Key_Left;
    if ((left || event->key() == Qt::Key_Right) && focusValue) {
        const double step =
            (event->modifiers() & Qt::ShiftModifier ? 0.01 : 0.001) * (left ? -1 : 1);
        // The step is applied to the focused boundary: Shift+Left with the start at 12.000 asks
        // for 11.990, and moving decides the range that results.
        const double from = focused == Handle::start ? current.start : current.end;
        current = TranscriptWaveformGeometry::moving(focused, from + step, current, *focusValue);
        describe();
        if (change)
            change(current);
        update();
        return;
    }
    // Other keys, and the arrows while there is no focus window, go to the base class so that a
    // parent widget can still handle them.
    QWidget::keyPressEvent(event);
}

// Makes the two boundaries separate Tab stops inside one widget. Tab goes from start to end and
// then leaves, Shift+Tab does the reverse, and returning true tells Qt that the focus stays here.
// The chosen boundary is kept after leaving, so the strip is re-entered at the one used last.
bool TranscriptWaveformInputView::focusNextPrevChild(bool next) {
    if (isEnabled() && next && focused == Handle::start) {
        focused = Handle::end;
        update();
        return true;
    }
    if (isEnabled() && !next && focused == Handle::end) {
        focused = Handle::start;
        update();
        return true;
    }
    update();
    return QWidget::focusNextPrevChild(next);
}

void TranscriptWaveformInputView::changeEvent(QEvent* event) {
    // A disabled widget gets no mouse release, so the drag is ended here; otherwise the handle
    // would still count as held once the strip is enabled again.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        dragged.reset();
    QWidget::changeEvent(event);
}

} // namespace morvane
