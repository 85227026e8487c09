#pragma once

#include "timeline/TimelineIntervalLayout.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <vector>

class QWidget;

namespace morvane {

class EditorViewModel;
class TimelineLaneView;

// One effect lane as a feature registers it with the timeline panel: where it stands among the
// lanes, its items as intervals, how they are packed into rows, the gesture during which its
// rows stay put, the height the panel reserves for its rows and the view that draws them.
struct TimelineLane {
    using Rows = std::vector<std::vector<QUuid>>;

    QString kind;
    // Lanes stand top to bottom by this order: speed, blur, auto zoom, text, media, dynamic,
    // audio.
    int order = 0;
    std::function<std::vector<TimelineIntervalLayout::Interval>(const EditorViewModel&)> items;
    TimelineIntervalLayout::Options packing = TimelineIntervalLayout::exactRows;
    // The name of the lane's gesture in the editor's activity registry.
    QString gesture;
    // The points the lane needs for these rows; 0 hides it.
    std::function<double(const EditorViewModel&, const Rows& rows)> height;
    // Makes the lane's view inside the scroll content.
    std::function<TimelineLaneView*(QWidget* parent)> makeView;
};

} // namespace morvane
