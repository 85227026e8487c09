/*
 * Answers whether a time falls in a manual range, checks the range and its keys, and moves it to
 * and from JSON. Reading JSON fills the fields without judging them, so isValid has to be asked
 * before the key order or the limits can be relied on.
 */
#include "reframe/ManualReframeRange.h"

#include "platform/JsonReader.h"

#include <QSet>

#include <cmath>

namespace morvane {

namespace {

bool isUnitCoordinate(double value) {
    return std::isfinite(value) && value >= 0 && value <= 1;
}

} // namespace

bool ManualReframeRange::contains(double t) const {
    return start <= t && t < end;
}

bool ManualReframeRange::isValid() const {
    // An infinite end would pass start < end, hence the separate finiteness tests.
    if (!std::isfinite(start) || !std::isfinite(end) || !(start < end))
        return false;
    if (keys.empty() || keys.size() > maximumKeyCount)
        return false;
    QSet<QUuid> ids;
    const ManualReframeKey* previous = nullptr;
    for (const ManualReframeKey& key : keys) {
        if (ids.contains(key.id))
            return false;
        ids.insert(key.id);
        // A key may sit exactly on end, although contains excludes that instant.
        if (!std::isfinite(key.time) || key.time < start || key.time > end)
            return false;
        if (!isUnitCoordinate(key.centerX) || !isUnitCoordinate(key.centerY))
            return false;
        if (key.incomingCenter && !key.incomingCenter->isValid())
            return false;
        // Strict order: keys at 1.0, 2.0, 2.0 are refused.
        if (previous && !(previous->time < key.time))
            return false;
        previous = &key;
    }
    return true;
}

void to_json(Json& j, const ManualReframeRange& range) {
    j = Json{{"id", range.id}, {"start", range.start}, {"end", range.end}, {"keys", range.keys}};
}

void from_json(const Json& j, ManualReframeRange& range) {
    const ObjectReader r(j);
    range.id = r.required<QUuid>("id");
    range.start = r.required<double>("start");
    range.end = r.required<double>("end");
    range.keys = r.required<CowVector<ManualReframeKey>>("keys");
}

} // namespace morvane
