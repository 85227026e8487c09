/*
 * Gives each export stage the fixed label that names its output in the filter graph.
 */
#include "render/FragmentEffectStage.h"

namespace morvane {

QString outputLabel(FragmentEffectStage stage) {
    // With no default case, compilers that check enum switches can warn when a new stage lacks a
    // label.
    switch (stage) {
    case FragmentEffectStage::layout:
        return QStringLiteral("base");
    case FragmentEffectStage::blur:
        return QStringLiteral("blurred");
    case FragmentEffectStage::media:
        return QStringLiteral("mediaed");
    case FragmentEffectStage::zoom:
        return QStringLiteral("zoomed");
    case FragmentEffectStage::text:
        return QStringLiteral("texted");
    case FragmentEffectStage::dynamic:
        return QStringLiteral("dynamiced");
    case FragmentEffectStage::captions:
        return QStringLiteral("captioned");
    }
    // Reached only by a value outside the enumerators, which yields a null string.
    return {};
}

} // namespace morvane
