/*
 * Reads and writes a repair span as JSON with both ends required; their order and limits are not
 * checked here.
 */
#include "text/TextTrackingRepairRange.h"

#include "platform/JsonReader.h"

namespace morvane {

void to_json(Json& j, const TextTrackingRepairRange& range) {
    j = Json{{"start", range.start}, {"end", range.end}};
}

void from_json(const Json& j, TextTrackingRepairRange& range) {
    const ObjectReader r(j);
    range.start = r.required<double>("start");
    range.end = r.required<double>("end");
}

} // namespace morvane
