/*
 * Compares two layer lists position by position and stops at the first difference.
 */
#include "render/EffectLayer.h"

namespace morvane {

bool sameSettings(const EffectLayers& a, const EffectLayers& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i])
            continue;
        // Stages are compared before settings, so sameSettings is handed a layer of its own stage.
        if (!a[i] || !b[i] || a[i]->stage() != b[i]->stage() || !a[i]->sameSettings(*b[i]))
            return false;
    }
    return true;
}

} // namespace morvane
