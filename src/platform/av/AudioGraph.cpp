/*
 * Feeds the output from the block queue and works out which timeline time is being heard. Each
 * pull copies queued frames, runs the processors and the gain, and notes in `pending` which output
 * frames carry which times. That note is copied to `published`, from which `heardTime` reads under
 * a lock. The epoch ties it together: blocks and clocks of an older one no longer count.
 */
#include "platform/av/AudioGraph.h"

#include "platform/av/MediaTime.h"

#include <algorithm>
#include <cmath>

namespace morvane::av {
namespace {

constexpr std::int64_t ticksPerFrame = MediaTime::ticksPerSecond / AudioOutput::sampleRate;

std::int64_t ticksFor(std::int64_t frames, double rate) {
    return std::llround(double(frames) * rate * double(ticksPerFrame));
}

} // namespace

AudioGraph::AudioGraph(std::unique_ptr<AudioOutput> output) : device(std::move(output)) {
    // The output may pull at once, so this waits for the constructor's body, when the members
    // exist.
    device->start([this](float* buffer, std::int64_t frames) { pull(buffer, frames); });
}

AudioGraph::~AudioGraph() {
    // `device` is declared first and so destroyed last; without this stop it could pull from a
    // queue already gone.
    device->stop();
}

std::uint64_t AudioGraph::beginEpoch() {
    return currentEpoch.fetch_add(1) + 1;
}

std::optional<std::int64_t> AudioGraph::heardTime() const {
    Clock clock;
    {
        std::lock_guard lock(clockMutex);
        clock = published;
    }
    if (!clock.started || clock.epoch != currentEpoch.load())
        return std::nullopt;
    const std::int64_t played = device->playedFrames();
    if (played <= clock.firstFrame)
        return clock.firstTime;
    if (played >= clock.lastFrame)
        return clock.lastTime;
    // Counts back from the last frame pulled: at rate 2, with 480 frames still unheard, the time
    // is 960 timeline frames before `lastTime`.
    return std::max(clock.firstTime,
                    clock.lastTime - ticksFor(clock.lastFrame - played, clock.rate));
}

void AudioGraph::addProcessor(std::shared_ptr<AudioProcessor> processor) {
    std::lock_guard lock(processorMutex);
    processors.push_back(std::move(processor));
}

// A pull holds the mutex while it renders, so once this returns the processor is no longer
// running. It must not be called from inside `render`.
void AudioGraph::removeProcessor(const std::shared_ptr<AudioProcessor>& processor) {
    std::lock_guard lock(processorMutex);
    std::erase(processors, processor);
}

void AudioGraph::runProcessors(float* buffer, std::int64_t frames, std::int64_t time, double rate) {
    if (!processorsLocked)
        return;
    for (const auto& processor : processors)
        processor->render(buffer, frames, MediaTime::seconds(time), rate);
}

void AudioGraph::pull(float* buffer, std::int64_t frames) {
    std::fill(buffer, buffer + frames * AudioOutput::channels, 0.0f);
    // Read once, so that one pull keeps to one epoch even if a new one begins meanwhile.
    const std::uint64_t epoch = currentEpoch.load();
    // A processor being added or removed just now sits this block out.
    processorsLocked = processorMutex.try_lock();
    std::int64_t done = 0;
    while (done < frames) {
        AudioBlockQueue::Block* block = blocks.front();
        if (!block)
            break;
        if (block->epoch != epoch) {
            blocks.pop();
            // The offset belongs to the block just released.
            frontOffset = 0;
            continue;
        }
        // With 24 frames left in the front block, a pull of 512 takes those 24, then 488 from the
        // next block.
        const std::int64_t count = std::min(block->frames - frontOffset, frames - done);
        float* target = buffer + done * AudioOutput::channels;
        std::copy_n(block->samples + frontOffset * AudioOutput::channels,
                    count * AudioOutput::channels, target);
        const std::int64_t time = block->time + ticksFor(frontOffset, block->rate);
        if (!pending.started || pending.epoch != epoch) {
            pending = Clock{};
            pending.epoch = epoch;
            pending.started = true;
            pending.firstFrame = pulled + done;
            pending.firstTime = time;
        }
        runProcessors(target, count, time, block->rate);
        done += count;
        frontOffset += count;
        pending.lastFrame = pulled + done;
        pending.lastTime = block->time + ticksFor(frontOffset, block->rate);
        pending.rate = block->rate;
        if (frontOffset == block->frames) {
            blocks.pop();
            frontOffset = 0;
        }
    }
    if (processorsLocked)
        processorMutex.unlock();
    processorsLocked = false;

    const float gain = outputGain.load();
    if (gain != 1.0f)
        for (std::int64_t i = 0; i < done * AudioOutput::channels; ++i)
            buffer[i] *= gain;
    // Silence counts too, which keeps these indices in step with the device's `playedFrames`.
    pulled += frames;
    // If a reader holds the lock, the older clock stands until a later pull; `pending` keeps
    // running, so nothing is lost.
    if (pending.started && clockMutex.try_lock()) {
        published = pending;
        clockMutex.unlock();
    }
}

} // namespace morvane::av
