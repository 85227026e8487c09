#pragma once

#include "audio/VideoAudioDuckingSource.h"
#include "audio/VideoAudioRMS.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace morvane {

struct VideoAudioClip;

// The precomputed ducking gains of one clip: everything that plays or draws ducked audio only
// reads this table. Built once and never changed; copies share the table and the sections.
// Local frames count 48 kHz frames from the clip's first frame.
class VideoAudioDuckingEnvelope {
public:
    // The sub-envelope of one span of a ducking timeline over local frames [start, end).
    struct Section;
    using References = std::map<VideoAudioDuckingSource, VideoAudioRMS>;

    // The table step when no reference gives one.
    static constexpr double defaultStep = 0.02;
    // A table holds at most this many steps (plus its first value).
    static constexpr double maximumSteps = 3'000'000;

    // A flat envelope: gain 1 everywhere.
    VideoAudioDuckingEnvelope();
    // The envelope of `clip` under its ducking settings. `reference` is the level curve of the
    // clip's own side chain, `references` the curves of further sources that spans of a ducking
    // timeline name, `originalReference` the curve for spans that name none. Nothing fails:
    // whatever is missing or unusable gives unity gain.
    VideoAudioDuckingEnvelope(const VideoAudioClip& clip, const VideoAudioRMS* reference,
                              const References& references = {},
                              const VideoAudioRMS* originalReference = nullptr);
    // An envelope made of given values; `gains` must not be empty.
    VideoAudioDuckingEnvelope(double step, std::vector<float> gains,
                              std::int64_t originLocalFrame = 0,
                              std::optional<std::int64_t> endLocalFrame = std::nullopt,
                              std::int64_t returnFrameCount = 0,
                              std::vector<Section> sections = {});

    // Seconds between two table values.
    double step() const { return tableStep; }
    // Value k applies k × step after the origin; never empty.
    const std::vector<float>& gains() const { return *table; }
    // The local frame of value 0.
    std::int64_t originLocalFrame() const { return origin; }
    // The local frame at which the ducking interval ends, when there is one.
    std::optional<std::int64_t> endLocalFrame() const { return intervalEnd; }
    // The 48 kHz frames of the smooth return to unity that ends at endLocalFrame.
    std::int64_t returnFrameCount() const { return returnFrames; }
    // One per span of a ducking timeline, ascending; empty otherwise.
    const std::vector<Section>& sections() const;

    // The table values held, sections included (4 bytes each).
    std::size_t tableValueCount() const;

    // The gain at a local frame counted at `sampleRate` (positive) frames per second. Neither
    // allocates nor locks: it runs on the audio path.
    float gain(std::int64_t localFrame, double sampleRate) const;
    // The gains of `count` frames from `localFrame`, into `out`: each the value gain() gives
    // for its frame, without a division per frame where no interval or section applies. Neither
    // allocates nor locks.
    void gains(std::int64_t localFrame, std::int64_t count, double sampleRate, float* out) const;
    // The gain `localTime` seconds after the clip's start.
    float gain(double localTime) const;

private:
    float tableGain(std::int64_t localFrame, double sampleRate) const;

    double tableStep = defaultStep;
    std::shared_ptr<const std::vector<float>> table;
    std::int64_t origin = 0;
    std::optional<std::int64_t> intervalEnd;
    std::int64_t returnFrames = 0;
    // Null when there are no sections.
    std::shared_ptr<const std::vector<Section>> parts;
    // Frames per table step at 48 kHz, the rate of nearly every lookup.
    std::int64_t clockStepFrames = 1;
};

struct VideoAudioDuckingEnvelope::Section {
    std::int64_t start = 0;
    std::int64_t end = 0;
    // Never has sections itself.
    VideoAudioDuckingEnvelope envelope;
};

} // namespace morvane
