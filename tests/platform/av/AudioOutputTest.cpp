/*
 * Runs the outputs in real time and checks their two frame counts, pulled and played, against the
 * steady clock. An output calls the given pull function away from the test thread, so what that
 * function shares with a test is atomic, and the tests poll for progress instead of expecting it
 * at a fixed moment. The null output is checked for pace, stop, restart and destruction, the
 * capturing one for the samples it keeps, and the default one for a short silent run.
 */
#include "platform/av/AudioOutput.h"
#include "platform/av/CapturingAudioOutput.h"
#include "platform/av/NullAudioOutput.h"

#include <QAudioDevice>
#include <QMediaDevices>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace morvane::av {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::int64_t framesIn(Clock::duration duration) {
    // Multiplies before dividing, so that a duration under one second does not become 0: at 48
    // kHz, 10 ms is 10,000,000 * 48,000 / 1,000,000,000 = 480 frames. A part of a frame is
    // dropped.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count() *
           AudioOutput::sampleRate / 1'000'000'000;
}

// Waits (up to a generous deadline) until `done` holds.
template <typename Condition> bool waitFor(Condition done) {
    const auto deadline = Clock::now() + 20s;
    // The condition is tested before the deadline, so one that already holds passes at once. It
    // runs on the calling thread every 5 ms or so and may hold expectations of its own.
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Counts the calls of its pull function and remembers, once set, that a block had the wrong size.
struct PullCounter {
    std::atomic<int> calls = 0;
    std::atomic<bool> inside = false;
    std::atomic<bool> wrongSize = false;

    AudioOutput::Pull pull() {
        return [this](float* interleaved, std::int64_t frames) {
            // Stays true for the length of the call, so a test can see whether stop() returned
            // while a call was still running.
            inside = true;
            if (frames != NullAudioOutput::blockFrames)
                wrongSize = true;
            std::fill(interleaved, interleaved + frames * 2, 0.25f);
            ++calls;
            inside = false;
        };
    }
};

TEST(NullAudioOutput, PullsAtThePaceOfTheClock) {
    NullAudioOutput output;
    EXPECT_FALSE(output.isDevice());
    PullCounter counter;
    const auto before = Clock::now();
    output.start(counter.pull());

    // The heard frames never run ahead of the clock nor of the pulled frames, and never go back.
    std::int64_t lastPlayed = 0;
    const auto check = [&] {
        // Played is read before pulled, and the clock last. All three only grow, so progress
        // between the reads cannot break the upper bounds checked below.
        const std::int64_t played = output.playedFrames();
        const std::int64_t pulled = output.pulledFrames();
        // With 10 ms blocks at 48 kHz, three blocks are due at 20 ms: 1440 pulled frames against a
        // limit of 960 + 1 + 480 = 1441.
        const std::int64_t byClock = framesIn(Clock::now() - before) + 1; // rounding
        EXPECT_GE(played, lastPlayed);
        EXPECT_LE(played, pulled);
        EXPECT_LE(played, byClock);
        // Block k is pulled at its due time k·10 ms, not before.
        EXPECT_LE(pulled, byClock + NullAudioOutput::blockFrames);
        lastPlayed = played;
        return played >= AudioOutput::sampleRate / 2;
    };
    ASSERT_TRUE(waitFor(check));
    EXPECT_GE(Clock::now() - before, 500ms);
    EXPECT_FALSE(counter.wrongSize);
    EXPECT_EQ(output.pulledFrames(), counter.calls * NullAudioOutput::blockFrames);
}

TEST(NullAudioOutput, StopStopsAndStartBeginsAnew) {
    NullAudioOutput output;
    PullCounter first;
    output.start(first.pull());
    ASSERT_TRUE(waitFor([&] { return first.calls >= 5; }));
    output.stop();
    EXPECT_FALSE(first.inside);
    const int calls = first.calls;
    const std::int64_t pulled = output.pulledFrames();
    const std::int64_t played = output.playedFrames();
    EXPECT_LE(played, pulled);
    // Several block periods long, so an output that was still pulling would change the counts.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(first.calls, calls);
    EXPECT_EQ(output.pulledFrames(), pulled);
    EXPECT_EQ(output.playedFrames(), played);
    output.stop(); // twice is harmless

    // A new start counts from zero with the new function only.
    PullCounter second;
    output.start(second.pull());
    // Read straight after the start: the first run made at least five calls, and a count begun at
    // zero has not caught up with that yet.
    EXPECT_LT(output.pulledFrames(), pulled);
    ASSERT_TRUE(waitFor([&] { return second.calls >= 5; }));
    EXPECT_EQ(first.calls, calls);

    // Starting while started restarts with the newer function.
    PullCounter third;
    output.start(third.pull());
    // Taken after start() has returned, when the second function must no longer be called.
    const int secondCalls = second.calls;
    ASSERT_TRUE(waitFor([&] { return third.calls >= 5; }));
    EXPECT_EQ(second.calls, secondCalls);
    EXPECT_GE(output.pulledFrames(), 5 * NullAudioOutput::blockFrames);
}

TEST(NullAudioOutput, DestroyingAStartedOutputStopsIt) {
    PullCounter counter;
    {
        // The inner scope ends the output while the counter lives on to be read.
        NullAudioOutput output;
        output.start(counter.pull());
        ASSERT_TRUE(waitFor([&] { return counter.calls >= 2; }));
    }
    const int calls = counter.calls;
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(counter.calls, calls);
}

TEST(CapturingAudioOutput, RecordsWhatThePullFunctionWrote) {
    CapturingAudioOutput output;
    std::atomic<std::int64_t> next = 0; // every sample gets the next whole number
    const auto pull = [&next](float* interleaved, std::int64_t frames) {
        for (std::int64_t i = 0; i < frames * 2; ++i)
            interleaved[i] = float(next++);
    };
    output.start(pull);
    ASSERT_TRUE(waitFor([&] { return output.pulledFrames() >= 4800; }));
    output.stop();
    // Saved now because the restart sets pulledFrames() back to zero, while the recording and the
    // sample numbers go on.
    const std::int64_t firstRun = output.pulledFrames();

    // Recording goes on across a restart.
    output.start(pull);
    ASSERT_TRUE(waitFor([&] { return output.pulledFrames() >= 960; }));
    output.stop();

    const auto captured = output.captured();
    ASSERT_EQ(std::int64_t(captured.size()), (firstRun + output.pulledFrames()) * 2);
    ASSERT_EQ(std::int64_t(captured.size()), next.load());
    // A lost, doubled or swapped sample shifts the numbers: frame 0 holds 0 and 1, frame 1 holds 2
    // and 3.
    for (std::size_t i = 0; i < captured.size(); ++i)
        ASSERT_EQ(captured[i], float(i)) << i;

    output.clear();
    EXPECT_TRUE(output.captured().empty());
    EXPECT_FALSE(output.isDevice());
}

TEST(CapturingAudioOutput, RecordsSilenceWithoutAPullFunction) {
    CapturingAudioOutput output;
    output.start(nullptr);
    // Time goes on without a function. The 960 frames also make sure that the silence check below
    // does not pass on an empty recording.
    ASSERT_TRUE(waitFor([&] { return output.pulledFrames() >= 960; }));
    output.stop();
    const auto captured = output.captured();
    EXPECT_EQ(std::int64_t(captured.size()), output.pulledFrames() * 2);
    EXPECT_TRUE(std::all_of(captured.begin(), captured.end(), [](float s) { return s == 0; }));
}

TEST(AudioOutput, DefaultOutputIsTheDeviceWhenThereIsOne) {
    const auto output = makeDefaultAudioOutput();
    ASSERT_TRUE(output);
    // Without a device the kind of output is left open, but there must still be one that starts
    // and stops.
    if (!QMediaDevices::defaultAudioOutput().isNull()) {
        EXPECT_TRUE(output->isDevice());
    }
    // Silence for a moment, then a clean stop.
    output->start([](float* interleaved, std::int64_t frames) {
        std::fill(interleaved, interleaved + frames * 2, 0.0f);
    });
    std::this_thread::sleep_for(50ms);
    output->stop();
    EXPECT_LE(output->playedFrames(), output->pulledFrames());
}

} // namespace
} // namespace morvane::av
