/*
 * Converts a timed word to a JSON object and back under the same three keys; neither direction
 * checks that end follows start.
 */
#include "subtitles/SubtitleWord.h"

#include "platform/JsonReader.h"

namespace morvane {

void to_json(Json& j, const SubtitleWord& value) {
    j = Json{{"start", value.start}, {"end", value.end}, {"text", value.text}};
}

void from_json(const Json& j, SubtitleWord& value) {
    const ObjectReader r(j);
    value.start = r.required<double>("start");
    value.end = r.required<double>("end");
    value.text = r.required<QString>("text");
}

} // namespace morvane
