#pragma once

#include "core/VideoRGBA.h"

#include <QString>

#include <optional>
#include <vector>

// Conversions of stored colours to and from hue–saturation–brightness and hexadecimal text, and
// the fixed palette of the colour picker. Pure functions; the palette is built once.
namespace morvane::EditorColorValue {

struct HSV {
    double hue = 0; // 0 ≤ hue < 1, a fraction of the colour circle
    double saturation = 0;
    double brightness = 0;

    bool operator==(const HSV&) const = default;
};

// Alpha is ignored.
HSV hsv(const VideoRGBA& color);

// The hue wraps into [0, 1); saturation and brightness are clamped to 0…1; alpha passes through.
// A hue that is not finite counts as 0.
VideoRGBA rgb(double hue, double saturation, double brightness, double alpha);

// "#RRGGBB", or "#RRGGBBAA" when alpha is below 0.999. Components are clamped to 0…1 (a
// component that is not a number counts as 0).
QString hex(const VideoRGBA& color);

// Six or eight hexadecimal digits, optionally after one "#", with white space around them.
// Only hexadecimal digits are accepted: a sign ("+12345") is not a colour. Six digits take
// `alpha`; eight carry their own.
std::optional<VideoRGBA> parse(const QString& text, double alpha);

// The sixteen swatches of the picker, all opaque.
const std::vector<VideoRGBA>& palette();

} // namespace morvane::EditorColorValue
