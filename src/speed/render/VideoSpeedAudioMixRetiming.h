#pragma once

#include "platform/CancellationToken.h"
#include "platform/DescribedError.h"
#include "platform/av/AudioMix.h"
#include "platform/av/Composition.h"

#include <cstdint>
#include <optional>
#include <set>

// The volumes of a retimed composition's mix moved onto one exported range of it: what lies
// inside the range, shifted so that the range starts at 0.
namespace morvane::VideoSpeedAudioMixRetiming {

class Failure : public DescribedError {
public:
    enum class Case { invalidAudio, tooManySegments };

    explicit Failure(Case errorCase) : which(errorCase) {}

    Case errorCase() const { return which; }
    QString errorDescription() const override;
    bool operator==(const Failure& other) const { return which == other.which; }

private:
    Case which;
};

// The step past an instantaneous volume change: one engine tick.
inline constexpr std::int64_t nextTick = 1;
// Ramp queries and written segments of one call, over all its tracks.
inline constexpr std::int64_t stepBudget = 262'144;
// Tracks of the source mix, counted before the filter.
inline constexpr std::size_t maximumTracks = 129;

// Every kept track's volumes over [0, range duration]: 1 before its first setting, the last
// setting's end volume through the gaps, ramps cut exactly at the range's borders, and an
// instantaneous change starting a new segment one tick after its time. `trackIDs` keeps only
// the tracks it names (an empty set keeps none). Throws Failure invalidAudio (an empty or
// negative range, over 129 tracks, track id 0, settings the walk cannot pass), tooManySegments
// (over 262,144 steps) and CancelledError; the source mix is never changed.
av::AudioMix rebased(const av::AudioMix& mix, av::TimeRange range,
                     const std::optional<std::set<int>>& trackIDs,
                     const CancellationToken* token = nullptr);

} // namespace morvane::VideoSpeedAudioMixRetiming
