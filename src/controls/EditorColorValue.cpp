/*
 * Maps colours between three forms: RGB components, hue with saturation and brightness, and
 * hexadecimal text. Components stay doubles throughout and drop to eight bits only when text is
 * written, so a round trip through hex can shift a value slightly while one through HSV does not
 * lose steps. Malformed text is reported as an empty optional; numeric input out of range is
 * pulled into range where it is used.
 */
#include "controls/EditorColorValue.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace morvane::EditorColorValue {

namespace {

// The NaN test comes first because clamp would let NaN through and converting NaN to int is
// undefined. Halves round away from zero: 0.5 gives 127.5, hence 128, written as 80.
int byte(double component) {
    if (std::isnan(component)) {
        return 0;
    }
    return int(std::round(std::clamp(component, 0.0, 1.0) * 255));
}

int hexDigit(QChar c) {
    if (c >= u'0' && c <= u'9') {
        return c.unicode() - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c.unicode() - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c.unicode() - u'A' + 10;
    }
    return -1;
}

} // namespace

// The largest component picks the sector of the colour circle and the other two give the offset in
// it. For red 1, green 0, blue 0.5 the offset is −0.5, a sixth of it is −0.083, and adding 1 gives
// 0.917. Greys have no hue and keep 0.
HSV hsv(const VideoRGBA& color) {
    const double r = color.red, g = color.green, b = color.blue;
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double delta = max - min;
    double hue = 0;
    if (delta != 0) {
        if (r == max) {
            hue = std::fmod((g - b) / delta, 6.0) / 6;
        } else if (g == max) {
            hue = ((b - r) / delta + 2) / 6;
        } else {
            hue = ((r - g) / delta + 4) / 6;
        }
        if (hue < 0) {
            hue += 1;
        }
    }
    // Black has max 0, so its saturation is set to 0 instead of dividing 0 by 0.
    return {hue, max == 0 ? 0 : delta / max, max};
}

VideoRGBA rgb(double hue, double saturation, double brightness, double alpha) {
    if (!std::isfinite(hue)) {
        hue = 0;
    }
    // The inner fmod keeps the sign of a negative hue, so 1 is added before wrapping again: −0.25
    // becomes 0.75 and 1.25 becomes 0.25.
    double wrapped = std::fmod(std::fmod(hue, 1.0) + 1, 1.0);
    double h6 = wrapped * 6;
    if (h6 >= 6) { // a tiny negative hue wraps to 1 − ε, which rounds up to 1
        h6 = 0;
    }
    const double v = std::isnan(brightness) ? 0 : std::clamp(brightness, 0.0, 1.0);
    const double s = std::isnan(saturation) ? 0 : std::clamp(saturation, 0.0, 1.0);
    const double f = h6 - std::floor(h6);
    const double p = v * (1 - s);
    const double q = v * (1 - s * f);
    const double t = v * (1 - s * (1 - f));
    // The sector decides which component gets v and which gets p. Hue 0.25 at full saturation and
    // brightness gives h6 = 1.5, sector 1 and q = 0.5, so the result is {0.5, 1, 0}.
    switch (int(h6)) {
    case 0:
        return {v, t, p, alpha};
    case 1:
        return {q, v, p, alpha};
    case 2:
        return {p, v, t, alpha};
    case 3:
        return {p, q, v, alpha};
    case 4:
        return {t, p, v, alpha};
    default:
        return {v, p, q, alpha};
    }
}

QString hex(const VideoRGBA& color) {
    std::string text =
        fmt::format("#{:02X}{:02X}{:02X}", byte(color.red), byte(color.green), byte(color.blue));
    // Written as a negation so that a NaN alpha also gets its two digits, as 00.
    if (!(color.alpha >= 0.999)) {
        text += fmt::format("{:02X}", byte(color.alpha));
    }
    return QString::fromStdString(text);
}

std::optional<VideoRGBA> parse(const QString& text, double alpha) {
    QString digits = text.trimmed();
    if (digits.startsWith(u'#')) {
        digits.remove(0, 1);
    }
    if (digits.size() != 6 && digits.size() != 8) {
        return std::nullopt;
    }
    std::uint64_t number = 0;
    for (QChar c : digits) {
        const int digit = hexDigit(c);
        if (digit < 0) {
            return std::nullopt;
        }
        number = number * 16 + std::uint64_t(digit);
    }
    // The last two digits are the alpha; shifting them out leaves the same layout as six digits.
    // "#FF000080" gives alpha 128/255, about 0.502, and leaves FF0000.
    if (digits.size() == 8) {
        alpha = double(number & 0xFF) / 255;
        number >>= 8;
    }
    return VideoRGBA{double((number >> 16) & 0xFF) / 255, double((number >> 8) & 0xFF) / 255,
                     double(number & 0xFF) / 255, alpha};
}

const std::vector<VideoRGBA>& palette() {
    static const std::vector<VideoRGBA> colors{
        {1, 1, 1, 1},          {0.65, 0.68, 0.72, 1}, {0.25, 0.28, 0.32, 1}, {0, 0, 0, 1},
        {1.0, 0.25, 0.27, 1},  {1.0, 0.55, 0.2, 1},   {1.0, 0.84, 0.2, 1},   {0.64, 0.86, 0.25, 1},
        {0.27, 0.77, 0.49, 1}, {0.29, 0.85, 0.77, 1}, {0.27, 0.73, 0.96, 1}, {0.24, 0.45, 0.95, 1},
        {0.45, 0.31, 0.9, 1},  {0.7, 0.38, 0.91, 1},  {0.92, 0.38, 0.69, 1}, {0.74, 0.48, 0.33, 1},
    };
    return colors;
}

} // namespace morvane::EditorColorValue
