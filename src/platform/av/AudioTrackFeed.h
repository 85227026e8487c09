#pragma once

#include "platform/av/AudioMix.h"
#include "platform/av/AudioReader.h"
#include "platform/av/Composition.h"
#include "platform/av/MediaTime.h"
#include "platform/av/TimeStretcher.h"

#include <QString>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace morvane::av {

// Brings sound read in frames of its own time to the output at a speed, keeping the pitch.
class AudioSpeedStage {
public:
    // `sameChannels`: the input's two channels are the same throughout (see
    // TimeStretcher::setSameChannels).
    void begin(double newSpeed, bool sameChannels = false) {
        speed = newSpeed;
        direct = std::abs(speed - 1.0) < 1e-9;
        // Beyond what the stretcher can do, the sound is silent.
        silent = !direct && !stretchable(speed);
        if (!direct && !silent) {
            stretcher.reset();
            stretcher.setSameChannels(sameChannels);
            stretcher.setSpeed(speed);
        }
    }

    // Whether the sound goes through the stretcher at `speed`.
    static bool stretches(double speed) {
        return std::abs(speed - 1.0) >= 1e-9 && stretchable(speed);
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

// The sound of one audio track of a composition with its mix volumes, rendered on an output frame
// grid: output frame n sounds at start + n · rate / 48 000 s of the composition. Time-scaled
// segments keep their pitch; a run of segments that go on in one file shares one stretcher.
// When such a run comes back to the file's own speed, the sound crosses over from the stretcher
// to the file read at the exact place, because the stretcher's place drifts by some
// milliseconds over a run (tens at 2×) and would leave the rest of the sound early or late.
// Frames are asked for in order (a pipeline's blocks, an export's chunks).
class AudioTrackFeed {
    static constexpr std::int64_t ticksPerFrame =
        MediaTime::ticksPerSecond / AudioReader::sampleRate;
    static constexpr std::int64_t crossoverFrames = 480;
    // How far past a run's last segment its stretcher may read (its latency, a chunk and a
    // crossover at the highest speed take well under a second of the file).
    static constexpr std::int64_t runReadAhead = 5 * AudioReader::sampleRate;

public:
    // `looksAhead`: before a run of stretched segments starts, its stretch of a raw 48 kHz file
    // is read through once to see whether both channels are the same throughout, so that the
    // stretcher does the work of one channel (the same samples; an offline reader's choice: a
    // player's decoding thread must not stop to read ahead).
    AudioTrackFeed(const CompositionTrack& track, const AudioMix& mix, std::int64_t start,
                   double rate, bool looksAhead = false)
        : track(track), mix(mix), start(start), rate(rate), looksAhead(looksAhead) {}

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
        const double segmentSpeed = speedOf(segment);
        // A segment that goes on where the one before it ended in the same file (the next step
        // of a ramp) keeps the stretcher and what it read ahead.
        if (previous && previous->kind == CompositionSegment::Kind::media &&
            previous->target.end() == segment.target.start && previous->path == segment.path &&
            previous->sourceTrackId == segment.sourceTrackId &&
            previous->source.end() == segment.source.start &&
            speed().canContinue(rate * segmentSpeed)) {
            if (std::abs(rate * segmentSpeed - 1.0) >= 1e-9) {
                speed().continueAt(rate * segmentSpeed);
                return;
            }
            // The stretcher fades out from where it has got to while the file plays on from
            // the segment's own place.
            leavingPosition = sourcePosition;
            crossoverLeft = crossoverFrames;
            active = 1 - active;
        } else {
            crossoverLeft = 0;
        }
        reader = &readerFor(segment.path, segment.sourceTrackId);
        sourcePosition = MediaTime::ticksToUnits(segment.sourceTime(time), AudioReader::sampleRate);
        const bool same = looksAhead && AudioSpeedStage::stretches(rate * segmentSpeed) &&
                          sameChannels(segment, sourcePosition);
        speed().begin(rate * segmentSpeed, same);
    }

    static double speedOf(const CompositionSegment& segment) {
        return segment.target.duration > 0
                   ? double(segment.source.duration) / double(segment.target.duration)
                   : 1.0;
    }

    // Whether the file's two channels are the same sample for sample from `from` (a frame of
    // the file) to the end of the run of stretched segments that `first` begins, and a little
    // after it. Only a raw file at the output rate is read ahead: its samples are the file's
    // own wherever a read starts, so the reader gives the stretcher the very samples read here.
    bool sameChannels(const CompositionSegment& first, std::int64_t from) {
        const MediaTrack& file = reader->track();
        if (!file.codec.startsWith(QLatin1String("pcm_")) ||
            file.sampleRate != AudioReader::sampleRate)
            return false;
        const auto& segments = track.segments;
        auto last = segments.begin() + (&first - segments.data());
        for (auto next = last + 1; next != segments.end(); last = next++)
            if (next->kind != CompositionSegment::Kind::media || next->path != last->path ||
                next->sourceTrackId != last->sourceTrackId ||
                next->target.start != last->target.end() ||
                next->source.start != last->source.end() ||
                !AudioSpeedStage::stretches(rate * speedOf(*next)))
                break;
        const std::int64_t end =
            MediaTime::ticksToUnits(last->source.end(), AudioReader::sampleRate) + runReadAhead;
        AudioReader ahead(first.path, first.sourceTrackId);
        for (std::int64_t at = from; at < end; at += AudioReader::sampleRate) {
            const std::vector<float> block =
                ahead.read(at, std::min<std::int64_t>(AudioReader::sampleRate, end - at));
            for (std::size_t i = 0; i < block.size(); i += 2)
                if (std::bit_cast<std::uint32_t>(block[i]) !=
                    std::bit_cast<std::uint32_t>(block[i + 1]))
                    return false;
        }
        return true;
    }

    AudioSpeedStage& speed() { return stages[std::size_t(active)]; }

    // Fills `samples` with the next `count` frames of the current segment.
    void produce(std::int64_t count) {
        const auto readFrom = [this](std::int64_t& position) {
            return [this, &position](float* into, std::int64_t frames) {
                const std::vector<float> read = reader->read(position, frames);
                std::copy(read.begin(), read.end(), into);
                position += frames;
            };
        };
        speed().produce(samples, count, readFrom(sourcePosition));
        if (crossoverLeft == 0)
            return;
        const std::int64_t frames = std::min(count, crossoverLeft);
        stages[std::size_t(1 - active)].produce(leaving, frames, readFrom(leavingPosition));
        for (std::int64_t i = 0; i < frames; ++i) {
            const float weight =
                float(crossoverFrames - crossoverLeft + i + 1) / float(crossoverFrames + 1);
            for (std::size_t channel = 0; channel < 2; ++channel) {
                const std::size_t at = std::size_t(i) * 2 + channel;
                samples[at] = samples[at] * weight + leaving[at] * (1 - weight);
            }
        }
        crossoverLeft -= frames;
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
    bool looksAhead;
    const CompositionSegment* current = nullptr;
    // The index of the first segment that ends after the last time looked up.
    std::size_t cursor = 0;
    AudioReader* reader = nullptr;
    std::map<std::pair<QString, int>, std::unique_ptr<AudioReader>> readers;
    std::int64_t sourcePosition = 0;
    // The stage playing now and, while the sound crosses over to the file's own speed, the
    // stretcher it leaves with its own place in the file.
    std::array<AudioSpeedStage, 2> stages;
    int active = 0;
    std::int64_t leavingPosition = 0;
    std::int64_t crossoverLeft = 0;
    std::vector<float> samples;
    std::vector<float> leaving;
};

} // namespace morvane::av
