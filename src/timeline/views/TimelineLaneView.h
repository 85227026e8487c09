#pragma once

#include "timeline/TimelineVisibleRange.h"
#include "timeline/views/TimelineLane.h"

#include <QWidget>

namespace morvane {

// The view of one effect lane: the panel sizes it (the content's width, the lane's height),
// hands it the rows to draw after every refresh and the clipped visible window after every
// scroll and zoom.
class TimelineLaneView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual void setRows(const TimelineLane::Rows& rows) = 0;
    virtual void setViewport(const TimelineVisibleRange& viewport) { Q_UNUSED(viewport); }
};

} // namespace morvane
