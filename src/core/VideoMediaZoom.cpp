/*
 * Turns a zoom's time span, ramps and centre into a magnification and offset for one moment.
 * weight() places the time between the two ramps, eases both and takes the smaller; transform()
 * applies the full zoom in that proportion. Both divide by the ramps or the scale without checking
 * them, so isValid() belongs before them, also after from_json(), which only reads the fields.
 */
#include "core/VideoMediaZoom.h"

#include "platform/JsonReader.h"

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// 365 days of 86,400 seconds.
constexpr double kYearLimit = 31'536'000;

// std::clamp would pass a not-a-number through, because its comparisons with the bounds are both
// false.
double clamp01(double x) {
    if (std::isnan(x))
        return 0;
    return std::clamp(x, 0.0, 1.0);
}

} // namespace

double VideoMediaZoom::ease(double x) {
    const double c = clamp01(x);
    return c * c * c * (c * (6 * c - 15) + 10);
}

QString VideoMediaZoom::easeExpression(const QString& x) {
    // The brackets keep a compound expression such as "t-1" whole when it is multiplied.
    const QString v = u'(' + x + u')';
    return v + u'*' + v + u'*' + v + QStringLiteral("*(") + v + QStringLiteral("*(") + v +
           QStringLiteral("*6-15)+10)");
}

bool VideoMediaZoom::isValid() const {
    for (double v : {start, end, centerX, centerY, scale, rampIn, rampOut}) {
        if (!std::isfinite(v))
            return false;
    }
    if (!(start >= 0 && start < end))
        return false;
    if (centerX < 0 || centerX > 1 || centerY < 0 || centerY > 1)
        return false;
    if (scale < 1 || scale > 4)
        return false;
    if (rampIn < 0.001 || rampIn > 10 || rampOut < 0.001 || rampOut > 10)
        return false;
    for (const std::optional<double>& envelope : {envelopeStart, envelopeEnd}) {
        if (envelope && (!std::isfinite(*envelope) || std::abs(*envelope) > kYearLimit))
            return false;
    }
    // A missing envelope end falls back to the zoom's own, so one alone can fail: with an end of
    // 5, an envelopeStart of 6 is refused.
    return envelopeStart.value_or(start) < envelopeEnd.value_or(end);
}

double VideoMediaZoom::weight(double t) const {
    if (!enabled || !std::isfinite(t) || !(start <= t && t < end))
        return 0;
    const double a = envelopeStart.value_or(start);
    const double b = envelopeEnd.value_or(end);
    // An envelope shorter than both ramps shrinks them in the same proportion.
    double f = (b - a) / (rampIn + rampOut);
    // With ramps of 0.35 and 0.45 and an envelope of 0.4, f is 0.5 and the ramps last 0.175 and
    // 0.225. A longer envelope leaves them at full length.
    f = std::isnan(f) ? 1 : std::min(f, 1.0);
    // An envelope that begins before `start` makes the zoom appear already partly or fully in.
    const double in = clamp01((t - a) / (rampIn * f));
    const double out = clamp01((b - t) / (rampOut * f));
    return std::min(ease(in), ease(out));
}

VideoMediaZoom::Transform VideoMediaZoom::transform(double t) const {
    const double w = weight(t);
    const double s = scale;
    // Half the part of the overlay that stays visible at full zoom. At scale 2 it is 0.25, so a
    // centerX of 0.1 moves to 0.25 and the full shift is 0.5 - 2 * 0.25 = 0, which keeps the left
    // edges together.
    const double g = 0.5 / s;
    // Keep the magnified content covering the whole overlay; the lower bound goes first.
    const double cx = std::min(std::max(centerX, g), 1 - g);
    const double cy = std::min(std::max(centerY, g), 1 - g);
    return {1 + w * (s - 1), w * (0.5 - s * cx), w * (0.5 - s * cy)};
}

void to_json(Json& j, const VideoMediaZoom& zoom) {
    j = Json{{"start", zoom.start},     {"end", zoom.end},        {"centerX", zoom.centerX},
             {"centerY", zoom.centerY}, {"scale", zoom.scale},    {"rampIn", zoom.rampIn},
             {"rampOut", zoom.rampOut}, {"enabled", zoom.enabled}};
    if (zoom.envelopeStart)
        j["envelopeStart"] = *zoom.envelopeStart;
    if (zoom.envelopeEnd)
        j["envelopeEnd"] = *zoom.envelopeEnd;
}

void from_json(const Json& j, VideoMediaZoom& zoom) {
    const ObjectReader r(j);
    zoom.start = r.required<double>("start");
    zoom.end = r.required<double>("end");
    zoom.centerX = r.required<double>("centerX");
    zoom.centerY = r.required<double>("centerY");
    zoom.scale = r.required<double>("scale");
    zoom.rampIn = r.required<double>("rampIn");
    zoom.rampOut = r.required<double>("rampOut");
    zoom.enabled = r.required<bool>("enabled");
    zoom.envelopeStart = r.optional<double>("envelopeStart");
    zoom.envelopeEnd = r.optional<double>("envelopeEnd");
}

} // namespace morvane
