#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace RubberBand {
class RubberBandStretcher;
}

namespace morvane::av {

// Changes the speed of 48 kHz interleaved float stereo sound and keeps its pitch: Rubber Band in
// real-time mode with its finer engine and short window. Feed input with process(), take the
// output with retrieve(); one thread at a time may use a stretcher.
//
// Alignment: the output needs no delay compensation. After construction or reset() the
// stretcher feeds Rubber Band its preferred start padding of silence and drops its start delay
// from the output, so that at a constant speed output frame k sounds input frame k·speed
// (exact but for the smearing of the spectral processing: the start of a sound lands within
// about 15 ms of output of its place, 5 ms at speed 1). finish() ends the output at the frame
// that matches the end of the input, so n input frames give round(n / speed) output frames; it
// pushes the tail out with silence, because Rubber Band's final block in real-time mode leaves
// the last window or more inside.
//
// A speed change takes effect inside Rubber Band from the next block it analyses, which the
// library does not tell. The stretcher assumes that block sounds after the output produced so far
// (retrieved or available) plus Rubber Band's synthesis delay at the old speed. This is
// approximate: measured on tone starts the mapping stays within about 700 input frames (15 ms)
// for changes among 0.5, 1, 2 and 4; the remaining error shifts the output by up to that many
// frames times |1/old − 1/new|. Changes to and from 16× were measured less closely.
// inputPosition() follows this mapping, and finish() ends the output where it puts the end of
// the input.
class TimeStretcher {
public:
    static constexpr double minimumSpeed = 0.25;
    static constexpr double maximumSpeed = 16;

    TimeStretcher(); // speed 1
    ~TimeStretcher();
    TimeStretcher(const TimeStretcher&) = delete;
    TimeStretcher& operator=(const TimeStretcher&) = delete;

    // Playback speed: 2 means twice as fast (output half as long). 0.25…16, else throws
    // std::invalid_argument. May change between blocks; the sound goes on smoothly.
    void setSpeed(double speed);
    double speed() const { return currentSpeed; }
    // Forgets all audio and starts anew (after a seek), with the start padding and delay
    // handling redone. The speed stays, and so does sameChannels.
    void reset();
    // For input whose two channels are the same sample for sample: Rubber Band then stretches
    // one of them and the output repeats it, the very samples that stretching both gives for
    // less than half the work (the other channel of the input is not read). Takes effect before
    // the first input after construction or reset(); ignored once input has come.
    void setSameChannels(bool same);
    // Feeds input frames (interleaved stereo). Ignored after finish() until reset().
    void process(const float* interleaved, std::int64_t frames);
    // Marks the end of the input: the output up to the frame matching the last input frame
    // becomes available, and nothing after it.
    void finish();
    // Output frames ready to retrieve.
    std::int64_t available() const;
    // Copies up to `frames` output frames; returns how many.
    std::int64_t retrieve(float* interleaved, std::int64_t frames);
    // Input frames the stretcher wants before it can give more output (0 after finish()).
    std::int64_t framesRequired() const;
    // The input position, in frames since reset(), that the next retrieved output frame sounds.
    double inputPosition() const;

private:
    // From output frame `output` on, input advances by `speed` frames per output frame from
    // input frame `input`.
    struct Segment {
        double output = 0;
        double input = 0;
        double speed = 1;
    };

    void makeStretcher(int channels);
    void start();
    void feed(const float* interleaved, std::int64_t frames);
    void dropStartDelay();
    std::int64_t outputFor(double input) const;

    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
    double currentSpeed = 1;
    bool sameChannels = false;
    bool started = false;
    bool finished = false;
    std::int64_t delayToDrop = 0;
    std::int64_t inputFrames = 0;     // fed since reset(), without the padding
    std::int64_t retrievedFrames = 0; // since reset()
    std::int64_t endFrame = 0;        // the last output frame + 1, once finished
    std::deque<Segment> segments;     // the last one is the current speed's
    std::vector<float> left;
    std::vector<float> right;
};

} // namespace morvane::av
