/*
 * Derives a plan's layout mode from which records it holds, so no separate mode value has to be
 * kept in step, and supplies the title of each mode.
 */
#include "reframe/VerticalLayoutMode.h"

#include "reframe/VerticalReframe.h"

namespace morvane {

QString verticalLayoutModeTitle(VerticalLayoutMode mode) {
    switch (mode) {
    case VerticalLayoutMode::tracking:
        return QStringLiteral("Объект");
    case VerticalLayoutMode::stacked:
        return QStringLiteral("Две половины");
    case VerticalLayoutMode::smart:
        return QStringLiteral("Блоки");
    }
    // Reached only by a value outside the enumerators; the result is a null string.
    return {};
}

VerticalLayoutMode verticalLayoutMode(const std::optional<VerticalReframe>& plan) {
    if (!plan || !plan->stackedLayout)
        return VerticalLayoutMode::tracking;
    return plan->stackedLayout->smart ? VerticalLayoutMode::smart : VerticalLayoutMode::stacked;
}

} // namespace morvane
