#include "platform/av/TimeStretcher.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace morvane::av {

namespace {

using RubberBand::RubberBandStretcher;

constexpr int sampleRate = 48000;
constexpr int channels = 2;
constexpr std::int64_t blockFrames = 4096;
// finish() feeds at most this much silence to push the last input through.
constexpr std::int64_t maximumFlushFrames = 10 * sampleRate;

} // namespace

TimeStretcher::TimeStretcher() : segments{Segment{}}, left(blockFrames), right(blockFrames) {
    makeStretcher(channels);
}

// The finer engine keeps a steady tone at its level and pitch at every speed (the faster one's
// false transients cancel part of a tone sped up: 1.1 dB low at 2x, 4.4 dB at 4x, with its pitch
// off by up to 3 %). Its short window keeps the start of a sound within the same smear as the
// faster engine's, needs no new window (an allocation) when the speed changes, and costs less.
// Its channels are processed together, and two channels that are the same give the same output
// samples as one of them stretched alone.
void TimeStretcher::makeStretcher(int count) {
    stretcher = std::make_unique<RubberBandStretcher>(
        sampleRate, count,
        RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFiner |
            RubberBandStretcher::OptionWindowShort | RubberBandStretcher::OptionPitchHighQuality |
            RubberBandStretcher::OptionChannelsTogether | RubberBandStretcher::OptionThreadingNever,
        1.0);
    stretcher->setMaxProcessSize(blockFrames);
    if (currentSpeed != 1)
        stretcher->setTimeRatio(1.0 / currentSpeed);
}

void TimeStretcher::setSameChannels(bool same) {
    if (started || same == sameChannels)
        return;
    sameChannels = same;
    makeStretcher(same ? 1 : channels);
}

TimeStretcher::~TimeStretcher() = default;

void TimeStretcher::setSpeed(double speed) {
    if (!(speed >= minimumSpeed && speed <= maximumSpeed))
        throw std::invalid_argument("TimeStretcher: speed out of range");
    if (speed == currentSpeed)
        return;
    // Rubber Band applies the new ratio from the next block it analyses, whose output comes
    // after what it produced so far plus its synthesis delay at the old ratio.
    const double delay = double(stretcher->getStartDelay());
    currentSpeed = speed;
    stretcher->setTimeRatio(1.0 / speed);
    if (!started) {
        segments = {Segment{0, 0, speed}};
        return;
    }
    const double output = double(retrievedFrames + available()) + delay;
    const Segment& last = segments.back();
    segments.push_back({output, last.input + (output - last.output) * last.speed, speed});
}

void TimeStretcher::reset() {
    stretcher->reset();
    started = false;
    finished = false;
    delayToDrop = 0;
    inputFrames = 0;
    retrievedFrames = 0;
    endFrame = 0;
    segments = {Segment{0, 0, currentSpeed}};
}

void TimeStretcher::start() {
    started = true;
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    float* planes[] = {left.data(), right.data()};
    for (auto pad = std::int64_t(stretcher->getPreferredStartPad()); pad > 0;) {
        const std::int64_t frames = std::min(pad, blockFrames);
        stretcher->process(planes, std::size_t(frames), false);
        pad -= frames;
    }
    delayToDrop = std::int64_t(stretcher->getStartDelay());
    dropStartDelay();
}

void TimeStretcher::process(const float* interleaved, std::int64_t frames) {
    if (finished)
        return;
    if (!started)
        start();
    feed(interleaved, frames);
    inputFrames += frames;
}

void TimeStretcher::feed(const float* interleaved, std::int64_t frames) {
    float* planes[] = {left.data(), right.data()};
    while (frames > 0) {
        const std::int64_t count = std::min(frames, blockFrames);
        for (std::int64_t i = 0; i < count; ++i)
            left[std::size_t(i)] = interleaved ? interleaved[2 * i] : 0.0f;
        if (!sameChannels)
            for (std::int64_t i = 0; i < count; ++i)
                right[std::size_t(i)] = interleaved ? interleaved[2 * i + 1] : 0.0f;
        stretcher->process(planes, std::size_t(count), false);
        dropStartDelay();
        if (interleaved)
            interleaved += count * channels;
        frames -= count;
    }
}

void TimeStretcher::dropStartDelay() {
    float* planes[] = {left.data(), right.data()};
    while (delayToDrop > 0) {
        const int ready = stretcher->available();
        if (ready <= 0)
            return;
        const auto count = std::min({std::int64_t(ready), delayToDrop, blockFrames});
        delayToDrop -= std::int64_t(stretcher->retrieve(planes, std::size_t(count)));
    }
}

void TimeStretcher::finish() {
    if (finished)
        return;
    if (!started)
        start();
    endFrame = outputFor(double(inputFrames));
    // Rubber Band's final block in real-time mode leaves the tail of the sound inside the
    // stretcher; silence after the input pushes it out, and the output stops at endFrame.
    for (std::int64_t flushed = 0;
         retrievedFrames + available() < endFrame && flushed < maximumFlushFrames;
         flushed += blockFrames)
        feed(nullptr, blockFrames);
    finished = true;
}

std::int64_t TimeStretcher::outputFor(double input) const {
    const Segment& last = segments.back();
    return std::llround(last.output + (input - last.input) / last.speed);
}

std::int64_t TimeStretcher::available() const {
    if (delayToDrop > 0)
        return 0;
    const std::int64_t ready = std::max(0, stretcher->available());
    if (finished)
        return std::clamp<std::int64_t>(endFrame - retrievedFrames, 0, ready);
    return ready;
}

std::int64_t TimeStretcher::retrieve(float* interleaved, std::int64_t frames) {
    const std::int64_t wanted = std::min(frames, available());
    float* planes[] = {left.data(), right.data()};
    std::int64_t done = 0;
    while (done < wanted) {
        const std::int64_t count = std::min(wanted - done, blockFrames);
        const auto got = std::int64_t(stretcher->retrieve(planes, std::size_t(count)));
        // With one channel stretched, Rubber Band fills the first plane only.
        const std::vector<float>& second = sameChannels ? left : right;
        for (std::int64_t i = 0; i < got; ++i) {
            interleaved[2 * (done + i)] = left[std::size_t(i)];
            interleaved[2 * (done + i) + 1] = second[std::size_t(i)];
        }
        done += got;
        if (got < count)
            break;
    }
    retrievedFrames += done;
    while (segments.size() > 1 && segments[1].output <= double(retrievedFrames))
        segments.pop_front();
    return done;
}

std::int64_t TimeStretcher::framesRequired() const {
    if (finished)
        return 0;
    const auto required = std::int64_t(stretcher->getSamplesRequired());
    if (started)
        return required;
    return std::max<std::int64_t>(1, required - std::int64_t(stretcher->getPreferredStartPad()));
}

double TimeStretcher::inputPosition() const {
    const Segment& first = segments.front();
    return first.input + (double(retrievedFrames) - first.output) * first.speed;
}

} // namespace morvane::av
