#include "playback/editing/SeekPreviewWindow.h"

#include "platform/av/MediaTime.h"
#include "playback/editing/SeekPreviewProbe.h"

#include <algorithm>
#include <cmath>

namespace morvane {
namespace {

// Seconds of the engine are doubles: a value within a thousandth of a unit of a whole number
// of units is that number (as the packet index reads stream times).
constexpr double unitTolerance = 1e-3;

// A time in whole units of 1/scale s, rounded half away from zero; none when it is not one.
std::optional<std::int64_t> wholeUnits(double seconds, std::int32_t scale) {
    const double units = seconds * double(scale);
    if (!std::isfinite(units))
        return std::nullopt;
    const double nearest = std::round(units);
    if (std::abs(units - nearest) > unitTolerance)
        return std::nullopt;
    return std::int64_t(nearest);
}

} // namespace

av::TimeRange SeekPreviewWindow::sourceRange(std::int32_t scale) const {
    // Both ends are rounded like any frame time made ticks, so the window holds the tick of its
    // first frame and not the tick of the frame at its end.
    const std::int64_t first = av::MediaTime::ticks(double(start) / double(scale));
    const std::int64_t last = av::MediaTime::ticks(double(end) / double(scale));
    return {first, last - first};
}

int SeekPreviewWindow::anchor(double seconds) {
    return int(std::trunc(seconds)) / gridSeconds * gridSeconds;
}

std::optional<SeekPreviewWindow> SeekPreviewWindow::make(const SeekPreviewCache::Probe& probe,
                                                         int anchor, std::int32_t scale,
                                                         double trackEnd) {
    if (scale <= 0 || !probe.hasDistinctTimestamps())
        return std::nullopt;
    const std::vector<std::int64_t> times = probe.timestamps();
    const std::int64_t from = std::int64_t(anchor) * scale;
    const std::int64_t until = std::int64_t(anchor + lengthSeconds) * scale;

    const auto first = std::lower_bound(times.begin(), times.end(), from);
    if (first == times.end())
        return std::nullopt;
    SeekPreviewWindow window;
    window.start = *first;
    if (const auto beyond = std::lower_bound(first, times.end(), until); beyond != times.end()) {
        window.end = *beyond;
    } else {
        // No frame reaches the nominal end: the window runs to the track's end, which must be a
        // whole number of units that the last packet reaches.
        const std::optional<std::int64_t> end = wholeUnits(trackEnd, scale);
        if (!end || until < *end)
            return std::nullopt;
        const auto lastPacket =
            std::find_if(probe.packets.begin(), probe.packets.end(),
                         [&times](const auto& packet) { return packet.pts == times.back(); });
        if (!lastPacket->duration || times.back() + *lastPacket->duration < *end)
            return std::nullopt;
        window.end = *end;
    }
    if (window.start >= window.end)
        return std::nullopt;

    for (auto time = first; time != times.end() && *time < window.end; ++time)
        window.frames.push_back(*time - window.start);
    if (double(window.end) > trackEnd * double(scale) + unitTolerance || window.frames.size() < 2 ||
        window.frames.size() > maximumFrames)
        return std::nullopt;
    window.lastDuration = (window.end - window.start) - window.lastFrame();
    return window;
}

} // namespace morvane
