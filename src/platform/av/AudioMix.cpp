/*
 * Keeps each track's volume settings sorted by start, with at most one per start. Both setters go
 * through `add`, which keeps that order, and `volume` relies on it for its binary search. A step
 * is stored as a ramp of duration 0.
 */
#include "platform/av/AudioMix.h"

#include <algorithm>

namespace morvane::av {

void AudioMix::add(int trackId, Setting setting) {
    auto& list = settings[trackId];
    // A later setting at the same start replaces the earlier one.
    const auto at = std::lower_bound(
        list.begin(), list.end(), setting.start,
        [](const Setting& existing, std::int64_t start) { return existing.start < start; });
    if (at != list.end() && at->start == setting.start)
        *at = setting;
    else
        list.insert(at, setting);
}

void AudioMix::setVolume(int trackId, float volume, std::int64_t at) {
    add(trackId, {at, 0, volume, volume});
}

void AudioMix::setVolumeRamp(int trackId, float from, float to, std::int64_t start,
                             std::int64_t duration) {
    // A negative duration becomes 0, a step straight to `to`.
    add(trackId, {start, std::max<std::int64_t>(duration, 0), from, to});
}

std::vector<AudioMix::Setting> AudioMix::settingsOf(int trackId) const {
    const auto track = settings.find(trackId);
    return track == settings.end() ? std::vector<Setting>{} : track->second;
}

std::vector<int> AudioMix::trackIds() const {
    std::vector<int> ids;
    ids.reserve(settings.size());
    for (const auto& [id, list] : settings)
        ids.push_back(id);
    return ids;
}

float AudioMix::volume(int trackId, std::int64_t at) const {
    const auto track = settings.find(trackId);
    if (track == settings.end())
        return 1;
    const auto& list = track->second;
    // Finds the first setting after `at`; the one before it applies, even if it starts exactly at
    // `at`. A later setting thus cuts off a ramp still running.
    const auto after = std::upper_bound(
        list.begin(), list.end(), at,
        [](std::int64_t time, const Setting& setting) { return time < setting.start; });
    if (after == list.begin())
        return 1;
    const Setting& setting = *(after - 1);
    // Testing for 0 here also keeps the division below from dividing by zero.
    if (setting.duration == 0 || at >= setting.start + setting.duration)
        return setting.to;
    // A ramp from 1 to 0 with start 100 and duration 200 gives 0.75 at 150.
    const double progress = double(at - setting.start) / double(setting.duration);
    return float(setting.from + (setting.to - setting.from) * progress);
}

} // namespace morvane::av
