#include "timeline/views/TimelineLaneBars.h"

namespace morvane {

void showLaneBar(EffectTimelineInterval& bar, QWidget& row,
                 const EffectTimelineInterval::Parameters& parameters) {
    if (bar.parentWidget() != &row) {
        bar.setParent(&row);
        bar.move(0, 0);
    }
    bar.setParameters(parameters);
    bar.maskToStrip();
    bar.raise();
    bar.show();
}

} // namespace morvane
