/*
 * These helpers compute smart layouts as plain values: arguments come in by value or const
 * reference, a new layout or panel goes out, and no state is kept. A caller flattens the layout in
 * force with smartLayout(), edits that copy and folds it back with replacingSmartPanels() at the
 * same time, as the crop editor does when it applies a crop. The other functions build starting
 * layouts out of newPanel().
 */
#include "reframe/editing/SmartLayoutEdits.h"

#include <QUuid>

#include <algorithm>
#include <utility>

namespace morvane::SmartLayoutEdits {

SmartLayout smartLayout(const SmartLayout& layout, double at) {
    SmartLayout result;
    if (const SmartScene* scene = layout.sceneAt(at)) {
        result.panels = scene->panels;
        result.primaryOnTop = scene->primaryOnTop;
        result.topFraction = scene->topFraction;
    } else {
        result.panels = layout.panels;
        result.primaryOnTop = layout.primaryOnTop;
        result.topFraction = layout.topFraction;
    }
    return result;
}

SmartLayout replacingSmartPanels(const SmartLayout& changed,
                                 const std::optional<SmartLayout>& current, double at) {
    if (changed.scenes || !current || !current->scenes)
        return changed;
    const SmartScene* scene = current->sceneAt(at);
    if (!scene)
        return *current;
    // sceneAt() points into the const `current`, so the edit goes into a copy of the scenes, where
    // the id finds the same scene again.
    std::vector<SmartScene> scenes = *current->scenes;
    const auto found = std::find_if(scenes.begin(), scenes.end(),
                                    [&](const SmartScene& each) { return each.id == scene->id; });
    if (found == scenes.end())
        return *current;
    found->panels = changed.panels;
    found->primaryOnTop = changed.primaryOnTop;
    found->topFraction = changed.topFraction;
    SmartLayout result = *current;
    // The layout-wide values mirror the first scene. With scenes A and B, an edit at a time in A
    // changes both places, an edit in B only B.
    if (found == scenes.begin()) {
        result.panels = changed.panels;
        result.primaryOnTop = changed.primaryOnTop;
        result.topFraction = changed.topFraction;
    }
    // Moved last, because the comparison with scenes.begin() needs the vector still in place.
    result.scenes = std::move(scenes);
    return result;
}

SmartPanel newPanel(QString title, SubjectBox source, SubjectBox destination) {
    SmartPanel panel;
    panel.id = QUuid::createUuid();
    panel.title = std::move(title);
    panel.source = source;
    panel.destination = destination;
    panel.fit = SmartFitMode::fit;
    return panel;
}

SmartLayout initialSmartLayout() {
    SmartPanel first = newPanel(QStringLiteral("Герой 1"), {0, 0, 0.5, 1});
    SmartPanel second = newPanel(QStringLiteral("Герой 2"), {0.5, 0, 0.5, 1});
    first.fit = SmartFitMode::fill;
    second.fit = SmartFitMode::fill;
    return SmartLayout::arranged({std::move(first), std::move(second)}, std::nullopt, std::nullopt);
}

SmartLayout webcamPreset() {
    SmartLayout layout;
    // The two blocks tile the canvas: the second starts at 0.35, where the first ends, and 0.35 +
    // 0.65 = 1. Changing one height means changing the other block too.
    layout.panels = {
        newPanel(QStringLiteral("Вебкамера"), {0, 0, 0.3, 0.35}, {0, 0, 1, 0.35}),
        newPanel(QStringLiteral("Основной контент"), {0, 0, 1, 1}, {0, 0.35, 1, 0.65})};
    return layout;
}

SmartLayout mainContentLayout() {
    SmartLayout layout;
    layout.panels = {newPanel(QStringLiteral("Основной контент"))};
    return layout;
}

} // namespace morvane::SmartLayoutEdits
