/*
 * Checks a text style, converts it to and from JSON and hashes it. Reading fills missing keys from
 * a default-built style and accepts numbers out of range, so validity is a separate question for
 * isValid(). Writing stores both paddings plus the older single one, and reading lets the specific
 * keys win over it. The hash takes in the same fields that the defaulted equality compares, so a
 * field added to the struct belongs in all four functions.
 */
#include "core/VideoTextStyle.h"

#include "platform/GraphemeCount.h"
#include "platform/JsonReader.h"

#include <QHash>

#include <cmath>

namespace morvane {

namespace {

// Both ends are included; NaN and the infinities fail whatever the bounds.
bool inRange(double value, double low, double high) {
    return std::isfinite(value) && value >= low && value <= high;
}

// The shifted seed makes the order of calls count, so two values that trade places normally give
// another hash.
void combine(std::size_t& seed, std::size_t hash) {
    seed ^= hash + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

} // namespace

bool VideoTextStyle::isValid() const {
    // An absent name passes, while a present one needs at least one character and at most 256 as
    // graphemeCount() counts them.
    if (fontName && (fontName->isEmpty() || graphemeCount(*fontName) > 256))
        return false;
    // The plate's fields are checked even while backgroundEnabled is false. The tiny lower bound
    // keeps out a font size of zero; 400 itself passes.
    return inRange(fontSize, 0.000001, 400) && textColor.isValid() &&
           inRange(backgroundOpacity, 0, 1) && backgroundColor.isValid() &&
           inRange(paddingHorizontal, 0, 200) && inRange(paddingVertical, 0, 200) &&
           inRange(cornerRadius, 0, 300) && inRange(backgroundBlurRadius, 0, 64) &&
           inRange(blockOpacity, 0, 1);
}

void to_json(Json& j, const VideoTextStyle& style) {
    j = Json::object();
    if (style.fontName)
        j["fontName"] = *style.fontName;
    j["fontSize"] = style.fontSize;
    j["bold"] = style.bold;
    j["italic"] = style.italic;
    j["underline"] = style.underline;
    j["strikethrough"] = style.strikethrough;
    j["textColor"] = style.textColor;
    j["backgroundEnabled"] = style.backgroundEnabled;
    j["backgroundOpacity"] = style.backgroundOpacity;
    j["backgroundColor"] = style.backgroundColor;
    // Paddings 20 and 8 are written as padding 20, paddingHorizontal 20 and paddingVertical 8, and
    // from_json() restores 20 and 8 from them.
    j["padding"] = style.paddingHorizontal;
    j["paddingHorizontal"] = style.paddingHorizontal;
    j["paddingVertical"] = style.paddingVertical;
    j["cornerRadius"] = style.cornerRadius;
    j["backgroundMode"] = style.backgroundMode;
    j["backgroundBlurRadius"] = style.backgroundBlurRadius;
    j["blockOpacity"] = style.blockOpacity;
}

void from_json(const Json& j, VideoTextStyle& style) {
    const ObjectReader r(j);
    // Fallbacks come from the struct's initialisers, so changing one there also changes how
    // documents without that key read.
    const VideoTextStyle defaults;
    // With no fallback, a missing key clears any name the style held before.
    style.fontName = r.optional<QString>("fontName");
    style.fontSize = r.optional("fontSize", defaults.fontSize);
    style.bold = r.optional("bold", defaults.bold);
    style.italic = r.optional("italic", defaults.italic);
    style.underline = r.optional("underline", defaults.underline);
    style.strikethrough = r.optional("strikethrough", defaults.strikethrough);
    style.textColor = r.optional("textColor", defaults.textColor);
    style.backgroundEnabled = r.optional("backgroundEnabled", defaults.backgroundEnabled);
    style.backgroundOpacity = r.optional("backgroundOpacity", defaults.backgroundOpacity);
    style.backgroundColor = r.optional("backgroundColor", defaults.backgroundColor);
    // Fallback for both paddings below, so it must be read first: padding 20 with paddingVertical
    // 8 gives 20 and 8. The 12 repeats the struct's own default.
    const double padding = r.optional("padding", 12.0);
    style.cornerRadius = r.optional("cornerRadius", defaults.cornerRadius);
    style.paddingHorizontal = r.optional("paddingHorizontal", padding);
    style.paddingVertical = r.optional("paddingVertical", padding);
    style.backgroundMode = r.optional("backgroundMode", defaults.backgroundMode);
    style.backgroundBlurRadius = r.optional("backgroundBlurRadius", defaults.backgroundBlurRadius);
    style.blockOpacity = r.optional("blockOpacity", defaults.blockOpacity);
}

} // namespace morvane

std::size_t std::hash<morvane::VideoTextStyle>::operator()(
    const morvane::VideoTextStyle& style) const noexcept {
    using morvane::combine;
    std::size_t seed = style.fontName ? qHash(*style.fontName) : 0x51ed27;
    const std::hash<double> number;
    // std::hash gives 0.0 and −0.0 the same value, which equality needs because the two compare
    // equal.
    for (const double value :
         {style.fontSize, style.backgroundOpacity, style.paddingHorizontal, style.paddingVertical,
          style.cornerRadius, style.backgroundBlurRadius, style.blockOpacity})
        combine(seed, number(value));
    for (const bool flag :
         {style.bold, style.italic, style.underline, style.strikethrough, style.backgroundEnabled})
        combine(seed, flag ? 1 : 2);
    combine(seed, std::hash<morvane::VideoRGBA>{}(style.textColor));
    combine(seed, std::hash<morvane::VideoRGBA>{}(style.backgroundColor));
    combine(seed, static_cast<std::size_t>(style.backgroundMode));
    return seed;
}
