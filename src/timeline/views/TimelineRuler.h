#pragma once

#include "timeline/views/TimelineRulerTick.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace morvane {

// The time ruler over the visible window: a 1 × 5 mark per tick and the timecodes that fit
// without crowding (first always, then 10 points apart, the last right-aligned). Redrawn only
// when its ticks, their millisecond flag or its width change; the labels are laid out once for
// them, and a repaint of a part (the "+" passing over it) draws only what meets that part.
class TimelineRuler : public QWidget {
    Q_OBJECT
public:
    explicit TimelineRuler(QWidget* parent = nullptr);

    void setTicks(std::vector<TimelineRulerTick> ticks, bool includeMilliseconds);
    const std::vector<TimelineRulerTick>& ticks() const { return shown; }
    bool includesMilliseconds() const { return milliseconds; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Label {
        QString text;
        double x = 0;
        double width = 0;
    };

    std::vector<TimelineRulerTick> shown;
    bool milliseconds = false;
    // Laid out at the first paint after a change.
    std::optional<std::vector<Label>> labels;
};

} // namespace morvane
