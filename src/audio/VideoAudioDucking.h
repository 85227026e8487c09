#pragma once

#include "audio/VideoAudioDuckingInterval.h"
#include "audio/VideoAudioDuckingSource.h"
#include "audio/VideoAudioDuckingSpan.h"
#include "platform/CowVector.h"
#include "platform/Json.h"

#include <optional>
#include <set>

namespace morvane {

// Side-chain ducking of one added clip or of the primary soundtrack. A default value is
// ducking off with the usual levels and times.
struct VideoAudioDucking {
    bool enabled = false;
    std::optional<VideoAudioDuckingSource> source;
    double attenuationDB = -12;
    double thresholdDB = -35;
    double attack = 0.08;
    double release = 0.35;
    std::optional<VideoAudioDuckingInterval> interval;
    // When present, the spans carry the settings along the timeline, each with its own side
    // chain; the top-level fields are then what the editor shows and edits for all spans at once.
    std::optional<CowVector<VideoAudioDuckingSpan>> timeline;

    bool operator==(const VideoAudioDucking&) const = default;

    // Every level, time, interval, stream index and span within its range; the ranges of the
    // top-level values apply also with a timeline and also when ducking is off.
    bool isValid() const;
    // Valid, and not driven by the primary soundtrack itself.
    bool isValidForPrimaryMix() const;
    // The sources the settings name: of every span with a source, enabled or not, when there is
    // a timeline; otherwise the top-level source.
    std::set<VideoAudioDuckingSource> detectorSources() const;
    // Whether the ducking is active somewhere inside the open range (start, end).
    bool intersectsEffect(double start, double end) const;
    // The sources that drive the ducking inside the range.
    std::set<VideoAudioDuckingSource> activeDetectorSources(double start, double end) const;
    // Cuts the interval to the kept range [from, to] of an edit and moves it by `by` seconds;
    // an interval wholly outside the kept range switches the ducking off and becomes the whole
    // kept range moved.
    void retimeInterval(double from, double to, double by);
};

// The reader is strict: "enabled", "attenuationDB", "thresholdDB", "attack" and "release" are
// required and the defaults above are not filled in; "source", "interval" and "timeline" may be
// missing.
void to_json(Json& j, const VideoAudioDucking& ducking);
void from_json(const Json& j, VideoAudioDucking& ducking);

} // namespace morvane
