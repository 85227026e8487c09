/*
 * Fills the graph's queue with the mixed sound of an item on a worker thread that lives as long as
 * the pipeline. The worker opens a feed per audio track, waits for the pictures, then sums the
 * feeds and the timeline sound into one block after another until the plan's duration is reached
 * or the pipeline is destroyed. Blocks count output frames, while their times are timeline ticks,
 * with the rate converting between the two. Sound that cannot be read turns into silence, and the
 * blocks go on.
 */
#include "platform/av/AudioPipeline.h"

#include "platform/av/AudioReader.h"
#include "platform/av/AudioTrackFeed.h"
#include "platform/av/MediaTime.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <vector>

namespace morvane::av {
namespace {

constexpr std::int64_t ticksPerFrame = MediaTime::ticksPerSecond / AudioOutput::sampleRate;

// The timeline sound of the item's audio source on the output frame grid: rendered in timeline
// frames from the pipeline's start and brought to the rate like a track.
class SourceFeed {
public:
    SourceFeed(AudioSource& source, std::int64_t start, double rate)
        : source(source), position(start) {
        speed.begin(rate);
    }

    // Adds the next `count` frames of the grid into `output`.
    void add(float* output, std::int64_t count) {
        // The stage asks for as many timeline frames as it needs, so `position` advances by what
        // it asked for, not by `count`.
        speed.produce(samples, count, [this](float* into, std::int64_t frames) {
            source.render(into, frames, position);
            position += frames * ticksPerFrame;
        });
        for (std::size_t i = 0; i < std::size_t(count) * 2; ++i)
            output[i] += samples[i];
    }

private:
    AudioSource& source;
    // Ticks of the next timeline frame to render.
    std::int64_t position;
    AudioSpeedStage speed;
    std::vector<float> samples;
};

} // namespace

// `worker` is declared last, so the thread starts when the other members, `stopping` among them,
// are ready.
AudioPipeline::AudioPipeline(std::shared_ptr<const PlaybackPlan> playing, std::int64_t from,
                             double playbackRate, AudioGraph& audioGraph, std::uint64_t stretch,
                             std::function<void()> prerolled)
    : plan(std::move(playing)), start(from), rate(playbackRate), graph(audioGraph), epoch(stretch),
      waitForPictures(std::move(prerolled)), worker([this] { run(); }) {}

AudioPipeline::~AudioPipeline() {
    graph.queue().interrupt([this] { stopping = true; });
    // The thread uses the members and the graph, so it must end before they go; the graph has to
    // outlive the pipeline.
    worker.join();
}

void AudioPipeline::run() {
    std::vector<std::unique_ptr<AudioTrackFeed>> feeds;
    try {
        for (const auto& track : plan->composition.tracks())
            if (track.type == MediaType::audio)
                feeds.push_back(std::make_unique<AudioTrackFeed>(track, plan->mix, start, rate));
    } catch (const std::exception& error) {
        qWarning("Playback cannot read sound: %s", error.what());
        // One track that cannot be opened silences them all; the timeline sound still plays.
        feeds.clear();
    }
    std::optional<SourceFeed> timeline;
    if (plan->timelineAudio)
        timeline.emplace(*plan->timelineAudio, start, rate);
    if (waitForPictures)
        waitForPictures();
    const double ticksPerOutputFrame = rate * double(ticksPerFrame);
    std::int64_t frame = 0;
    AudioBlockQueue& queue = graph.queue();
    while (!stopping) {
        // Worked out from the frame count each time, so that rounding errors do not add up over
        // the blocks.
        const std::int64_t time = start + std::llround(double(frame) * ticksPerOutputFrame);
        if (time >= plan->duration)
            break;
        AudioBlockQueue::Block* block = queue.waitForSlot([this] { return stopping.load(); });
        if (!block)
            break;
        // The last block is cut at the item's end: at rate 2, 3000 remaining timeline frames make
        // 1500 output frames, a block of 1024 and one of 476. Rounding up keeps the count at 1 or
        // more.
        const std::int64_t count = std::min<std::int64_t>(
            AudioBlockQueue::blockFrames,
            std::int64_t(std::ceil(double(plan->duration - time) / ticksPerOutputFrame)));
        std::fill_n(block->samples, count * 2, 0.0f);
        try {
            for (auto& feed : feeds)
                feed->add(block->samples, frame, count);
            if (timeline)
                timeline->add(block->samples, count);
        } catch (const std::exception& error) {
            // A damaged or vanished file falls silent; the clock goes on.
            qWarning("Playback cannot read sound: %s", error.what());
            feeds.clear();
            // Some feeds may have added their sound before the failure, so the block is wiped
            // whole.
            std::fill_n(block->samples, count * 2, 0.0f);
        }
        block->frames = count;
        block->time = time;
        block->rate = rate;
        block->epoch = epoch;
        // The consumer may read the block from here on, so its fields are set before.
        queue.push();
        frame += count;
    }
}

} // namespace morvane::av
