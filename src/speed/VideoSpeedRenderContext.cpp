/*
 * Works out once, for each timed object, which object clock applies and where its own time is
 * anchored, then answers look-ups from that table. The constructor finds the anchors, builds one
 * role per object and indexes the last role of each id; copies share the result, which is not
 * changed afterwards. Without a clock, or when it excludes nothing, roles stays null, objectTimes
 * is empty and single look-ups return their time unchanged.
 */
#include "speed/VideoSpeedRenderContext.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace morvane {

VideoSpeedRenderContext::VideoSpeedRenderContext(std::optional<VideoSpeedClock> clock,
                                                 const std::vector<TimedObject>& objects)
    : speedClock(std::move(clock)) {
    if (!speedClock || speedClock->excludedObjectIDs().empty())
        return;
    const std::set<QUuid>& excluded = speedClock->excludedObjectIDs();
    // The earliest start of each group, within its rank.
    std::map<std::pair<int, QUuid>, double> anchors;
    // Objects of one group and rank share the earliest start as their anchor: with starts 3 and 5
    // both get 3, so the group keeps one continuous time.
    for (const TimedObject& object : objects) {
        const auto [place, added] =
            anchors.try_emplace({object.rank, object.groupKey}, object.start);
        if (!added)
            place->second = std::min(place->second, object.start);
    }
    // One object clock per key, shared by every role of that key.
    std::map<QUuid, std::shared_ptr<const VideoSpeedObjectClock>> clocks;
    auto made = std::make_shared<std::vector<Role>>();
    made->reserve(objects.size());
    for (const TimedObject& object : objects) {
        // The group's exclusion is tried before the object's own, so the members of an excluded
        // group end up on one clock.
        std::optional<QUuid> key;
        if (excluded.contains(object.groupKey))
            key = object.groupKey;
        else if (excluded.contains(object.id))
            key = object.id;
        std::shared_ptr<const VideoSpeedObjectClock> own;
        if (key) {
            auto& shared = clocks[*key];
            if (!shared)
                shared = std::make_shared<const VideoSpeedObjectClock>(
                    speedClock->objectClock(*key, std::nullopt, false));
            own = shared;
        }
        const double anchor = anchors.at({object.rank, object.groupKey});
        // L(0) is 0, so the call yields L(anchor); it has to come before own is moved into the
        // role.
        const double offset = own ? anchor - own->localTimeAtSource(anchor, 0) : 0;
        made->push_back({object.id, anchor, std::move(own), offset});
    }
    std::map<QUuid, std::size_t> last;
    for (std::size_t i = 0; i < made->size(); ++i)
        last.insert_or_assign((*made)[i].id, i);
    auto order = std::make_shared<std::vector<std::size_t>>();
    auto named = std::make_shared<std::map<QUuid, double>>();
    order->reserve(last.size());
    for (const auto& [id, index] : last) {
        order->push_back(index);
        named->emplace_hint(named->end(), id, 0);
    }
    roles = std::move(made);
    lastRoleByID = std::move(order);
    ids = std::move(named);
    clockCount = clocks.size();
}

double VideoSpeedRenderContext::sourceTime(double output) const {
    return speedClock ? speedClock->sourceTime(output) : output;
}

std::map<QUuid, double> VideoSpeedRenderContext::objectTimes(double source) const {
    if (!roles)
        return {};
    // Both sequences hold one entry per id in increasing id order, so they are walked in step
    // without a look-up.
    std::map<QUuid, double> times = *ids;
    auto entry = times.begin();
    for (const std::size_t index : *lastRoleByID)
        (entry++)->second = (*roles)[index].time(source);
    return times;
}

const VideoSpeedRenderContext::Role* VideoSpeedRenderContext::firstRole(const QUuid& id) const {
    if (!roles)
        return nullptr;
    const auto found =
        std::find_if(roles->begin(), roles->end(), [&](const Role& role) { return role.id == id; });
    return found != roles->end() ? &*found : nullptr;
}

double VideoSpeedRenderContext::Role::time(double source) const {
    if (!clock)
        return source;
    if (!std::isfinite(source) || !std::isfinite(anchor))
        return 0;
    return clock->localTimeAtSource(source, 0) + offset;
}

double VideoSpeedRenderContext::objectTime(const QUuid& id, double source) const {
    const Role* role = firstRole(id);
    return role ? role->time(source) : source;
}

double VideoSpeedRenderContext::objectSourceTime(const QUuid& id, double local) const {
    const Role* role = firstRole(id);
    // This undoes Role::time: the clock inverts the coordinate local − anchor + L(anchor).
    return role && role->clock ? role->clock->sourceTime(local, role->anchor) : local;
}

} // namespace morvane
