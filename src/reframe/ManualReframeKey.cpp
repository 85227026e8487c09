/*
 * Stores a crop key as JSON and reads it back under the same field names, so a renamed field must
 * change in both functions.
 */
#include "reframe/ManualReframeKey.h"

#include "platform/JsonReader.h"

namespace morvane {

void to_json(Json& j, const ManualReframeKey& key) {
    j = Json{{"id", key.id},
             {"time", key.time},
             {"centerX", key.centerX},
             {"centerY", key.centerY},
             {"jump", key.jump}};
    // An absent centre leaves the field out altogether, which is why the reader takes it as
    // optional.
    if (key.incomingCenter)
        j["incomingCenter"] = *key.incomingCenter;
}

void from_json(const Json& j, ManualReframeKey& key) {
    const ObjectReader r(j);
    key.id = r.required<QUuid>("id");
    key.time = r.required<double>("time");
    key.centerX = r.required<double>("centerX");
    key.centerY = r.required<double>("centerY");
    key.jump = r.required<bool>("jump");
    key.incomingCenter = r.optional<ReframeSample::Center>("incomingCenter");
}

} // namespace morvane
