/*
 * Cuts the volume settings of a mix to one time range and shifts them so that the range begins at
 * 0. rebased checks the range and the track list, then hands the kept tracks one by one, their
 * overlapping ramps trimmed by applied, to a single Walk that writes plain segments into the new
 * mix. Walk moves a cursor in source ticks from setting to setting and carries the last volume
 * over the stretches between them. Its step count runs on from track to track, so one Walk has to
 * serve the whole call.
 */
#include "speed/render/VideoSpeedAudioMixRetiming.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace morvane::VideoSpeedAudioMixRetiming {

QString Failure::errorDescription() const {
    switch (which) {
    case Case::invalidAudio:
        return QStringLiteral("Не удалось перенести громкость в выбранный диапазон экспорта.");
    case Case::tooManySegments:
        return QStringLiteral("Слишком много переходов громкости. Сократите диапазон экспорта.");
    }
    return {};
}

namespace {

using Setting = av::AudioMix::Setting;

[[noreturn]] void invalid() {
    throw Failure(Failure::Case::invalidAudio);
}

// The first setting that holds `at` (a ramp over [start, end), a step at or after `at`) or
// starts after it.
const Setting* settingAt(const std::vector<Setting>& settings, std::int64_t at) {
    // The scan returns the first match in list order, so it finds the nearest setting only when
    // the list runs by start time.
    for (const Setting& setting : settings) {
        if (setting.duration == 0 ? setting.start >= at : setting.start + setting.duration > at)
            return &setting;
    }
    return nullptr;
}

// The settings as the mix applies them: a ramp still running when the next setting starts ends
// there, at the volume it had reached.
std::vector<Setting> applied(std::vector<Setting> settings) {
    // Comparing i + 1 with size() keeps an empty list out of the loop, where size() - 1 would wrap
    // around. A ramp from 0 to 1 over ticks 0 to 100, followed by a setting at 25, becomes 0 to
    // 0.25 over 25 ticks.
    for (std::size_t i = 0; i + 1 < settings.size(); ++i) {
        Setting& ramp = settings[i];
        const std::int64_t next = settings[i + 1].start;
        if (ramp.duration > 0 && ramp.start + ramp.duration > next) {
            const double q = double(next - ramp.start) / double(ramp.duration);
            ramp.to = float(double(ramp.from) + (double(ramp.to) - double(ramp.from)) * q);
            ramp.duration = next - ramp.start;
        }
    }
    return settings;
}

struct Walk {
    av::TimeRange range;
    const CancellationToken* token;
    std::int64_t steps = 0;

    void spend() {
        if (++steps > stepBudget)
            throw Failure(Failure::Case::tooManySegments);
    }

    void write(av::AudioMix& result, int track, std::int64_t from, std::int64_t to,
               float volumeFrom, float volumeTo) {
        spend();
        result.setVolumeRamp(track, volumeFrom, volumeTo, from - range.start, to - from);
    }

    void rebaseTrack(const std::vector<Setting>& settings, int track, av::AudioMix& result) {
        const std::int64_t end = range.end();
        // Starts at tick 0 and not at range.start, because the volume at the range's border comes
        // from settings that lie before it.
        std::int64_t cursor = 0;
        float carried = 1;
        while (cursor < end) {
            spend();
            if (token)
                token->checkCancellation();
            const Setting* ramp = settingAt(settings, cursor);
            if (!ramp) {
                const std::int64_t from = std::max(cursor, range.start);
                if (end > from)
                    write(result, track, from, end, carried, carried);
                return;
            }
            if (ramp->start < 0 || ramp->duration < 0 || !std::isfinite(ramp->from) ||
                !std::isfinite(ramp->to) || ramp->from < 0 || ramp->to < 0 ||
                ramp->start > std::numeric_limits<std::int64_t>::max() - ramp->duration)
                invalid();
            const std::int64_t rampEnd = ramp->start + ramp->duration;
            // A gap that ends before the range gives to <= from: nothing is written, but the
            // cursor still moves on.
            if (ramp->start > cursor) {
                const std::int64_t from = std::max(cursor, range.start);
                const std::int64_t to = std::min(ramp->start, end);
                if (to > from)
                    write(result, track, from, to, carried, carried);
                cursor = to;
            }
            if (cursor >= end)
                return;
            if (ramp->duration == 0) {
                if (ramp->start < cursor)
                    invalid();
                carried = ramp->to;
                // settingAt accepts a step at the cursor itself, so without the extra tick it
                // would return this one again. With range 40 to 200 and a step to 0.5 at 100, the
                // segments are 0 to 60 at volume 1 and 61 to 160 at 0.5.
                cursor = ramp->start + nextTick;
                continue;
            }
            if (rampEnd <= cursor)
                invalid();
            // A ramp from 0 to 1 over 100 to 300, cut to range 150 to 250, is written as 0.25 to
            // 0.75 over 0 to 100.
            const std::int64_t lo = std::max(cursor, range.start);
            const std::int64_t hi = std::min(rampEnd, end);
            if (hi > lo) {
                const auto volume = [&](std::int64_t at) {
                    double q = double(at - ramp->start) / double(ramp->duration);
                    q = q >= 0 ? std::min(q, 1.0) : 0.0;
                    return float(double(ramp->from) + (double(ramp->to) - double(ramp->from)) * q);
                };
                write(result, track, lo, hi, volume(lo), volume(hi));
            }
            carried = ramp->to;
            cursor = std::min(rampEnd, end);
        }
    }
};

} // namespace

av::AudioMix rebased(const av::AudioMix& mix, av::TimeRange range,
                     const std::optional<std::set<int>>& trackIDs, const CancellationToken* token) {
    // The end is tested by subtraction, since adding start and duration could itself overflow.
    if (range.start < 0 || range.duration <= 0 ||
        range.start > std::numeric_limits<std::int64_t>::max() - range.duration)
        invalid();
    const std::vector<int> tracks = mix.trackIds();
    if (tracks.size() > maximumTracks)
        invalid();
    // The engine's mix holds one list per track, so kept entries never share an id.
    Walk walk{range, token};
    av::AudioMix result;
    for (const int track : tracks) {
        // The filter comes before the test for id 0, so a track 0 that is filtered out does not
        // fail the call.
        if (trackIDs && !trackIDs->contains(track))
            continue;
        if (track == 0)
            invalid();
        walk.rebaseTrack(applied(mix.settingsOf(track)), track, result);
    }
    return result;
}

} // namespace morvane::VideoSpeedAudioMixRetiming
