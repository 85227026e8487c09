/*
 * Computes the digits that a time-driven overlay shows, checks its ranges and converts it to and
 * from JSON. A time passes through value, which clamps it to the clock interval, then units, which
 * rounds it to a whole number of the last shown decimal, then displayText, which splits that
 * integer into text. These steps use the resolved clock, not start and end. Loaded records may be
 * out of range, so units, slotCount and displayText test isValid first.
 */
#include "dynamic/VideoDynamicOverlay.h"

#include "platform/JsonReader.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// Bounds only the size, so a negative clock passes; a piece moved left can have a clock that
// begins before 0.
bool isFiniteWithin(double value, double magnitude) {
    return std::isfinite(value) && std::abs(value) <= magnitude;
}

QString padded(std::int64_t number, int digits) {
    return QString::number(number).rightJustified(digits, u'0');
}

} // namespace

std::int64_t VideoDynamicOverlay::decimalScale() const {
    if (decimals == 1)
        return 10;
    if (decimals == 2)
        return 100;
    return 1;
}

bool VideoDynamicOverlay::hasRenderableGeometry() const {
    // Finiteness is tested first because NaN makes comparisons such as centerX < 0 false and would
    // slip through them.
    if (!std::isfinite(start) || !std::isfinite(end) || !std::isfinite(centerX) ||
        !std::isfinite(centerY) || !std::isfinite(width) || !std::isfinite(fromValue) ||
        !std::isfinite(toValue))
        return false;
    if (!(0 <= start && start < end && end <= maximumTime))
        return false;
    if (centerX < 0 || centerX > 1 || centerY < 0 || centerY > 1)
        return false;
    if (width < 0.000001 || width > 1)
        return false;
    if (std::abs(fromValue) > maximumCounterMagnitude ||
        std::abs(toValue) > maximumCounterMagnitude)
        return false;
    if (decimals < 0 || decimals > 2 || !style.isValid())
        return false;
    // The clock need not contain start and end. It must have a positive length, because value
    // divides by it.
    const double cs = resolvedClockStart();
    const double ce = resolvedClockEnd();
    return isFiniteWithin(cs, maximumTime) && isFiniteWithin(ce, maximumTime) && ce > cs;
}

bool VideoDynamicOverlay::valid(std::span<const VideoDynamicOverlay> overlays) {
    if (overlays.size() > maximumListCount)
        return false;
    QSet<QUuid> ids;
    for (const VideoDynamicOverlay& overlay : overlays) {
        if (ids.contains(overlay.id) || !overlay.isValid())
            return false;
        ids.insert(overlay.id);
    }
    return true;
}

bool VideoDynamicOverlay::isActive(double t) const {
    return enabled && std::isfinite(t) && start <= t && t < end;
}

bool VideoDynamicOverlay::intersects(double rangeStart, double rangeEnd) const {
    return enabled && rangeEnd > start && rangeStart < end;
}

double VideoDynamicOverlay::value(double t) const {
    const double cs = resolvedClockStart();
    const double ce = resolvedClockEnd();
    const double d = ce - cs;
    if (!std::isfinite(t) || !std::isfinite(d) || !(cs < ce))
        return 0;
    // Outside its clock the value holds still: with the clock 10–20 and t = 25, x is 10, so a
    // countdown gives 0 and a counter from 0 to 100 gives 100.
    const double x = std::min(std::max(t - cs, 0.0), d);
    switch (kind) {
    case VideoDynamicKind::stopwatch:
        return x;
    case VideoDynamicKind::countdown:
        return std::max(d - x, 0.0);
    case VideoDynamicKind::counter:
        return fromValue + (toValue - fromValue) * (x / d);
    }
    return 0;
}

std::int64_t VideoDynamicOverlay::units(double t) const {
    if (!isValid() || !std::isfinite(t))
        return 0;
    // A valid overlay keeps |v| within 1e14, far inside the 64-bit range.
    const double v = value(t) * static_cast<double>(decimalScale());
    switch (kind) {
    case VideoDynamicKind::stopwatch:
        // The allowance absorbs floating-point error: 2.3 * 100 comes out just under 230 and would
        // otherwise floor to 229.
        return static_cast<std::int64_t>(std::floor(v + 0.0000001));
    case VideoDynamicKind::countdown:
        // Rounding up keeps a countdown from reading zero early: with no decimals, 0.4 s left
        // still shows as 1.
        return static_cast<std::int64_t>(std::ceil(v - 0.0000001));
    case VideoDynamicKind::counter:
        return static_cast<std::int64_t>(std::round(v));
    }
    return 0;
}

int VideoDynamicOverlay::hourDigits() const {
    const double d = clockDuration();
    if (!std::isfinite(d) || !(resolvedClockStart() < resolvedClockEnd()))
        return 2;
    // Counted in floating point: an invalid overlay may carry a clock past the integer range.
    double hours = std::trunc(d / 3600);
    // Dividing by ten counts the digits: 360000 s is 100 hours, so 3. The count comes from the
    // whole clock, so the text keeps its width while it runs.
    int digits = 1;
    while (hours >= 10) {
        hours = std::trunc(hours / 10);
        ++digits;
    }
    return std::max(digits, 2);
}

int VideoDynamicOverlay::slotCount() const {
    if (!isValid())
        return 1;
    // The value runs one way between its ends, so the longest text is at one of them: from -5 to
    // 100 takes 3 cells.
    if (kind == VideoDynamicKind::counter)
        return static_cast<int>(std::max(displayText(resolvedClockStart()).size(),
                                         displayText(resolvedClockEnd()).size()));
    // The 6 covers two colons and two digits each for minutes and seconds; decimals add a point.
    // Two decimals below 100 hours take 2 + 6 + 3 = 11 cells, as in 00:00:05.25.
    return hourDigits() + 6 + (decimals > 0 ? decimals + 1 : 0);
}

QString VideoDynamicOverlay::displayText(double t) const {
    if (!isValid())
        return {};
    const std::int64_t u = units(t);
    // The sign is taken off before the split, since -5 units at scale 10 have a whole part of 0
    // and would lose it; the result is −0.5. It comes from the rounded units, so -0.4 without
    // decimals shows 0.
    const bool negative = u < 0;
    const std::int64_t a = negative ? -u : u;
    const std::int64_t scale = decimalScale();
    const QString fraction =
        decimals > 0 ? QStringLiteral(".") + padded(a % scale, decimals) : QString();
    const std::int64_t whole = a / scale;
    if (kind == VideoDynamicKind::counter)
        return (negative ? QStringLiteral("\u2212") : QString()) + QString::number(whole) +
               fraction;
    // A whole part of 3725 gives 1 hour, 62 - 60 = 2 minutes and 5 seconds: 01:02:05.
    const std::int64_t hours = whole / 3600;
    const std::int64_t minutes = whole / 60 - hours * 60;
    return padded(hours, hourDigits()) + u':' + padded(minutes, 2) + u':' + padded(whole % 60, 2) +
           fraction;
}

QString VideoDynamicOverlay::paddedText(double t) const {
    return displayText(t).rightJustified(slotCount(), u' ');
}

void to_json(Json& j, const VideoDynamicOverlay& overlay) {
    j = Json{{"id", overlay.id},           {"start", overlay.start},
             {"end", overlay.end},         {"kind", overlay.kind},
             {"enabled", overlay.enabled}, {"centerX", overlay.centerX},
             {"centerY", overlay.centerY}, {"width", overlay.width},
             {"style", overlay.style},     {"fromValue", overlay.fromValue},
             {"toValue", overlay.toValue}, {"decimals", overlay.decimals}};
    // An empty clock field is left out, so after loading it still follows start or end.
    if (overlay.clockStart)
        j["clockStart"] = *overlay.clockStart;
    if (overlay.clockEnd)
        j["clockEnd"] = *overlay.clockEnd;
}

void from_json(const Json& j, VideoDynamicOverlay& overlay) {
    const ObjectReader r(j);
    overlay.id = r.required<QUuid>("id");
    overlay.start = r.required<double>("start");
    overlay.end = r.required<double>("end");
    overlay.kind = r.required<VideoDynamicKind>("kind");
    overlay.enabled = r.required<bool>("enabled");
    overlay.centerX = r.required<double>("centerX");
    overlay.centerY = r.required<double>("centerY");
    overlay.width = r.required<double>("width");
    overlay.style = r.required<VideoTextStyle>("style");
    overlay.fromValue = r.required<double>("fromValue");
    overlay.toValue = r.required<double>("toValue");
    overlay.decimals = r.required<int>("decimals");
    overlay.clockStart = r.optional<double>("clockStart");
    overlay.clockEnd = r.optional<double>("clockEnd");
}

} // namespace morvane
