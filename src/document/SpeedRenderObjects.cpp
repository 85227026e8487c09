/*
 * Gathers the timed objects of one set of effect records from the list features in the feature
 * table and puts them in order of rank.
 */
#include "document/SpeedRenderObjects.h"

#include "document/FeatureTable.h"

#include <algorithm>

namespace morvane {

namespace {

using TimedObject = VideoSpeedRenderContext::TimedObject;

template <class Value>
void collect(const FeatureEntry<Value>& entry, const EffectRecords& records,
             std::vector<TimedObject>& objects) {
    // Chosen at compile time, so the loop over records is built for list features only.
    if constexpr (FeatureValue<Value>::isList) {
        if (entry.timedObject)
            for (const auto& record : entry.fragment(records))
                objects.push_back(entry.timedObject(record));
    }
}

} // namespace

std::vector<TimedObject> SpeedRenderObjects::of(const EffectRecords& records) {
    std::vector<TimedObject> objects;
    FeatureTable::forEachInFragment([&](const auto& entry) { collect(entry, records, objects); });
    // A stable sort keeps objects of equal rank in the order they were collected.
    std::stable_sort(objects.begin(), objects.end(),
                     [](const TimedObject& a, const TimedObject& b) { return a.rank < b.rank; });
    return objects;
}

} // namespace morvane
