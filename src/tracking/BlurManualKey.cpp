/*
 * Checks a manual key and converts it to and from JSON; the strict check is the general one with
 * boxes outside the canvas disallowed.
 */
#include "tracking/BlurManualKey.h"

#include "platform/JsonReader.h"
#include "tracking/BlurGeometryRules.h"
#include "tracking/TrackingReprojection.h"

namespace morvane {

bool BlurManualKey::isValid() const {
    return isValid(false);
}

bool BlurManualKey::isValid(bool allowingOutsideCanvas) const {
    if (!BlurGeometryRules::isWithinTimeLimit(time))
        return false;
    // A projected box may leave the frame, so it gets the wider rectangle test; the time limit
    // above holds in both cases.
    return allowingOutsideCanvas ? TrackingReprojection::validBox(box)
                                 : BlurGeometryRules::fitsCanvas(box);
}

void to_json(Json& j, const BlurManualKey& key) {
    j = Json{{"id", key.id}, {"time", key.time}, {"box", key.box}};
}

void from_json(const Json& j, BlurManualKey& key) {
    const ObjectReader r(j);
    key.id = r.required<QUuid>("id");
    key.time = r.required<double>("time");
    key.box = r.required<SubjectBox>("box");
}

} // namespace morvane
