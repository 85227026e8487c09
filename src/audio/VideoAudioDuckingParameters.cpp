/*
 * Copies the seven plain settings out of a full ducking and back into one, and reads and writes
 * them as JSON. A round trip through from() and ducking() keeps these settings and loses only the
 * timeline.
 */
#include "audio/VideoAudioDuckingParameters.h"

#include "audio/VideoAudioDucking.h"
#include "platform/JsonReader.h"

namespace morvane {

VideoAudioDuckingParameters VideoAudioDuckingParameters::from(const VideoAudioDucking& ducking) {
    // The values are matched to the fields by position, so this order must follow the order of
    // declaration in the struct.
    return {ducking.enabled, ducking.source,  ducking.attenuationDB, ducking.thresholdDB,
            ducking.attack,  ducking.release, ducking.interval};
}

VideoAudioDucking VideoAudioDuckingParameters::ducking() const {
    // Starts from a default ducking and leaves its timeline untouched, so only the seven settings
    // carry over.
    VideoAudioDucking result;
    result.enabled = enabled;
    result.source = source;
    result.attenuationDB = attenuationDB;
    result.thresholdDB = thresholdDB;
    result.attack = attack;
    result.release = release;
    result.interval = interval;
    return result;
}

void to_json(Json& j, const VideoAudioDuckingParameters& parameters) {
    j = Json{{"enabled", parameters.enabled},
             {"attenuationDB", parameters.attenuationDB},
             {"thresholdDB", parameters.thresholdDB},
             {"attack", parameters.attack},
             {"release", parameters.release}};
    // An absent source or interval leaves its key out instead of writing null.
    if (parameters.source)
        j["source"] = *parameters.source;
    if (parameters.interval)
        j["interval"] = *parameters.interval;
}

void from_json(const Json& j, VideoAudioDuckingParameters& parameters) {
    // Members are assigned one by one as they are read, so an error part way leaves the earlier
    // ones already overwritten.
    const ObjectReader r(j);
    parameters.enabled = r.required<bool>("enabled");
    parameters.source = r.optional<VideoAudioDuckingSource>("source");
    parameters.attenuationDB = r.required<double>("attenuationDB");
    parameters.thresholdDB = r.required<double>("thresholdDB");
    parameters.attack = r.required<double>("attack");
    parameters.release = r.required<double>("release");
    parameters.interval = r.optional<VideoAudioDuckingInterval>("interval");
}

} // namespace morvane
