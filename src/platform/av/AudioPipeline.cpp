#include "platform/av/AudioPipeline.h"

#include "platform/av/AudioReader.h"
#include "platform/av/MediaTime.h"
#include "platform/av/TimeStretcher.h"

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

// Brings sound read in frames of its own time to the output at a speed, keeping the pitch.
class SpeedStage {
public:
    void begin(double newSpeed) {
        speed = newSpeed;
        direct = std::abs(speed - 1.0) < 1e-9;
        // Beyond what the stretcher can do, the sound is silent.
        silent = !direct && !stretchable(speed);
        if (!direct && !silent) {
            stretcher.reset();
            stretcher.setSpeed(speed);
        }
    }

    // Whether the sound that follows on from the input read so far can go on through the
    // stretcher at a new speed, without a new start: it is stretching now and can at that speed.
    bool canContinue(double newSpeed) const { return !direct && !silent && stretchable(newSpeed); }

    // Goes on at a new speed with the sound the stretcher holds (see canContinue), as the steps
    // of a ramp follow each other: a new start would drop what it holds and fade in afresh at
    // every step.
    void continueAt(double newSpeed) {
        speed = newSpeed;
        stretcher.setSpeed(speed);
    }

    // Fills `samples` with the next `count` output frames; `read(into, frames)` writes the next
    // `frames` input frames.
    template <typename Read>
    void produce(std::vector<float>& samples, std::int64_t count, Read&& read) {
        samples.assign(std::size_t(count) * 2, 0.0f);
        if (silent)
            return;
        if (direct) {
            read(samples.data(), count);
            return;
        }
        std::int64_t have = 0;
        while (have < count) {
            if (stretcher.available() > 0) {
                have += stretcher.retrieve(samples.data() + have * 2, count - have);
                continue;
            }
            const std::int64_t chunk =
                std::clamp<std::int64_t>(stretcher.framesRequired(), 256, 8192);
            input.assign(std::size_t(chunk) * 2, 0.0f);
            read(input.data(), chunk);
            stretcher.process(input.data(), chunk);
        }
    }

private:
    static bool stretchable(double speed) {
        return speed >= TimeStretcher::minimumSpeed && speed <= TimeStretcher::maximumSpeed;
    }

    double speed = 1;
    bool direct = true;
    bool silent = false;
    TimeStretcher stretcher;
    std::vector<float> input;
};

// The sound of one audio track, rendered on the output frame grid of a pipeline: output frame
// n sounds at start + n · rate / 48 000 s of the item's timeline.
class TrackFeed {
public:
    TrackFeed(const CompositionTrack& track, const AudioMix& mix, std::int64_t start, double rate)
        : track(track), mix(mix), start(start), rate(rate) {}

    // Adds frames [first, first + count) of the grid into `output`.
    void add(float* output, std::int64_t first, std::int64_t count) {
        std::int64_t done = 0;
        while (done < count) {
            const std::int64_t n = first + done;
            const std::int64_t time = timeOf(n);
            const CompositionSegment* segment = segmentAt(time);
            if (!segment) {
                current = nullptr;
                // Silent up to the next segment.
                const std::int64_t next = nextSegmentStart(time);
                done += std::clamp<std::int64_t>(frameAt(next) - n, 1, count - done);
                continue;
            }
            if (segment != current)
                begin(*segment, time);
            const std::int64_t runEnd = std::max(frameAt(segment->target.end()), n + 1);
            const std::int64_t length = std::min(count - done, runEnd - n);
            if (segment->kind == CompositionSegment::Kind::media) {
                produce(length);
                for (std::int64_t i = 0; i < length; ++i) {
                    const float gain = mix.volume(track.id, timeOf(n + i));
                    float* target = output + (done + i) * 2;
                    target[0] += samples[std::size_t(i) * 2] * gain;
                    target[1] += samples[std::size_t(i) * 2 + 1] * gain;
                }
            }
            done += length;
        }
    }

private:
    std::int64_t timeOf(std::int64_t frame) const {
        return start + std::llround(double(frame) * rate * double(ticksPerFrame));
    }
    // The first grid frame that sounds at or after `time`.
    std::int64_t frameAt(std::int64_t time) const {
        return std::int64_t(std::ceil(double(time - start) / (rate * double(ticksPerFrame))));
    }
    // Moves the cursor to the first segment that ends after `time`. Playback moves forward a
    // block at a time, so the cursor's own segment or the next one is nearly always the answer;
    // a jump searches.
    void seekCursor(std::int64_t time) {
        const auto& segments = track.segments;
        for (int step = 0; step < 2 && cursor < segments.size(); ++step, ++cursor) {
            const bool endsAfter = segments[cursor].target.end() > time;
            const bool previousEndsBefore =
                cursor == 0 || segments[cursor - 1].target.end() <= time;
            if (endsAfter && previousEndsBefore)
                return;
        }
        cursor = std::size_t(track.firstEndingAfter(time) - segments.begin());
    }
    const CompositionSegment* segmentAt(std::int64_t time) {
        seekCursor(time);
        return cursor < track.segments.size() && track.segments[cursor].target.contains(time)
                   ? &track.segments[cursor]
                   : nullptr;
    }
    std::int64_t nextSegmentStart(std::int64_t time) {
        seekCursor(time);
        for (std::size_t i = cursor; i < track.segments.size(); ++i)
            if (track.segments[i].target.start > time)
                return track.segments[i].target.start;
        return std::numeric_limits<std::int64_t>::max() / 2;
    }

    void begin(const CompositionSegment& segment, std::int64_t time) {
        const CompositionSegment* previous = current;
        current = &segment;
        if (segment.kind != CompositionSegment::Kind::media)
            return;
        const double segmentSpeed =
            segment.target.duration > 0
                ? double(segment.source.duration) / double(segment.target.duration)
                : 1.0;
        // A segment that goes on where the one before it ended in the same file (the next step
        // of a ramp) keeps the stretcher and what it read ahead.
        if (previous && previous->kind == CompositionSegment::Kind::media &&
            previous->target.end() == segment.target.start && previous->path == segment.path &&
            previous->sourceTrackId == segment.sourceTrackId &&
            previous->source.end() == segment.source.start &&
            speed.canContinue(rate * segmentSpeed)) {
            speed.continueAt(rate * segmentSpeed);
            return;
        }
        reader = &readerFor(segment.path, segment.sourceTrackId);
        sourcePosition = MediaTime::ticksToUnits(segment.sourceTime(time), AudioReader::sampleRate);
        speed.begin(rate * segmentSpeed);
    }

    // Fills `samples` with the next `count` frames of the current segment.
    void produce(std::int64_t count) {
        speed.produce(samples, count, [this](float* into, std::int64_t frames) {
            const std::vector<float> read = reader->read(sourcePosition, frames);
            std::copy(read.begin(), read.end(), into);
            sourcePosition += frames;
        });
    }

    AudioReader& readerFor(const QString& path, int trackId) {
        auto& slot = readers[{path, trackId}];
        if (!slot)
            slot = std::make_unique<AudioReader>(path, trackId);
        return *slot;
    }

    const CompositionTrack& track;
    const AudioMix& mix;
    std::int64_t start;
    double rate;
    const CompositionSegment* current = nullptr;
    // The index of the first segment that ends after the last time looked up.
    std::size_t cursor = 0;
    AudioReader* reader = nullptr;
    std::map<std::pair<QString, int>, std::unique_ptr<AudioReader>> readers;
    std::int64_t sourcePosition = 0;
    SpeedStage speed;
    std::vector<float> samples;
};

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
    SpeedStage speed;
    std::vector<float> samples;
};

} // namespace

AudioPipeline::AudioPipeline(std::shared_ptr<const PlaybackPlan> playing, std::int64_t from,
                             double playbackRate, AudioGraph& audioGraph, std::uint64_t stretch,
                             std::function<void()> prerolled)
    : plan(std::move(playing)), start(from), rate(playbackRate), graph(audioGraph), epoch(stretch),
      waitForPictures(std::move(prerolled)), worker([this] { run(); }) {}

AudioPipeline::~AudioPipeline() {
    graph.queue().interrupt([this] { stopping = true; });
    worker.join();
}

void AudioPipeline::run() {
    std::vector<std::unique_ptr<TrackFeed>> feeds;
    try {
        for (const auto& track : plan->composition.tracks())
            if (track.type == MediaType::audio)
                feeds.push_back(std::make_unique<TrackFeed>(track, plan->mix, start, rate));
    } catch (const std::exception& error) {
        qWarning("Playback cannot read sound: %s", error.what());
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
        const std::int64_t time = start + std::llround(double(frame) * ticksPerOutputFrame);
        if (time >= plan->duration)
            break;
        AudioBlockQueue::Block* block = queue.waitForSlot([this] { return stopping.load(); });
        if (!block)
            break;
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
            std::fill_n(block->samples, count * 2, 0.0f);
        }
        block->frames = count;
        block->time = time;
        block->rate = rate;
        block->epoch = epoch;
        queue.push();
        frame += count;
    }
}

} // namespace morvane::av
