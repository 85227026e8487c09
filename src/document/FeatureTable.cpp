#include "document/FeatureTable.h"

namespace morvane {

void FeatureTable::writeInto(EditorProject& project, const ProjectFeatureState& features) {
    forEach([&](const auto& entry) { project.*entry.project = features.*entry.live; });
}

bool FeatureTable::anyActsOnExport(const ClipSegment& segment) {
    bool acts = false;
    forEachInFragment([&](const auto& entry) {
        acts = acts || actsOnExport(entry, segment, segment.start, segment.end);
    });
    return acts;
}

bool FeatureTable::soundsIn(const EffectRecords& records, double start, double end) {
    bool sounds = false;
    forEachInFragment([&](const auto& entry) {
        sounds = sounds || (entry.audible && actsIn(entry, records.*entry.fragment, start, end));
    });
    return sounds;
}

namespace {

template <class T, class Drawn>
CowVector<T> drawnRecords(const CowVector<T>& list, Drawn drawn, double start, double end) {
    std::vector<T> kept;
    for (const T& record : list)
        if (auto part = drawn(record, start, end))
            kept.push_back(std::move(*part));
    return CowVector<T>(std::move(kept));
}

template <class T, class Drawn>
std::optional<T> drawnRecords(const std::optional<T>& value, Drawn drawn, double start,
                              double end) {
    return value ? drawn(*value, start, end) : std::nullopt;
}

template <class T> bool holdsRecords(const CowVector<T>& list) {
    return !list.empty();
}

template <class T> bool holdsRecords(const std::optional<T>& value) {
    return value.has_value();
}

} // namespace

EffectRecords FeatureTable::drawnIn(const EffectRecords& records, double start, double end) {
    EffectRecords drawn;
    forEachInFragment([&](const auto& entry) {
        if (entry.drawn)
            drawn.*entry.fragment = drawnRecords(records.*entry.fragment, entry.drawn, start, end);
    });
    return drawn;
}

bool FeatureTable::carries(const EffectRecords& drawn, EffectStage stage) {
    bool carried = false;
    forEachInFragment([&](const auto& entry) {
        carried = carried || (entry.stage == stage && holdsRecords(drawn.*entry.fragment));
    });
    return carried;
}

std::optional<FragmentExportError::Case> FeatureTable::refusalOf(EffectStage stage) {
    std::optional<FragmentExportError::Case> refusal;
    forEach([&](const auto& entry) {
        if (!refusal && entry.stage == stage)
            refusal = entry.refusal;
    });
    return refusal;
}

} // namespace morvane
