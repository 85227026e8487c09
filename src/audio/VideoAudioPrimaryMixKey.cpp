/*
 * Converts the key of a materialised soundtrack to JSON and back, so that two keys with equal
 * fields give equal objects.
 */
#include "audio/VideoAudioPrimaryMixKey.h"

#include "platform/JsonReader.h"

namespace morvane::VideoAudioPrimaryMixService {

void to_json(Json& j, const Key& key) {
    j = Json{{"version", key.version},
             {"duration", key.duration},
             {"route", key.route},
             {"cameras", key.cameras}};
    // Must follow the assignment above, which replaces the whole object and would drop fields
    // added earlier.
    putOptional(j, "reference", key.reference);
    putOptional(j, "stream", key.stream);
}

void from_json(const Json& j, Key& key) {
    const ObjectReader r(j);
    key.version = r.required<std::int64_t>("version");
    // A missing value stays empty, matching what the writer leaves out.
    key.reference = r.optional<QString>("reference");
    key.stream = r.optional<std::int64_t>("stream");
    key.duration = r.required<double>("duration");
    key.route = r.required<Route>("route");
    key.cameras = r.required<std::vector<QString>>("cameras");
}

} // namespace morvane::VideoAudioPrimaryMixService
