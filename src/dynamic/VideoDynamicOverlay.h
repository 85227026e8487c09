#pragma once

#include "core/VideoTextStyle.h"
#include "dynamic/VideoDynamicKind.h"
#include "platform/Json.h"

#include <QString>
#include <QUuid>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace morvane {

// A block of digits over one interval of the edited timeline whose value follows time: a
// stopwatch, a countdown or a counter from `fromValue` to `toValue`. The value runs over the
// clock interval, which is [start, end] unless the clock fields say otherwise (pieces of a cut
// overlay keep the clock of the whole).
struct VideoDynamicOverlay {
    static constexpr std::size_t maximumListCount = 128;
    static constexpr double maximumTime = 31536000;
    static constexpr double maximumCounterMagnitude = 1e12;

    QUuid id = QUuid::createUuid();
    double start = 0;
    double end = 0; // exclusive
    VideoDynamicKind kind = VideoDynamicKind::stopwatch;
    bool enabled = true;
    double centerX = 0.5;
    double centerY = 0.5;
    double width = 0.8; // width available to the digits
    VideoTextStyle style;
    double fromValue = 0; // counters only
    double toValue = 100; // counters only
    int decimals = 0;     // 0…2
    std::optional<double> clockStart;
    std::optional<double> clockEnd;

    bool operator==(const VideoDynamicOverlay&) const = default;

    double duration() const { return end - start; }
    double resolvedClockStart() const { return clockStart.value_or(start); }
    double resolvedClockEnd() const { return clockEnd.value_or(end); }
    double clockDuration() const { return resolvedClockEnd() - resolvedClockStart(); }
    // 10 for one decimal, 100 for two, else 1.
    std::int64_t decimalScale() const;

    bool hasRenderableGeometry() const;
    bool isValid() const { return hasRenderableGeometry(); }
    // At most 128 valid overlays with distinct ids.
    static bool valid(std::span<const VideoDynamicOverlay> overlays);

    // Enabled and start ≤ t < end.
    bool isActive(double t) const;
    // Enabled and the open ranges overlap; touching does not count.
    bool intersects(double rangeStart, double rangeEnd) const;

    // The value at a time of the overlay's clock axis; 0 when it cannot be computed.
    double value(double t) const;
    // The value in whole units of the last shown decimal; 0 for an invalid overlay.
    std::int64_t units(double t) const;
    // Digits of the clock's whole hours, at least 2.
    int hourDigits() const;
    // Character cells of the block; 1 for an invalid overlay.
    int slotCount() const;
    // "HH:MM:SS[.f]" for clocks, the number for counters; "" for an invalid overlay.
    QString displayText(double t) const;
    // The display text padded on the left with spaces to `slotCount` characters.
    QString paddedText(double t) const;
};

// Every key is written; "clockStart" and "clockEnd" only when present.
void to_json(Json& j, const VideoDynamicOverlay& overlay);
// Every key but the clock keys is required. Checks no ranges.
void from_json(const Json& j, VideoDynamicOverlay& overlay);

} // namespace morvane
