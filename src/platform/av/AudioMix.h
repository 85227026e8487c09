#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace morvane::av {

// Per track, a piecewise volume over composition time (ticks): steps, and linear ramps that
// hold their end volume afterwards. A track without settings plays at 1.
class AudioMix {
public:
    // A step (duration 0: `to` from `start` on) or a ramp from `from` to `to`.
    struct Setting {
        std::int64_t start = 0;
        std::int64_t duration = 0;
        float from = 1;
        float to = 1;
        bool operator==(const Setting&) const = default;
    };

    // From `at` on, the volume is `volume` (until a later setting).
    void setVolume(int trackId, float volume, std::int64_t at);
    // From `start` to `start + duration` the volume goes linearly from `from` to `to`.
    void setVolumeRamp(int trackId, float from, float to, std::int64_t start,
                       std::int64_t duration);
    void removeTrack(int trackId) { settings.erase(trackId); }

    float volume(int trackId, std::int64_t at) const;
    // A track's settings by start; empty for a track without any.
    std::vector<Setting> settingsOf(int trackId) const;
    // The tracks that have settings, ascending.
    std::vector<int> trackIds() const;

    bool operator==(const AudioMix&) const = default;

private:
    void add(int trackId, Setting setting);

    std::map<int, std::vector<Setting>> settings;
};

} // namespace morvane::av
