#pragma once

#include "reframe/SmartLayout.h"
#include "reframe/StackedLayout.h"
#include "reframe/VerticalReframe.h"

#include <optional>
#include <utility>
#include <vector>

namespace morvane::test {

// A 1080-wide tracking plan over [0, 10] of a 1920 × 1080 source whose 594 × 1056 window
// stands still with its top left corner at (x, y) source pixels.
inline VerticalReframe trackingPlan(double x, double y) {
    VerticalReframe plan;
    plan.start = 0;
    plan.end = 10;
    plan.sourceWidth = 1920;
    plan.sourceHeight = 1080;
    plan.subject = {0.4, 0.4, 0.2, 0.2};
    plan.outputWidth = 1080;
    const double cx = (x + 297) / 1920;
    const double cy = (y + 528) / 1080;
    plan.samples =
        CowVector<ReframeSample>{{0, cx, cy, true, std::nullopt}, {10, cx, cy, true, std::nullopt}};
    return plan;
}

// A resting smart panel showing `source` in `destination`.
inline SmartPanel panel(SubjectBox source, SubjectBox destination) {
    SmartPanel p;
    p.source = source;
    p.destination = destination;
    return p;
}

// A 1080-wide smart layout plan over [0, 10] of a 1920 × 1080 source.
inline VerticalReframe smartPlan(std::vector<SmartPanel> panels) {
    StackedLayout layout;
    layout.smart = SmartLayout::make(std::move(panels));
    return VerticalReframe::stacked(0, 10, 1920, 1080, 1080, layout);
}

} // namespace morvane::test
