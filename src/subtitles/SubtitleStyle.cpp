/*
 * Checks a subtitle style against its allowed ranges and colour names, and carries it to and from
 * JSON. Reading does not call isValid, so a style that was read without error can still be out of
 * range until the caller asks. Both directions spell out the same keys, which have to stay equal
 * for a saved style to read back.
 */
#include "subtitles/SubtitleStyle.h"

#include "platform/JsonReader.h"

namespace morvane {

namespace {

// Written as a negated range test so that NaN fails it.
bool within(double value, double low, double high) {
    return value >= low && value <= high;
}

} // namespace

bool SubtitleStyle::isValid() const {
    // The lower bound 0.000001 keeps size and widthFraction above zero, while wordMinimumDuration
    // may be exactly 0. Colour names match by exact spelling, so "White" fails.
    return within(size, 0.000001, 10) && within(position, 15, 92) &&
           (color == u"white" || color == u"yellow" || color == u"mint") &&
           within(wordMinimumDuration, 0, 0.5) && within(widthFraction, 0.000001, 1);
}

void to_json(Json& j, const SubtitleStyle& value) {
    j = Json{{"size", value.size},
             {"position", value.position},
             {"color", value.color},
             {"outline", value.outline},
             {"highlightWords", value.highlightWords},
             {"background", value.background},
             {"displayMode", value.displayMode},
             {"wordMinimumDuration", value.wordMinimumDuration},
             {"wordSpring", value.wordSpring},
             {"wordExitSpring", value.wordExitSpring},
             {"widthFraction", value.widthFraction}};
}

void from_json(const Json& j, SubtitleStyle& value) {
    const ObjectReader r(j);
    // Missing keys fall back to this object, which leaves the member initialisers in the header as
    // the one place for default values.
    const SubtitleStyle defaults;
    value.size = r.optional<double>("size", defaults.size);
    value.position = r.optional<double>("position", defaults.position);
    value.color = r.optional<QString>("color", defaults.color);
    value.outline = r.optional<bool>("outline", defaults.outline);
    value.highlightWords = r.optional<bool>("highlightWords", defaults.highlightWords);
    value.background = r.optional<bool>("background", defaults.background);
    value.displayMode = r.optional<SubtitleDisplayMode>("displayMode", defaults.displayMode);
    value.wordMinimumDuration =
        r.optional<double>("wordMinimumDuration", defaults.wordMinimumDuration);
    value.wordSpring = r.optional<bool>("wordSpring", defaults.wordSpring);
    value.wordExitSpring = r.optional<bool>("wordExitSpring", defaults.wordExitSpring);
    value.widthFraction = r.optional<double>("widthFraction", defaults.widthFraction);
}

} // namespace morvane
