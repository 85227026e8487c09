/*
 * Shows one speed effect's rate curve as a widget that covers just the effect's span of the lane.
 * setEffect() stores the drawing's inputs, then either hides the band or moves it over the span
 * and asks for a repaint. paintEvent() shifts the painter back to lane coordinates and hands over
 * to the static draw(), which works from its arguments alone and so can paint on another canvas
 * too. Both map time to x with the same formula, which keeps curve and geometry aligned.
 */
#include "speed/views/VideoSpeedEnvelopeBand.h"

#include "controls/EditorTheme.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

constexpr double inset = 6;
// The narrowest bar that shows its curve, points.
constexpr double narrowest = 12;

// The null id marks the placeholder held until setEffect() brings a real effect.
VideoSpeedEffect noEffect() {
    VideoSpeedEffect effect;
    effect.id = QUuid();
    return effect;
}

} // namespace

// The presentation is built from shownEffect, so shownEffect must stay declared before it in the
// class.
VideoSpeedEnvelopeBand::VideoSpeedEnvelopeBand(QWidget* parent)
    : QWidget(parent), shownEffect(noEffect()), presentation(shownEffect) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void VideoSpeedEnvelopeBand::setEffect(const VideoSpeedEffect& effect, double duration,
                                       double laneWidth, double top) {
    if (!(effect == shownEffect)) {
        shownEffect = effect;
        presentation = VideoSpeedEnvelopePresentation(effect);
    }
    shownDuration = duration;
    shownWidth = laneWidth;
    const double d = std::max(duration, 0.001);
    const double xs = laneWidth * effect.start / d;
    const double xe = laneWidth * effect.end / d;
    // Written as a negation so that a NaN width hides the band as well.
    if (!(xe - xs > narrowest)) {
        hide();
        return;
    }
    // Only the effect's span is painted: a lane of many bars repaints each bar's part alone.
    const int left = int(std::floor(xs));
    // Rounded outwards to whole pixels: a span from 100.4 to 200.5 gives left 100 and width 201 -
    // 100 = 101.
    setGeometry(left, int(std::round(top)), int(std::ceil(xe)) - left, int(bandHeight));
    show();
    update();
}

void VideoSpeedEnvelopeBand::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The drawing is in lane coordinates, while the widget's own origin is at the effect's left
    // edge.
    painter.translate(-x(), 0);
    draw(painter, QSizeF(shownWidth, height()), shownEffect, presentation, shownDuration);
}

void VideoSpeedEnvelopeBand::draw(QPainter& painter, QSizeF canvas, const VideoSpeedEffect& effect,
                                  const VideoSpeedEnvelopePresentation& envelope, double duration) {
    const double w = canvas.width();
    const double h = canvas.height();
    const double d = std::max(duration, 0.001);
    const auto x = [&](double t) { return w * t / d; };
    // At a height of 18, level 0 lies at 15 and level 1 at 3, which leaves the line's thickness
    // room at both edges.
    const auto y = [&](double level) { return (h - 6) * (1 - level) + 3; };
    const double xs = x(effect.start);
    const double xe = x(effect.end);
    if (xe - xs <= narrowest)
        return;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    // The inset takes 6 from each side, so the clip has a positive width only for bars wider than
    // 12, the limit checked above.
    clip.addRoundedRect(QRectF(xs + inset, 1, xe - xs - 2 * inset, h - 2), 2, 2);
    painter.setClipPath(clip, Qt::IntersectClip);
    const QColor c = effect.enabled ? EditorTheme::systemOrange() : EditorTheme::secondary();

    // The ramps' shading.
    if (envelope.entry)
        painter.fillRect(QRectF(x(envelope.entry->start), 1,
                                x(envelope.entry->end) - x(envelope.entry->start), h - 2),
                         EditorTheme::withOpacity(c, 0.24));
    if (envelope.exit)
        painter.fillRect(QRectF(x(envelope.exit->start), 1,
                                x(envelope.exit->end) - x(envelope.exit->start), h - 2),
                         EditorTheme::withOpacity(c, 0.13));

    // Normal speed.
    QPen normal(EditorTheme::withOpacity(c, 0.2), 0.5);
    // Qt counts dashes in pen widths, so dividing by 0.5 gives 2 points on and 3 off.
    normal.setDashPattern({2 / 0.5, 3 / 0.5});
    painter.setPen(normal);
    const double y1 = y(envelope.level(1));
    painter.drawLine(QPointF(xs, y1), QPointF(xe, y1));

    // The ramps' inner bounds.
    QPen bound(EditorTheme::withOpacity(c, 0.9), 1);
    bound.setDashPattern({3, 2});
    painter.setPen(bound);
    for (const auto& t : {envelope.entry ? std::optional(envelope.entry->end) : std::nullopt,
                          envelope.exit ? std::optional(envelope.exit->start) : std::nullopt})
        if (t && *t > effect.start && *t < effect.end)
            painter.drawLine(QPointF(x(*t), 0), QPointF(x(*t), h));

    // The rate.
    if (!envelope.points.empty()) {
        QPolygonF line;
        line.reserve(qsizetype(envelope.points.size()));
        for (const VideoSpeedEnvelopePresentation::Point& point : envelope.points)
            line << QPointF(x(point.time), y(point.level));
        painter.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(line);
    }
    painter.restore();
}

} // namespace morvane
