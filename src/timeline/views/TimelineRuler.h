#pragma once

#include "timeline/views/TimelineRulerTick.h"

#include <QWidget>

#include <vector>

namespace morvane {

// The time ruler over the visible window: a 1 × 5 mark per tick and the timecodes that fit
// without crowding (first always, then 10 points apart, the last right-aligned). Redrawn only
// when its ticks, their millisecond flag or its width change.
class TimelineRuler : public QWidget {
    Q_OBJECT
public:
    explicit TimelineRuler(QWidget* parent = nullptr);

    void setTicks(std::vector<TimelineRulerTick> ticks, bool includeMilliseconds);
    const std::vector<TimelineRulerTick>& ticks() const { return shown; }
    bool includesMilliseconds() const { return milliseconds; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<TimelineRulerTick> shown;
    bool milliseconds = false;
};

} // namespace morvane
