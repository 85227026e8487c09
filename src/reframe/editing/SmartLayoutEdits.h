#pragma once

#include "reframe/SmartLayout.h"

#include <QString>

#include <optional>

namespace morvane::SmartLayoutEdits {

// The layout in force at a time as a layout without scenes: the panels and band settings of
// the scene at that time (its own, possibly unset), else the layout-wide ones.
SmartLayout smartLayout(const SmartLayout& layout, double at);

// Writes a layout without scenes back into the scene of `current` at a time (and into the
// layout-wide values too when that scene is the first). A layout with scenes, or a current
// layout without them, replaces the current one whole; no scene at the time keeps `current`.
SmartLayout replacingSmartPanels(const SmartLayout& changed,
                                 const std::optional<SmartLayout>& current, double at);

// The first smart layout of a plan: "Герой 1" (left half of the source) over "Герой 2" (right
// half), each filling its band.
SmartLayout initialSmartLayout();

// The fixed webcam preset: "Вебкамера" (a corner of the source) in a top band of 0.35 over
// "Основной контент" (the whole frame).
SmartLayout webcamPreset();

// A layout whose one panel "Основной контент" shows the whole frame over the whole canvas.
SmartLayout mainContentLayout();

// A panel as the smart layout commands create it: the whole frame letterboxed into its block,
// no zoom, no tracking, no keys.
SmartPanel newPanel(QString title, SubjectBox source = {0, 0, 1, 1},
                    SubjectBox destination = {0, 0, 1, 1});

} // namespace morvane::SmartLayoutEdits
