#include "document/FeatureTable.h"

namespace morvane {

void FeatureTable::writeInto(EditorProject& project, const ProjectFeatureState& features) {
    forEach([&](const auto& entry) { project.*entry.project = features.*entry.live; });
}

bool FeatureTable::soundsIn(const EffectRecords& records, double start, double end) {
    bool sounds = false;
    forEachInFragment([&](const auto& entry) {
        sounds = sounds || (entry.audible && actsIn(entry, records.*entry.fragment, start, end));
    });
    return sounds;
}

} // namespace morvane
