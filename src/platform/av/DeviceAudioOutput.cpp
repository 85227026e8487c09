#include "platform/av/DeviceAudioOutput.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <vector>

namespace morvane::av {

namespace {

using namespace std::chrono_literals;

// How far playedFrames() runs on from the last reading of the device: two blocks, so that a
// thread held up elsewhere cannot carry the clock past the sound.
constexpr auto extrapolationLimit = 20ms;
// The pause after a device that could not be made writable, before the next try.
constexpr auto retryDelay = 100ms;

std::int16_t toInt16(float sample) {
    return static_cast<std::int16_t>(std::lrint(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
}

} // namespace

DeviceAudioOutput::DeviceAudioOutput(QString device, bool floats)
    : device(std::move(device)), floats(floats) {}

// The subclasses stop the thread: it calls their operations.
DeviceAudioOutput::~DeviceAudioOutput() = default;

void DeviceAudioOutput::setFailureHandler(Failure handler) {
    failure = std::move(handler);
}

void DeviceAudioOutput::start(Pull pull) {
    stop();
    stopping = false;
    pulled = 0;
    written = 0;
    setHeard(Heard{0, Clock::now(), false});
    thread = std::thread([this, pull = std::move(pull)] { run(pull); });
}

void DeviceAudioOutput::stop() {
    if (!thread.joinable())
        return;
    stopping = true;
    thread.join();
    if (const auto reached = silent.end()) {
        pulled = reached->pulled;
        setHeard(Heard{reached->played, Clock::now(), false});
        return;
    }
    // What the device still holds is not heard any more.
    discard();
    std::lock_guard lock(heardMutex);
    heard.playing = false;
}

std::int64_t DeviceAudioOutput::pulledFrames() const {
    return silent.pulledFrames().value_or(pulled.load());
}

std::int64_t DeviceAudioOutput::playedFrames() const {
    if (const auto played = silent.playedFrames())
        return *played;
    const auto now = Clock::now();
    Heard copy;
    {
        std::lock_guard lock(heardMutex);
        copy = heard;
    }
    std::int64_t frames = copy.frames;
    if (copy.playing) {
        const auto since = std::clamp<Clock::duration>(now - copy.at, 0s, extrapolationLimit);
        frames += std::chrono::duration_cast<std::chrono::microseconds>(since).count() *
                  sampleRate / 1'000'000;
    }
    return std::min<std::int64_t>(frames, pulled);
}

bool DeviceAudioOutput::isSilent() const {
    return silent.pulledFrames().has_value();
}

void DeviceAudioOutput::setHeard(Heard value) {
    std::lock_guard lock(heardMutex);
    heard = value;
}

void DeviceAudioOutput::run(const Pull& pull) {
    std::vector<float> samples(std::size_t(blockFrames * channels));
    std::vector<std::int16_t> integers(floats ? 0 : samples.size());
    int failures = 0;
    while (!stopping) {
        if (pull)
            pull(samples.data(), blockFrames);
        else
            std::fill(samples.begin(), samples.end(), 0.0f);
        pulled += blockFrames;
        if (!floats)
            std::transform(samples.begin(), samples.end(), integers.begin(), toInt16);
        const void* block = floats ? static_cast<const void*>(samples.data()) : integers.data();
        if (write(block, blockFrames)) {
            failures = 0;
            written += blockFrames;
            if (const std::optional<std::int64_t> held = heldFrames()) {
                setHeard(Heard{std::max<std::int64_t>(0, written - *held), Clock::now(), true});
            } else {
                std::lock_guard lock(heardMutex);
                heard.playing = false;
            }
            continue;
        }
        // What the device held is lost: the heard frames go on from the next block written, so
        // the clock names the sound that is heard next.
        written = pulled;
        setHeard(Heard{written, Clock::now(), false});
        if (++failures >= failuresBeforeFallback) {
            qWarning("Audio output \"%s\" does not work; playing on without sound",
                     qUtf8Printable(device));
            silent.begin(pull, {pulled, written});
            if (failure)
                failure(device);
            return;
        }
        qWarning("Audio output \"%s\" failed; trying it again", qUtf8Printable(device));
        if (!recover())
            std::this_thread::sleep_for(retryDelay);
    }
}

} // namespace morvane::av
