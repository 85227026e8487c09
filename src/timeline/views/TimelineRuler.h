#pragma once

#include "timeline/views/TimelineRulerTick.h"

#include <QPixmap>
#include <QRegion>
#include <QString>
#include <QWidget>

#include <vector>

class QPainter;

namespace morvane {

// The time ruler over the visible window: a 1 × 5 mark per tick and the timecodes that fit
// without crowding (first always, then 10 points apart, the last right-aligned). Redrawn only
// when its ticks, their millisecond flag or its width change: the labels are laid out once for
// them and the drawing is kept as a picture, from which a repaint of a part (the cursor or the
// "+" passing over it) copies what meets that part, and one that meets no mark or label paints
// nothing.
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
    void draw(QPainter& painter);
    void findInk(double ratio);

    std::vector<TimelineRulerTick> shown;
    bool milliseconds = false;
    // Laid out and drawn at the first paint after a change.
    QPixmap drawn;
    // The columns of the drawing that hold any ink: a repaint elsewhere draws nothing.
    QRegion inked;
};

} // namespace morvane
