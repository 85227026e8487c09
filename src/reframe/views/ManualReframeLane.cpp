/*
 * Paints the manual ranges, their keys and the draft points A and B as a strip over the whole
 * duration, and turns clicks on it into selection and seeking. Painting and clicking read the plan
 * afresh from the model's selection, so the lane keeps no copy that could go stale. xOf maps time
 * to pixels for drawing, and click applies the inverse, so a change to one scale must be made in
 * the other too.
 */
#include "reframe/views/ManualReframeLane.h"

#include "controls/EditorTheme.h"
#include "document/FeatureTable.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"
#include "reframe/VerticalReframe.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "timeline/views/TimelineInputView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// A text of the given size and weight centred on a point (or with its top centre there).
void drawLetter(QPainter& painter, const QString& letter, double size, QPointF at, bool fromTop) {
    QFont font = painter.font();
    font.setPointSizeF(size);
    font.setBold(true);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const QSizeF box(metrics.horizontalAdvance(letter), metrics.height());
    // The horizontal centre is the same in both modes; fromTop decides whether the point's y is
    // the top edge or the middle of the text box.
    const QRectF rect(at.x() - box.width() / 2, fromTop ? at.y() : at.y() - box.height() / 2,
                      box.width(), box.height());
    painter.drawText(rect, Qt::AlignCenter, letter);
}

} // namespace

ManualReframeLane::ManualReframeLane(EditorViewModel& model,
                                     const ReframeComponents& reframeComponents, QWidget* parent)
    : QWidget(parent), model(model), reframe(reframeComponents) {
    setObjectName(QStringLiteral("manualReframeLane"));
    setAccessibleName(QStringLiteral("Ручные участки A–B и ключи положения рамки"));
    setToolTip(QStringLiteral("Фиолетовая полоса — ручной участок. Нажмите, чтобы выбрать участок "
                              "или перейти к ключу."));
    // Disabling the widget while the model is busy also stops mouse events, so no click can select
    // or seek then. Playhead moves are not subscribed to, as nothing painted here depends on them.
    model.subscribe({Topic::document, Topic::selection, Topic::jobs}, this, [this] {
        setEnabled(!this->model.isBusy());
        update();
    });
}

bool ManualReframeLane::isShown(const EditorViewModel& model,
                                const VerticalReframeEditing& vertical) {
    if (!vertical.isVerticalSelection())
        return false;
    const std::optional<VerticalReframe>& plan =
        model.selectionValue(FeatureTable::entry<VerticalReframe>());
    // A single draft point is enough, so the lane appears as soon as A or B is set, before the
    // plan has a range.
    return (plan && !plan->manualRanges.empty()) || vertical.manualDraftStart->has_value() ||
           vertical.manualDraftEnd->has_value();
}

// The lower bound on the duration prevents a division by zero. At 800 pixels and 40 seconds, time
// 10 lies at 200, and time 50 is clamped to the right edge at 800.
double ManualReframeLane::xOf(double time) const {
    return width() * std::clamp(time / std::max(model.duration(), 0.001), 0.0, 1.0);
}

void ManualReframeLane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor& accent = EditorTheme::manualAccent();
    const double w = width();
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(background, EditorTheme::withOpacity(accent, 0.03));

    const VerticalReframeEditing& vertical = reframe.vertical;
    const std::optional<QUuid> selected = vertical.selectedManualRangeID();
    const std::optional<VerticalReframe>& plan =
        model.selectionValue(FeatureTable::entry<VerticalReframe>());
    painter.setPen(accent);
    if (plan)
        for (const ManualReframeRange& range : plan->manualRanges) {
            const double sx = xOf(range.start);
            const double ex = xOf(range.end);
            QPainterPath bar;
            // At least one pixel wide, so that a very short range stays visible.
            bar.addRoundedRect(QRectF(sx, 1, std::max(ex - sx, 1.0), 23), 3, 3);
            painter.fillPath(bar,
                             EditorTheme::withOpacity(accent, selected == range.id ? 0.28 : 0.12));
            // The letters sit 5 pixels inside their ends but are kept 6 from the lane's edges: in
            // 800 pixels, an A whose range starts at 798 is centred at 794.
            drawLetter(painter, QStringLiteral("A"), 8, {std::min(sx + 5, w - 6), 12}, false);
            drawLetter(painter, QStringLiteral("B"), 8, {std::max(ex - 5, 6.0), 12}, false);
            for (const ManualReframeKey& key : range.keys) {
                QPainterPath mark;
                // Shape tells the kinds apart: a jump key has square corners, a smooth one
                // rounded.
                const double radius = key.jump ? 0 : 3;
                mark.addRoundedRect(QRectF(xOf(key.time) - 3, 8, 6, 8), radius, radius);
                painter.fillPath(mark, accent);
            }
        }
    // Drawn after the ranges, so that the draft lines lie on top of them.
    for (const auto& [point, letter] :
         {std::pair{vertical.manualDraftStart.get(), QStringLiteral("A")},
          std::pair{vertical.manualDraftEnd.get(), QStringLiteral("B")}}) {
        if (!point)
            continue;
        const double x = xOf(*point);
        painter.fillRect(QRectF(x, 0, 1, height()), accent);
        drawLetter(painter, letter, 9, {std::min(x + 6, w - 6), 4}, true);
    }
}

void ManualReframeLane::mousePressEvent(QMouseEvent* event) {
    // Accepting the left press brings the matching release to this widget; other buttons are
    // passed on to the parent.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void ManualReframeLane::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        click(event->position().x());
}

// Also copes with a release outside the lane after a drag, since the position is clamped to the
// strip first.
void ManualReframeLane::click(double x) {
    const double w = std::max(double(width()), 1.0);
    const double t = std::clamp(x / w, 0.0, 1.0) * model.duration();
    const std::optional<VerticalReframe>& plan =
        model.selectionValue(FeatureTable::entry<VerticalReframe>());
    const ManualReframeRange* hit = nullptr;
    if (plan)
        for (const ManualReframeRange& range : plan->manualRanges)
            if (range.contains(t)) {
                hit = &range;
                break;
            }
    if (!hit) {
        model.playback().scrubTimeline(t);
        return;
    }
    // A copy, because hit points into the model's plan and the selection command runs before the
    // keys are read.
    const ManualReframeRange range = *hit;
    reframe.vertical.selectManualRange(range.id);
    double target = t;
    const ManualReframeKey* nearest = nullptr;
    // On a tie the key listed first wins: between keys at 4 and 6, a click at 5 picks 4.
    for (const ManualReframeKey& key : range.keys)
        if (!nearest || std::abs(key.time - t) < std::abs(nearest->time - t))
            nearest = &key;
    // Measured in pixels, so the time span that snaps to a key shrinks as the lane gets wider.
    if (nearest && std::abs(xOf(nearest->time) - x) < snapDistance)
        target = nearest->time;
    model.playback().scrubTimeline(target);
    TimelineInputView::focusTimelineSelection(window());
}

} // namespace morvane
