#pragma once

#include "speed/VideoSpeedClock.h"
#include "speed/VideoSpeedObjectClock.h"

#include <QUuid>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace morvane {

// What a renderer of one retimed fragment carries: the output time of a frame turned into the
// source time its timed elements are looked up at, and every overlay object's own time there,
// so that an object a speed effect excludes keeps normal speed while the rest follows the clock.
// Everything that depends only on the fragment is worked out here once; an immutable value,
// read from any thread.
class VideoSpeedRenderContext {
public:
    // One timed overlay object of the fragment. The media overlays are grouped by `groupKey`
    // (the webcam group of a webcam piece, else the object's own id) within their `rank`, the
    // place of their list in the look-up order: media overlays, texts, dynamic overlays, blur
    // regions, auto zooms.
    struct TimedObject {
        QUuid id;
        QUuid groupKey;
        double start = 0;
        int rank = 0;
        bool operator==(const TimedObject&) const = default;
    };

    // `objects` in look-up order, each list in its own order.
    VideoSpeedRenderContext(std::optional<VideoSpeedClock> clock,
                            const std::vector<TimedObject>& objects);

    const std::optional<VideoSpeedClock>& clock() const { return speedClock; }
    // The source time of an output time (the time itself without a clock).
    double sourceTime(double output) const;
    // Every object with a role mapped to its own time at a source time: its local time from
    // its anchor where the clock excludes it, else the source time; a later object with the same
    // id replaces an earlier one. Empty without a clock or when the clock excludes nothing.
    std::map<QUuid, double> objectTimes(double source) const;
    // The own time of the first object in look-up order with that id, and its inverse; the
    // time itself for an object the clock does not exclude or that is not in the fragment.
    double objectTime(const QUuid& id, double source) const;
    double objectSourceTime(const QUuid& id, double local) const;
    // How many object clocks the context built: one per excluded key its objects use.
    std::size_t objectClockCount() const { return clockCount; }

private:
    struct Role {
        QUuid id;
        // The source time at which the object's own time equals source time.
        double anchor = 0;
        // Only where the clock excludes the object; shared by the roles of one key.
        std::shared_ptr<const VideoSpeedObjectClock> clock;
        // anchor − L(anchor), with L the clock's local coordinate (its local time from 0), so
        // that the object's time at t is L(t) + offset.
        double offset = 0;

        double time(double source) const;
    };

    const Role* firstRole(const QUuid& id) const;

    std::optional<VideoSpeedClock> speedClock;
    std::shared_ptr<const std::vector<Role>> roles;
    // The index of the last role of each id, in increasing id order, and the map of those ids
    // that objectTimes copies (a copy compares no ids) and fills in that order.
    std::shared_ptr<const std::vector<std::size_t>> lastRoleByID;
    std::shared_ptr<const std::map<QUuid, double>> ids;
    std::size_t clockCount = 0;
};

} // namespace morvane
