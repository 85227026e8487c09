#pragma once

#include "timeline/views/TimelineLane.h"

#include <QWidget>

namespace morvane {

// The view of one effect lane: the panel sizes it (the content's width, the lane's height) and
// hands it the rows to draw after every refresh.
class TimelineLaneView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual void setRows(const TimelineLane::Rows& rows) = 0;
};

} // namespace morvane
