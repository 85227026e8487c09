/*
 * Validates one stretch of a ducking timeline and converts it to and from JSON, leaving the nested
 * settings to their own conversions.
 */
#include "audio/VideoAudioDuckingSpan.h"

#include "audio/VideoAudioDucking.h"
#include "platform/JsonReader.h"

namespace morvane {

bool VideoAudioDuckingSpan::isValid() const {
    // Borrows the interval's rules for the bounds and the full ducking's rules for the settings,
    // so neither is repeated here.
    return VideoAudioDuckingInterval{start, end}.isValid() && configuration.ducking().isValid();
}

void to_json(Json& j, const VideoAudioDuckingSpan& span) {
    j = Json{{"start", span.start}, {"end", span.end}, {"configuration", span.configuration}};
}

void from_json(const Json& j, VideoAudioDuckingSpan& span) {
    const ObjectReader r(j);
    span.start = r.required<double>("start");
    span.end = r.required<double>("end");
    span.configuration = r.required<VideoAudioDuckingParameters>("configuration");
}

} // namespace morvane
