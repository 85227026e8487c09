/*
 * Writes and reads one slice as JSON; the plan key is left out for a slice without a plan and may
 * be absent when reading.
 */
#include "reframe/TimedVerticalReframe.h"

#include "platform/JsonReader.h"

namespace morvane {

void to_json(Json& j, const TimedVerticalReframe& slice) {
    j = Json{{"start", slice.start}, {"end", slice.end}};
    if (slice.plan)
        j["plan"] = *slice.plan;
}

void from_json(const Json& j, TimedVerticalReframe& slice) {
    const ObjectReader r(j);
    slice.start = r.required<double>("start");
    slice.end = r.required<double>("end");
    slice.plan = r.optional<VerticalReframe>("plan");
}

} // namespace morvane
