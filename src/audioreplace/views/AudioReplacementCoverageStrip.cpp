/*
 * Turns a replacement plan into a painted coverage bar and a percentage. setPlan keeps a copy of
 * the plan and requests a repaint; paintEvent later derives the rectangles from that copy at the
 * width the widget then has, so a resize needs no new plan. The figure and the rectangles come
 * from static functions that read no widget state.
 */
#include "audioreplace/views/AudioReplacementCoverageStrip.h"

#include "controls/EditorTheme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// The shortest duration the strip divides by, so that an empty plan still draws.
constexpr double shortestDuration = 0.001;

} // namespace

AudioReplacementCoverageStrip::AudioReplacementCoverageStrip(QWidget* parent) : QWidget(parent) {
    setFixedHeight(stripHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setPlan({});
}

void AudioReplacementCoverageStrip::setPlan(const AudioReplacementPlan& plan) {
    // Set before the comparison, because the constructor passes an empty plan that may equal the
    // stored one, and the strip still needs its name.
    setAccessibleName(QStringLiteral("Покрытие новыми записями: %1 процентов").arg(percent(plan)));
    if (plan == shown)
        return;
    shown = plan;
    update();
}

int AudioReplacementCoverageStrip::percent(const AudioReplacementPlan& plan) {
    const double coverage = plan.coverage();
    // The plan keeps its coverage in 0…1; anything else would be a fault upstream, shown as 0.
    int figure =
        std::isfinite(coverage) ? int(std::lround(std::clamp(coverage, 0.0, 1.0) * 100)) : 0;
    // Rounding alone would turn 0.996 into 100 despite a gap, and 0.004 into 0 despite a
    // recording; here they become 99 and 1.
    if (!plan.gaps.empty())
        figure = std::min(figure, 99);
    if (plan.hasReplacement())
        figure = std::max(figure, 1);
    return figure;
}

std::vector<QRectF> AudioReplacementCoverageStrip::pieceRects(const AudioReplacementPlan& plan,
                                                              double width) {
    const double duration = std::max(plan.duration, shortestDuration);
    std::vector<QRectF> rects;
    for (const AudioReplacementPiece& piece : plan.pieces) {
        if (!piece.sourceID)
            continue;
        // At width 200 and duration 10, a piece that starts at 2 and lasts 2.5 gets x = 40 and a
        // width of 50.
        rects.emplace_back(width * piece.start / duration, 0,
                           std::max(width * piece.duration() / duration, 1.0), double(stripHeight));
    }
    return rects;
}

void AudioReplacementCoverageStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.setClipPath(shape);
    painter.fillPath(shape, EditorTheme::withOpacity(EditorTheme::systemOrange(), 0.3));
    // Touching pieces meet without a seam: their edges are not smoothed.
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const QRectF& rect : pieceRects(shown, width()))
        painter.fillRect(rect, EditorTheme::accent());
}

} // namespace morvane
