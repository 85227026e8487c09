#pragma once

#include "speed/VideoSpeedClock.h"

#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace morvane {

// The own time of one object on a speed clock. An object placed at source time s has local time
// s there; its local time advances with source time where it follows the clock and with output
// time inside the pieces whose effect excludes it, so an excluded video keeps normal speed
// through the effect. An immutable value, readable from any thread; copies share their tables.
class VideoSpeedObjectClock {
public:
    VideoSpeedObjectClock(const VideoSpeedClock& main, const std::optional<QUuid>& objectID,
                          const std::optional<QUuid>& audioTrackID, bool primaryAudio);

    const VideoSpeedClock& main() const { return clock; }
    // One flag per piece of the main clock: whether its effect excludes the object.
    const std::vector<bool>& excluded() const { return tables->excluded; }
    // The running sum of the pieces' local lengths: output length where a piece excludes the
    // object, source length elsewhere.
    const std::vector<double>& localEnds() const { return tables->localEnds; }
    // No piece excludes the object: its time is plain source time.
    bool followsMain() const { return tables->followsMain; }

    // The local time at a source (or output) time of an object anchored at `start`; 0 when a
    // time is not finite.
    double localTimeAtSource(double source, double start) const;
    double localTimeAtOutput(double output, double start) const;
    // The source time at which the object anchored at `start` shows `local`.
    double sourceTime(double local, double start) const;
    // The output interval over which the object authored over [start, end] plays: its length
    // is measured in output time across the pieces that exclude it.
    VideoSpeedClock::Interval outputRange(double start, double end) const;
    // Every piece that does not exclude the object runs at the constant rate 1.
    bool isNormalOutputRate() const;

private:
    struct Tables {
        std::vector<bool> excluded;
        std::vector<double> localEnds;
        bool followsMain = true;
    };

    // The local coordinate L of a source time, and its inverse.
    double localCoordinate(double source) const;
    double sourceForLocalCoordinate(double local) const;

    VideoSpeedClock clock;
    std::shared_ptr<const Tables> tables;
};

} // namespace morvane
