/*
 * Turns a level curve into a table of ducking gains once, then answers lookups by interpolating in
 * it. Construction smooths a single table or, for an enabled timeline, builds a sub-envelope per
 * span; a lookup then picks the section that holds the frame and reads its table, and a frame in
 * no section has gain 1. Bounds are kept in 48 kHz local frames, so lookups at another rate
 * convert between the two clocks. Tables are const and shared by copies, which lets lookups run
 * without a lock.
 */
#include "audio/VideoAudioDuckingEnvelope.h"

#include "audio/VideoAudioClip.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace morvane {

namespace {

constexpr double clockRate = VideoAudioClip::sampleRate;

// Both times are rounded to the clock before subtracting, so the result lines up with the clip's
// first frame. It is negative for a time before the clip.
std::int64_t localFrame(const VideoAudioClip& clip, double time) {
    return VideoAudioClip::audioFrame(time) - clip.audioStartFrame();
}

// round(value) as a frame count of at least 1; huge or undefined products stay in range.
std::int64_t framesPerStep(double value) {
    const double rounded = std::round(value);
    // The negated test also catches NaN, which would otherwise reach the integer conversion. The
    // result is never 0, so it can be used as a divisor.
    if (!(rounded >= 1))
        return 1;
    constexpr double largest = double(std::numeric_limits<std::int64_t>::max() / 2);
    return std::int64_t(std::min(rounded, largest));
}

// Quotient and remainder of a frame that is not negative by a positive step. The 32-bit form
// covers 12 hours at 48 kHz and divides several times faster on the audio path.
std::pair<std::int64_t, std::int64_t> divide(std::int64_t frame, std::int64_t perStep) {
    constexpr std::int64_t small = std::numeric_limits<std::uint32_t>::max();
    if (frame <= small && perStep <= small) {
        const auto f = std::uint32_t(frame);
        const auto p = std::uint32_t(perStep);
        return {f / p, f % p};
    }
    return {frame / perStep, frame % perStep};
}

// The curve that drives a span without a source of its own, or one that names a source.
const VideoAudioRMS* spanReference(const VideoAudioClip& clip, const VideoAudioDuckingSpan& span,
                                   const VideoAudioRMS* reference,
                                   const VideoAudioDuckingEnvelope::References& references,
                                   const VideoAudioRMS* originalReference) {
    const auto& source = span.configuration.source;
    if (!source) {
        // The primary soundtrack has no default reference: it would duck under itself.
        if (clip.id == VideoAudioClip::primaryMixID())
            return nullptr;
        if (originalReference)
            return originalReference;
        return clip.ducking.source ? nullptr : reference;
    }
    // A curve supplied for exactly this source wins over the clip's own reference.
    if (const auto found = references.find(*source); found != references.end())
        return &found->second;
    // The clip's reference belongs to its top-level source, so it serves only spans naming that
    // same source. Any other span gets no curve and stays at unity.
    return clip.ducking.source == source ? reference : nullptr;
}

// The gains of one curve over `length` seconds from `origin`: value 0 is 1, then one value per
// step of a one-pole smoothing towards the ducked gain (attack) or back to 1 (release).
std::vector<float> smoothedGains(const VideoAudioDucking& ducking, const VideoAudioRMS& reference,
                                 double origin, double length) {
    const double step = reference.step;
    double count = std::ceil(length / step);
    // A NaN, zero or negative count ends as one step, and the upper limit bounds the memory a long
    // clip with a tiny step can take.
    count = count >= 1 ? std::min(count, VideoAudioDuckingEnvelope::maximumSteps) : 1;
    const auto steps = std::size_t(count);
    // Decibels become linear amplitude factors: -35 dB is about 0.018 and -12 dB about 0.251.
    const double threshold = std::pow(10.0, ducking.thresholdDB / 20);
    const double duck = std::pow(10.0, ducking.attenuationDB / 20);
    // The share of the distance to the target that remains after one step. With a step of 0.02 s
    // and an attack of 0.08 s it is exp(-0.25), about 0.78.
    const double attack = std::exp(-step / ducking.attack);
    const double release = std::exp(-step / ducking.release);

    std::vector<float> gains;
    gains.reserve(steps + 1);
    gains.push_back(1.0f);
    double gain = 1;
    for (std::size_t i = 0; i < steps; ++i) {
        // The level at the start of step i decides value i + 1, the gain at the end of that step.
        const double level = reference.level(origin + double(i) * step);
        const double target = level >= threshold ? duck : 1.0;
        const double coefficient = gain > target ? attack : release;
        // From 1 towards 0.251 with coefficient 0.78, the first ducked step gives about 0.83, and
        // later steps close in without overshooting.
        gain = target + coefficient * (gain - target);
        gains.push_back(float(gain));
    }
    return gains;
}

} // namespace

// The table is never null, and a single value marks a flat envelope that lookups return without
// interpolating.
VideoAudioDuckingEnvelope::VideoAudioDuckingEnvelope()
    : table(std::make_shared<const std::vector<float>>(1, 1.0f)),
      clockStepFrames(framesPerStep(clockRate * tableStep)) {}

VideoAudioDuckingEnvelope::VideoAudioDuckingEnvelope(double step, std::vector<float> gains,
                                                     std::int64_t originLocalFrame,
                                                     std::optional<std::int64_t> endLocalFrame,
                                                     std::int64_t returnFrameCount,
                                                     std::vector<Section> sections)
    : tableStep(step), table(std::make_shared<const std::vector<float>>(std::move(gains))),
      origin(originLocalFrame), intervalEnd(endLocalFrame), returnFrames(returnFrameCount),
      clockStepFrames(framesPerStep(clockRate * step)) {
    // An empty list leaves the pointer null, since lookups take a non-null pointer to mean that
    // sections exist.
    if (!sections.empty())
        parts = std::make_shared<const std::vector<Section>>(std::move(sections));
}

VideoAudioDuckingEnvelope::VideoAudioDuckingEnvelope(const VideoAudioClip& clip,
                                                     const VideoAudioRMS* reference,
                                                     const References& references,
                                                     const VideoAudioRMS* originalReference)
    : VideoAudioDuckingEnvelope() {
    // The step is taken over even if the curve turns out unusable below; the table then stays
    // flat, so the step is not used to index it.
    if (reference) {
        tableStep = reference->step;
        clockStepFrames = framesPerStep(clockRate * tableStep);
    }
    const VideoAudioDucking& ducking = clip.ducking;

    // A timeline that is switched off falls through to the top-level path, where the disabled
    // switch keeps the table flat.
    if (ducking.enabled && ducking.timeline) {
        std::vector<Section> sections;
        sections.reserve(ducking.timeline->size());
        for (const auto& span : *ducking.timeline) {
            // The copy keeps the clip's start. Unless the span's ducking has an interval,
            // smoothing therefore begins there, and at the span's start the gain already reflects
            // the levels before it.
            VideoAudioClip spanClip = clip;
            spanClip.end = std::min(span.end, clip.end);
            spanClip.ducking = span.configuration.ducking();
            // The original clip is passed, not the copy, because the choice depends on the clip's
            // top-level source.
            const VideoAudioRMS* chosen =
                spanReference(clip, span, reference, references, originalReference);
            // A span's table counts from the clip's start; its frame range is the span's own,
            // also past the clip's end.
            sections.push_back({localFrame(clip, span.start), localFrame(clip, span.end),
                                VideoAudioDuckingEnvelope(spanClip, chosen)});
        }
        if (!sections.empty())
            parts = std::make_shared<const std::vector<Section>>(std::move(sections));
        return;
    }

    const auto& interval = ducking.interval;
    const double timeOrigin = interval ? interval->start : clip.start;
    if (interval) {
        origin = localFrame(clip, timeOrigin);
        intervalEnd = localFrame(clip, interval->end);
        // The return takes at most half the interval. With a release of 0.35 s, a 1 s interval
        // returns over 0.35 s, a 0.4 s interval over 0.2 s, or 9600 frames.
        const double returnTime = std::min((interval->end - interval->start) / 2, ducking.release);
        returnFrames = std::max<std::int64_t>(VideoAudioClip::audioFrame(returnTime), 1);
    }
    // Leaving here keeps the one-value table, so the gain is 1 even where an interval has been
    // recorded. The step must be finite and positive because the smoothing divides by it.
    if (!ducking.enabled || !reference || !std::isfinite(reference->step) || reference->step <= 0 ||
        reference->levels.empty())
        return;
    const double length = interval ? interval->end - interval->start : clip.end - clip.start;
    table = std::make_shared<const std::vector<float>>(
        smoothedGains(ducking, *reference, timeOrigin, length));
}

const std::vector<VideoAudioDuckingEnvelope::Section>& VideoAudioDuckingEnvelope::sections() const {
    // A static empty list gives the returned reference something lasting to point to.
    static const std::vector<Section> none;
    return parts ? *parts : none;
}

std::size_t VideoAudioDuckingEnvelope::tableValueCount() const {
    std::size_t count = table->size();
    for (const auto& section : sections())
        count += section.envelope.gains().size();
    return count;
}

float VideoAudioDuckingEnvelope::gain(std::int64_t localFrame, double sampleRate) const {
    if (!parts)
        return tableGain(localFrame, sampleRate);
    // Section bounds count 48 kHz frames, so the frame is converted first: frame 12000 at 24 kHz
    // becomes 24000.
    const double clockFrame = std::round(double(localFrame) / (sampleRate / clockRate));
    // The last section that starts at or before the frame.
    const auto after = std::upper_bound(
        parts->begin(), parts->end(), clockFrame,
        [](double frame, const Section& section) { return frame < double(section.start); });
    // The frame lies before the first section.
    if (after == parts->begin())
        return 1.0f;
    const Section& section = *(after - 1);
    // Ends are exclusive, so gaps between sections and the time after the last one have gain 1.
    if (clockFrame >= double(section.end))
        return 1.0f;
    // The section's table gets the frame in the caller's own rate, since tableGain does its own
    // conversion.
    return section.envelope.tableGain(localFrame, sampleRate);
}

float VideoAudioDuckingEnvelope::tableGain(std::int64_t localFrame, double sampleRate) const {
    const std::vector<float>& values = *table;
    // This must come before the indexing below, which needs at least two values.
    if (values.size() == 1)
        return values[0];
    const bool onClock = sampleRate == clockRate;
    const std::int64_t perStep = onClock ? clockStepFrames : framesPerStep(sampleRate * tableStep);
    // The index of the last value that has a successor to interpolate towards.
    const auto last = std::int64_t(values.size()) - 2;
    const auto interpolated = [&](std::int64_t frame) {
        // At 960 frames per step, frame 1200 gives k = 1 and remainder 240, a quarter of the way
        // from value 1 to value 2.
        const auto [k, remainder] = divide(frame, perStep);
        // Past the table the last value holds, as it does for a time.
        if (k > last)
            return values[std::size_t(last) + 1];
        const float fraction = float(remainder) / float(perStep);
        return values[std::size_t(k)] +
               (values[std::size_t(k) + 1] - values[std::size_t(k)]) * fraction;
    };
    // Frames before the clip read value 0; the division needs a frame that is not negative.
    if (!intervalEnd)
        return interpolated(std::max<std::int64_t>(localFrame, 0));

    // The interval's bounds are scaled to the caller's rate, so the frame itself needs no
    // rounding.
    const double ratio = sampleRate / clockRate;
    const auto start = std::llround(ratio * double(origin));
    const auto end = std::llround(ratio * double(*intervalEnd));
    if (localFrame < start || localFrame >= end)
        return 1.0f;
    // Value 0 of the table belongs to the interval's start, not the clip's.
    const float base = interpolated(localFrame - start);
    const auto ramp = std::max<long long>(1, std::llround(ratio * double(returnFrames)));
    // Smoothstep back to exactly 1 over the last `ramp` frames of the interval.
    const float w = std::clamp(float(end - localFrame) / float(ramp), 0.0f, 1.0f);
    const float shape = w * w * (3 - 2 * w);
    // Only the distance from 1 is scaled. A base of 0.25 halfway through the return has shape 0.5
    // and gives 0.625.
    return 1 - (1 - base) * shape;
}

void VideoAudioDuckingEnvelope::gains(std::int64_t localFrame, std::int64_t count,
                                      double sampleRate, float* out) const {
    const std::vector<float>& values = *table;
    if (count <= 0)
        return;
    if (!parts && values.size() == 1) {
        std::fill(out, out + count, values[0]);
        return;
    }
    // These cases need a test per frame, or a clamp of negative frames, so they go through the
    // single lookup.
    if (parts || intervalEnd || localFrame < 0) {
        for (std::int64_t j = 0; j < count; ++j)
            out[j] = gain(localFrame + j, sampleRate);
        return;
    }
    // The table walked step by step: the same interpolation as tableGain, with the quotient and
    // remainder carried from frame to frame instead of divided out.
    const std::int64_t perStep =
        sampleRate == clockRate ? clockStepFrames : framesPerStep(sampleRate * tableStep);
    const auto last = std::int64_t(values.size()) - 2;
    auto [k, remainder] = divide(localFrame, perStep);
    const float divisor = float(perStep);
    std::int64_t j = 0;
    while (j < count && k <= last) {
        const float from = values[std::size_t(k)];
        const float rise = values[std::size_t(k) + 1] - from;
        // The first run may begin inside a step: at remainder 240 of 960, it covers 720 frames at
        // most. Later runs start at remainder 0.
        const std::int64_t run = std::min(count - j, perStep - remainder);
        // Each fraction is computed afresh from its remainder, not summed up, so rounding errors
        // do not build up along the run.
        for (std::int64_t i = 0; i < run; ++i)
            out[j + i] = from + rise * (float(remainder + i) / divisor);
        j += run;
        remainder = 0;
        ++k;
    }
    // Past the table the last value holds.
    if (j < count)
        std::fill(out + j, out + count, values[std::size_t(last) + 1]);
}

float VideoAudioDuckingEnvelope::gain(double localTime) const {
    const std::vector<float>& values = *table;
    if (!std::isfinite(localTime))
        return values[0];
    // Sections and intervals are bounded in frames, so the time is rounded to the clock; a
    // negative time becomes frame 0.
    if (parts || intervalEnd)
        return gain(VideoAudioClip::audioFrame(localTime), clockRate);
    if (values.size() == 1)
        return values[0];
    const double last = double(values.size() - 1);
    // Without them the time is used unrounded: with a step of 0.02 s, 0.025 s is position 1.25.
    double position = localTime / tableStep;
    position = position > 0 ? std::min(position, last) : 0;
    // Capping k keeps index + 1 inside the table. With four values, any time past the end has
    // position 3 and k = 2, so the fraction is 1 and the last value is returned.
    const double k = std::min(last - 1, std::floor(position));
    const auto index = std::size_t(k);
    return float(values[index] + (values[index + 1] - values[index]) * std::min(position - k, 1.0));
}

} // namespace morvane
