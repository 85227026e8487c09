/*
 * Turns a stream of cursor positions into scrolls of the area's horizontal bar. update() decides
 * whether a position matters and stores it in pendingCursor; a zero-delay timer then runs
 * applyLatestCursor(), which takes the newest one and moves the bar.
 */
#include "timeline/views/TimelineViewportFollower.h"

#include "timeline/views/TimelineViewportFollow.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

namespace morvane {

namespace {

qint64 steadyNow() {
    return QDeadlineTimer::current(Qt::PreciseTimer).deadline();
}

} // namespace

TimelineViewportFollower::TimelineViewportFollower(QScrollArea& scrollArea)
    : QObject(&scrollArea), area(scrollArea) {
    // Only the user's scrolls trigger slider actions; setValue does not.
    connect(area.horizontalScrollBar(), &QScrollBar::actionTriggered, this,
            [this] { manualScrollUntil = steadyNow() + 450; });
}

// `scheduled` is left as it is: a pass already queued still runs, finds no pending cursor and
// returns.
void TimelineViewportFollower::reset() {
    previousStep.reset();
    followsPlayback = false;
    pendingCursor.reset();
    manualScrollUntil = 0;
}

void TimelineViewportFollower::update(double cursorX, bool playing, int step,
                                      const std::optional<QString>& newSource) {
    if (newSource != source) {
        reset();
        source = newSource;
    }
    // False on the first update after a reset, so a paused first call only records its step.
    const bool stepChanged = previousStep && *previousStep != step;
    if (!playing) {
        // If the step changes in the same update that ends playback, it counts as a frame step and
        // is still followed.
        const bool stopped = followsPlayback && !stepChanged;
        followsPlayback = false;
        previousStep = step;
        if (stopped)
            pendingCursor.reset();
        if (stopped || !stepChanged)
            return;
    } else {
        followsPlayback = true;
        previousStep = step;
    }
    pendingCursor = cursorX;
    if (scheduled)
        return;
    scheduled = true;
    QTimer::singleShot(0, this, [this] { applyLatestCursor(); });
}

void TimelineViewportFollower::applyLatestCursor() {
    scheduled = false;
    // Taken before the checks, so a position that arrives during the suspension is dropped and not
    // applied later.
    const std::optional<double> cursor = std::exchange(pendingCursor, std::nullopt);
    if (!cursor || !area.widget() || steadyNow() < manualScrollUntil)
        return;
    QScrollBar* bar = area.horizontalScrollBar();
    const double origin = bar->value();
    const double next = TimelineViewportFollow::origin(*cursor, origin, area.viewport()->width(),
                                                       area.widget()->width());
    // The bar holds whole numbers: from 100, a next of 100.3 passes this test but rounds back to
    // 100.
    if (std::abs(next - origin) >= 0.25)
        bar->setValue(int(std::round(next)));
}

} // namespace morvane
