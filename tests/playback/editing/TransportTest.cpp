/*
 * Runs the playback side of an EditorViewModel with its player on the real event loop: shuttle,
 * In/Out and watched playback, seeks, reverse, frame steps, the K hold and full screen. Commands
 * change the model's transport state at once, while the player's rate and time may follow later,
 * so tests read the model directly and wait with waitUntil or test::settled before they look at
 * the player. Where nothing may happen, a test runs the event loop for a fixed time and then
 * checks that nothing did. The tests at the end cover the hold state and the reverse clock as
 * plain values, without a model.
 */
#include "playback/PlaybackTestModel.h"

#include "platform/av/MediaTime.h"
#include "playback/editing/EditorReverseTransportClock.h"
#include "playback/editing/EditorTransportHold.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/MediaFixtures.h"
#include "support/ToneAnalysis.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace morvane {
namespace {

using test::runEventsFor;
using test::waitUntil;

constexpr double frame = 1.0 / 30; // the standard fixture: 30 fps, keyframes every 0.4 s

class TransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running on a model without media.
        ASSERT_TRUE(test::openAndSettle(model, test::MediaFixtures::standard()));
    }

    // Returns when the scrub has landed, so a test starts from a resting transport with no seek in
    // flight.
    void pauseAt(double time) {
        model.playback().scrub(time);
        ASSERT_TRUE(test::settled(model));
    }

    // Asks for the player's rate as well, because isPlaying is also true during reverse playback,
    // where the player itself stays at rate 0.
    bool playing() { return model.playback().isPlaying && model.player().rate() > 0; }

    // Declared before the model, whose options take it: members are initialised in the order of
    // their declaration. It collects the frame sounds, which lets tests count and analyse them.
    std::shared_ptr<test::SnippetCapture> capture = std::make_shared<test::SnippetCapture>();
    EditorViewModel model{test::playbackOptions(capture)};
};

// While playing, only what draws time wakes: each clock tick announces the transport once, and
// nothing of the document or the selection is announced at all.
TEST_F(TransportTest, PlayingWakesOnlyTheTransportSubscribers) {
    pauseAt(0);
    int document = 0;
    int selection = 0;
    int transport = 0;
    // The context of the subscriptions and the connection. It is declared after the three counters
    // and so goes before them.
    QObject view;
    model.subscribe({Topic::document}, &view, [&] { ++document; });
    model.subscribe({Topic::selection}, &view, [&] { ++selection; });
    model.subscribe({Topic::transport}, &view, [&] { ++transport; });
    // Atomic because the direct connection below runs the slot on whichever thread emits the
    // signal.
    std::atomic<int> ticks = 0;
    QObject::connect(
        &model.player(), &av::Player::periodicTime, &view, [&ticks] { ++ticks; },
        Qt::DirectConnection);

    model.playback().togglePlaybackFromCursor();
    ASSERT_TRUE(waitUntil([&] { return playing() && model.currentTime > 0; }));
    // Lets the announcements of the start itself pass before the counters are cleared, so that
    // only steady playback is counted.
    runEventsFor(50);
    document = selection = transport = 0;
    ticks = 0;
    runEventsFor(2000);
    // Copied before the pause, which changes the transport and could add announcements of its own.
    const int wokeDocument = document;
    const int wokeSelection = selection;
    const int wokeTransport = transport;
    const int ticked = ticks;
    model.playback().pauseTransport();

    // Guards the checks below: zero document announcements would mean little if the clock had
    // hardly ticked in the two seconds.
    EXPECT_GE(ticked, 30);
    EXPECT_EQ(wokeDocument, 0);
    EXPECT_EQ(wokeSelection, 0);
    // Once per tick; two ticks handled in one turn of the event loop are announced together.
    EXPECT_LE(wokeTransport, ticked + 1);
    // With 60 ticks, between 45 and 61 announcements pass. The lower bound leaves room for ticks
    // announced together, the upper one for a single extra.
    EXPECT_GE(wokeTransport, ticked * 3 / 4);
}

TEST_F(TransportTest, LShuttlesForwardFromRestUpToSixteenTimes) {
    pauseAt(0.5);
    model.playback().shuttleForward();
    ASSERT_TRUE(waitUntil([&] { return playing(); }));
    EXPECT_EQ(model.playback().currentPlaybackScope(), PlaybackScope::source);
    EXPECT_EQ(model.playback().shuttleRate.get(), 1.0f);
    // 16 stands twice because one more press at the top must leave the rate there instead of
    // doubling it to 32.
    for (const float expected : {2.0f, 4.0f, 8.0f, 16.0f, 16.0f}) {
        model.playback().shuttleForward();
        EXPECT_EQ(model.playback().shuttleRate.get(), expected);
        EXPECT_EQ(model.playback().transportPlaybackRate(), expected);
        // The shuttle rate changes with the key press; the player may reach it later, so this one
        // is waited for.
        ASSERT_TRUE(waitUntil([&] { return model.player().rate() == expected; }));
    }
    model.playback().pauseTransport();
}

TEST_F(TransportTest, ThePreviewRateMenuClearsTheShuttleAndTheNextLPlaysAtOne) {
    pauseAt(0.2);
    model.playback().togglePlaybackFromCursor();
    ASSERT_TRUE(waitUntil([&] { return playing(); }));
    model.playback().shuttleForward();
    model.playback().shuttleForward();
    // The first press takes over the running playback at 1 and the second doubles it to 2.
    EXPECT_EQ(model.playback().shuttleRate.get(), 2.0f);
    model.playback().setPlaybackRate(0.5f);
    // The shuttle rate is cleared, not set to 0.5. The next press therefore starts again at 1
    // instead of doubling what was there.
    EXPECT_FALSE(model.playback().shuttleRate->has_value());
    EXPECT_EQ(model.player().rate(), 0.5);
    model.playback().shuttleForward();
    EXPECT_EQ(model.playback().shuttleRate.get(), 1.0f);
    EXPECT_EQ(model.player().rate(), 1.0);
    model.playback().pauseTransport();
}

TEST_F(TransportTest, APauseWithSoundLandsOneSampleAfterThePlayersTimeOnTheAudioGrid) {
    pauseAt(0.3);
    model.playback().togglePlaybackFromCursor();
    ASSERT_TRUE(waitUntil([&] { return playing() && model.currentTime > 0.6; }));
    model.playback().togglePlaybackFromCursor();
    EXPECT_FALSE(model.playback().isTransportRunning());
    ASSERT_TRUE(test::settled(model));
    // At 48000 samples a second, a time on the audio grid gives a whole number here, apart from
    // floating-point error.
    const double samples = model.currentTime * 48000;
    EXPECT_NEAR(samples, std::round(samples), 1e-6);
    EXPECT_NEAR(model.player().currentTime(), model.currentTime.get(), 1.0 / 600000);
    // Rules out a pause that fell back to the starting point at 0.3, which would also lie on the
    // grid.
    EXPECT_GT(model.currentTime.get(), 0.6);
}

TEST_F(TransportTest, APauseWithoutSoundTakesThePlayersTimeWithoutASeek) {
    model.storeSelectionOriginalAudioMuted(true);
    pauseAt(0.3);
    model.playback().togglePlaybackFromCursor();
    ASSERT_TRUE(waitUntil([&] { return playing() && model.currentTime > 0.6; }));
    model.playback().togglePlaybackFromCursor();
    // Checked straight after the pause, without waiting. With no seek under way, the two times
    // below can be compared for exact equality.
    EXPECT_FALSE(model.playback().isTransportSeeking());
    EXPECT_EQ(model.currentTime.get(), model.player().currentTime());
}

TEST_F(TransportTest, InOutPlaybackStopsExactlyAtOutOrLoopsBackToIn) {
    model.updateIn(1.0);
    model.updateOut(1.5);
    ASSERT_TRUE(test::settled(model));
    model.playback().toggleSelectionPlayback();
    EXPECT_EQ(model.playback().currentPlaybackScope(), PlaybackScope::selection);
    ASSERT_TRUE(waitUntil([&] { return playing(); }));
    // Nothing in the test pauses here, so the playback has to stop by itself at OUT.
    ASSERT_TRUE(waitUntil([&] { return !model.playback().isTransportRunning(); }));
    ASSERT_TRUE(test::settled(model));
    // The model holds OUT exactly, while the player's own time is allowed a tiny difference.
    EXPECT_EQ(model.currentTime.get(), 1.5);
    EXPECT_NEAR(model.player().currentTime(), 1.5, 1.0 / 600000);

    // The toggle below switches looping on only if it was off, so the starting state is made
    // certain first.
    ASSERT_FALSE(model.playback().loopSelection);
    model.playback().toggleLoopSelection();
    model.playback().toggleSelectionPlayback();
    ASSERT_TRUE(waitUntil([&] { return model.currentTime > 1.4; }));
    // After passing 1.4 s the time can fall below 1.2 s only by going back towards IN at 1.0.
    ASSERT_TRUE(waitUntil([&] { return model.currentTime < 1.2; }));
    EXPECT_TRUE(model.playback().isTransportRunning());
    model.playback().toggleSelectionPlayback();
    EXPECT_FALSE(model.playback().isTransportRunning());
}

// A watched playback plays the whole timeline, past OUT, and stops holding as soon as the
// playback is no longer the one it started: a pause, another seek or another item.
TEST_F(TransportTest, AWatchedPlaybackRunsPastOutAndEndsWhenAnythingElseTakesTheTransport) {
    model.updateIn(1.0);
    model.updateOut(1.5);
    ASSERT_TRUE(test::settled(model));
    WatchedPlayback watch = model.playback().startWatchedPlayback(1.2);
    EXPECT_EQ(model.playback().currentPlaybackScope(), PlaybackScope::source);
    // OUT is at 1.5, so reaching 1.7 shows that the selection does not limit this playback,
    // although it began inside it.
    ASSERT_TRUE(waitUntil([&] { return model.currentTime > 1.7; }));
    EXPECT_TRUE(playing());
    EXPECT_TRUE(model.playback().watchedPlaybackHolds(watch));
    model.playback().stopWatchedPlayback();
    EXPECT_FALSE(model.playback().isTransportRunning());
    EXPECT_FALSE(model.playback().watchedPlaybackHolds(watch));
    ASSERT_TRUE(waitUntil([&] { return !playing(); }));

    const std::vector<std::pair<const char*, std::function<void()>>> takeovers{
        {"pause", [&] { model.playback().pauseTransport(); }},
        {"seek", [&] { model.playback().seek(0.3, true); }},
        {"item",
         [&] {
             // Installs a new item made from the same file, so the hold has to depend on the item
             // and not on what it plays.
             model.playback().installPlayerItem(
                 model.playback().makePlayerItem(*model.sourceURL.get()), true);
         }},
    };
    for (const auto& [name, takeOver] : takeovers) {
        SCOPED_TRACE(name);
        pauseAt(0.5);
        watch = model.playback().startWatchedPlayback(0.5);
        ASSERT_TRUE(waitUntil([&] { return playing(); }));
        ASSERT_TRUE(model.playback().watchedPlaybackHolds(watch));
        takeOver();
        EXPECT_FALSE(model.playback().watchedPlaybackHolds(watch));
        // The seek and the new item may leave the transport running, which would disturb the next
        // round.
        model.playback().pauseTransport();
        ASSERT_TRUE(test::settled(model));
    }
}

TEST_F(TransportTest, SelectionPlaybackRefusesAnEmptyRangeAndTheEndOfTheTimeline) {
    model.updateIn(1.0);
    model.updateOut(1.0); // OUT is kept one frame after IN: make them equal by hand
    model.storeOutPoint(model.inPoint.get());
    model.playback().toggleSelectionPlayback();
    EXPECT_FALSE(model.playback().isTransportRunning());
    pauseAt(model.duration());
    // The cursor is already at the end: the command neither starts nor wraps round to the
    // beginning.
    model.playback().togglePlaybackFromCursor();
    EXPECT_FALSE(model.playback().isTransportRunning());
}

TEST_F(TransportTest, AStaleSeekCompletionChangesNothing) {
    pauseAt(0.5);
    // The first seek asks to play when it lands; the second overtakes it.
    model.playback().seek(1.0, true);
    model.playback().seek(2.0, false, true);
    model.playback().seek(2.5);
    ASSERT_TRUE(test::settled(model));
    // Gives completions of the overtaken seeks time to arrive. Without this wait the checks below
    // could pass before a late one did harm.
    runEventsFor(300);
    EXPECT_FALSE(model.playback().isTransportRunning());
    EXPECT_EQ(model.player().rate(), 0);
    EXPECT_EQ(model.currentTime.get(), 2.5);
    EXPECT_NEAR(model.player().currentTime(), 2.5, 1.0 / 600000);
    EXPECT_EQ(capture->count(), 0u); // the overtaken frame step plays no sound
}

TEST_F(TransportTest, StartingWhileASeekToTheSameTimeFliesResumesThatSeek) {
    pauseAt(0.2);
    model.playback().seek(1.0);
    // Makes sure the play command really arrives during the flight; after the landing it would be
    // an ordinary start.
    ASSERT_TRUE(model.playback().isTransportSeeking());
    model.playback().togglePlaybackFromCursor();
    ASSERT_TRUE(waitUntil([&] { return playing(); }));
    // Playback begins at the target of the seek. A start from the old position would show times
    // just above 0.2.
    EXPECT_GE(model.currentTime.get(), 1.0);
    model.playback().pauseTransport();
}

TEST_F(TransportTest, ReversePlaybackRunsBackwardFrameByFrameOnTheUptimeClock) {
    pauseAt(2.5);
    QElapsedTimer clock;
    clock.start();
    model.playback().shuttleBackward();
    ASSERT_TRUE(model.playback().isPlayingBackward.get());
    EXPECT_TRUE(model.playback().isPlaying.get());
    EXPECT_EQ(model.playback().shuttleRate.get(), 1.0f);
    std::vector<double> shown{model.currentTime};
    // The result is not used: the condition serves as a sampler that notes each new time until 700
    // ms have passed.
    waitUntil([&] {
        if (model.currentTime != shown.back())
            shown.push_back(model.currentTime);
        return clock.elapsed() > 700;
    });
    ASSERT_GE(shown.size(), 4u);
    for (std::size_t i = 1; i < shown.size(); ++i)
        EXPECT_LT(shown[i], shown[i - 1]);
    // The clock, not the seeks, sets the pace: about one second of video per second.
    const double travelled = 2.5 - model.playback().timelinePresentationTime();
    // After about 0.7 s at rate 1 some 0.7 s of video should have passed. The lower bound allows
    // for a slow start, the upper one for up to 0.3 s beyond the measured time.
    EXPECT_GT(travelled, 0.35);
    EXPECT_LT(travelled, double(clock.elapsed()) / 1000 + 0.3);
    EXPECT_EQ(model.player().rate(), 0); // the player itself stays paused

    // J again doubles the rate without a jump of the presented time.
    const double before = model.playback().timelinePresentationTime();
    model.playback().shuttleBackward();
    EXPECT_EQ(model.playback().shuttleRate.get(), 2.0f);
    // The allowance covers the time between the two readings: at rate 2, 0.05 s of video is 25 ms
    // of real time.
    EXPECT_NEAR(model.playback().timelinePresentationTime(), before, 0.05);

    // The reverse button pauses and seeks exactly to the presented time.
    model.playback().toggleBackwardPlayback();
    EXPECT_FALSE(model.playback().isPlayingBackward.get());
    ASSERT_TRUE(test::settled(model));
    EXPECT_NEAR(model.player().currentTime(), model.currentTime.get(), 1.0 / 600000);
}

TEST_F(TransportTest, ReversePlaybackStopsByItselfAtTheStart) {
    pauseAt(0.4);
    model.playback().shuttleBackward();
    model.playback().shuttleBackward();
    model.playback().shuttleBackward();
    // Three presses give 1, 2 and 4. At 4 times the speed the 0.4 s to the start take about 0.1 s.
    EXPECT_EQ(model.playback().shuttleRate.get(), 4.0f);
    ASSERT_TRUE(waitUntil([&] { return !model.playback().isPlayingBackward; }));
    // Exactly 0, so the last step is cut off at the start instead of running past it.
    EXPECT_EQ(model.currentTime.get(), 0.0);
    EXPECT_FALSE(model.playback().isTransportRunning());
}

TEST_F(TransportTest, AForwardStartCancelsReversePlayback) {
    pauseAt(2.0);
    model.playback().shuttleBackward();
    ASSERT_TRUE(model.playback().isPlayingBackward.get());
    model.playback().shuttleForward();
    // Reverse ends within the call itself, before the player has begun to move forward.
    EXPECT_FALSE(model.playback().isPlayingBackward.get());
    ASSERT_TRUE(waitUntil([&] { return playing(); }));
    model.playback().pauseTransport();
}

TEST_F(TransportTest, FrameStepsLandOnTheNeighbouringFramesTimes) {
    pauseAt(1.0);
    model.playback().stepFrames(1);
    // The step does not land at once, so the test waits for the time to change and only then
    // checks where it went.
    ASSERT_TRUE(waitUntil([&] { return std::abs(model.currentTime - 1.0) > 1e-6; }));
    EXPECT_NEAR(model.currentTime.get(), 1.0 + frame, 1e-6);
    const int visibility = model.playback().timelineStepVisibilityRequest;
    model.playback().stepFrames(-1);
    ASSERT_TRUE(waitUntil([&] { return model.currentTime < 1.0 + frame - 1e-6; }));
    EXPECT_NEAR(model.currentTime.get(), 1.0, 1e-6);
    // Compared with the value taken after the first step, so this one backward step has to raise
    // the counter by exactly one.
    EXPECT_EQ(model.playback().timelineStepVisibilityRequest.get(), visibility + 1);

    // While a seek flies the step is a seek by one frame duration.
    model.playback().seek(2.0);
    model.playback().stepFrames(1);
    // Read without waiting and with a finer tolerance than above: the target is simply 2.0 plus
    // one thirtieth of a second, not a time looked up in the file.
    EXPECT_NEAR(model.currentTime.get(), 2.0 + frame, 1e-9);
    ASSERT_TRUE(test::settled(model));

    // At the start a backward step goes nowhere.
    pauseAt(0);
    model.playback().stepFrames(-1);
    runEventsFor(200);
    EXPECT_EQ(model.currentTime.get(), 0.0);
    EXPECT_FALSE(model.playback().isTransportSeeking());
}

TEST_F(TransportTest, TheKHoldPausesAtOnceAndItsChordsStepWithTheFramesSound) {
    // Only the address matters. It tells the hold which window a key came from.
    const int window = 0;
    pauseAt(1.0);
    // K at rest, J, K released: one frame back with its sound, no playback.
    model.playback().keyboardPausePressed(&window);
    EXPECT_FALSE(model.playback().isTransportRunning());
    model.playback().keyboardBackwardPressed(&window);
    model.playback().keyboardPauseReleased(&window);
    ASSERT_TRUE(waitUntil([&] { return std::abs(model.currentTime - (1.0 - frame)) < 1e-6; }));
    EXPECT_FALSE(model.playback().isTransportRunning());
    ASSERT_TRUE(waitUntil([&] { return capture->count() == 1; }));
    // 48000 / 30 = 1600 samples make one frame, so this waits for two frames of sound, of which
    // the analysis below uses the first.
    ASSERT_TRUE(waitUntil([&] { return capture->samples(0).size() >= 3200; }));
    const std::vector<float> sound = capture->samples(0);
    EXPECT_NEAR(test::dominantFrequency(sound, 48000, 0, 1600), 1000, 5);

    // K at rest alone plays on release.
    model.playback().keyboardPausePressed(&window);
    model.playback().keyboardPauseReleased(&window);
    ASSERT_TRUE(waitUntil([&] { return playing(); }));
    // K while running pauses at once; its release starts nothing.
    model.playback().keyboardPausePressed(&window);
    EXPECT_FALSE(model.playback().isTransportRunning());
    model.playback().keyboardPauseReleased(&window);
    runEventsFor(200);
    EXPECT_FALSE(model.playback().isTransportRunning());
}

TEST_F(TransportTest, FrameAudioIsSilentAtZeroVolumeAndWhenSwitchedOff) {
    const int window = 0;
    pauseAt(1.0);
    model.playback().setVolume(0.0);
    model.playback().keyboardPausePressed(&window);
    model.playback().keyboardForwardPressed(&window);
    model.playback().keyboardPauseReleased(&window);
    // The step itself still happens; only its sound is left out.
    ASSERT_TRUE(waitUntil([&] { return model.currentTime > 1.0 + 1e-6; }));
    runEventsFor(300);
    EXPECT_EQ(capture->count(), 0u);

    // The volume goes back up so that the switch below is the only reason for silence in the
    // second half.
    model.playback().setVolume(1.0);
    model.playback().toggleFrameAudio();
    EXPECT_FALSE(model.playback().frameAudioEnabled.get());
    model.playback().keyboardPausePressed(&window);
    model.playback().keyboardForwardPressed(&window);
    model.playback().keyboardPauseReleased(&window);
    runEventsFor(300);
    EXPECT_EQ(capture->count(), 0u);
}

TEST_F(TransportTest, KeyframeJumpsUseAMarginAndEndAtTheTimelinesBounds) {
    // The jumps below count on key frames at 0, 0.4 and 0.8 s.
    ASSERT_GE(model.keyframes->size(), 3u);
    pauseAt(0.4 + 1e-6);
    model.playback().jumpKeyframe(true);
    // From just after the key frame at 0.4 the jump goes on to the next one at 0.8 and does not
    // stick at the one already shown.
    EXPECT_NEAR(model.currentTime.get(), 0.8, 1e-3);
    pauseAt(2.8 + 2e-5);
    model.playback().jumpKeyframe(true);
    // Where no key frame follows, a forward jump ends at the duration; the backward jump below
    // likewise ends at exactly 0.
    EXPECT_EQ(model.currentTime.get(), model.duration());
    pauseAt(0.00001);
    model.playback().jumpKeyframe(false);
    EXPECT_EQ(model.currentTime.get(), 0.0);
    ASSERT_TRUE(test::settled(model));
}

TEST_F(TransportTest, FullScreenNeedsAPlayableSourceAndAnIdleEditor) {
    model.playback().toggleFullScreenPlayback();
    EXPECT_TRUE(model.playback().isFullScreenPlayback.get());
    model.playback().toggleFullScreenPlayback();
    EXPECT_FALSE(model.playback().isFullScreenPlayback.get());
    // An export makes the editor busy, so entering is refused from here until the flag is cleared.
    model.storeExporting(true);
    model.playback().toggleFullScreenPlayback();
    EXPECT_FALSE(model.playback().isFullScreenPlayback.get());
    model.storeExporting(false);
    model.playback().toggleFullScreenPlayback();
    model.storeExporting(true);
    model.playback().toggleFullScreenPlayback(); // leaving is always allowed
    EXPECT_FALSE(model.playback().isFullScreenPlayback.get());
    model.storeExporting(false);
    model.playback().toggleFullScreenPlayback();
    // Leaves by the explicit call instead of the toggle, with the same result.
    model.playback().endFullScreenPlayback();
    EXPECT_FALSE(model.playback().isFullScreenPlayback.get());
}

TEST(TransportValuesTest, KHoldChordsAndContexts) {
    // The two have equal values but different addresses, and the hold compares the addresses.
    const int window = 0, other = 0;
    EditorTransportHold hold;
    // The first argument tells whether the transport was running, and the result whether it has to
    // be paused. At rest there is nothing to pause, but the release may start playback.
    EXPECT_FALSE(hold.begin(false, &window));
    EXPECT_FALSE(hold.begin(true, &window)); // already held: nothing changes
    EXPECT_TRUE(hold.startsOnRelease);
    // A chord from another window than the one holding K is refused and leaves the hold as it was.
    EXPECT_FALSE(hold.useFrameChord(&other));
    EXPECT_TRUE(hold.useFrameChord(&window));
    // The chord has used up the hold, so the release starts nothing, although K went down at rest.
    EXPECT_FALSE(hold.end(&window));
    // Ending clears the whole state, so nothing of this hold reaches the next one.
    EXPECT_EQ(hold, EditorTransportHold());
    EXPECT_TRUE(hold.begin(true, nullptr));
    EXPECT_FALSE(hold.end(nullptr));
    hold.begin(false, nullptr);
    // K pressed at rest and released without a chord: the release asks for playback. A null
    // context matches itself like any other.
    EXPECT_TRUE(hold.end(nullptr));
}

TEST(TransportValuesTest, ReverseClockNormalisesAndStaysContinuous) {
    const EditorReverseTransportClock odd(-1, 100, 40);
    // A negative time is raised to 0, and the rate of 40 below is cut to 16.
    EXPECT_EQ(odd.anchorTime, 0);
    EXPECT_EQ(odd.rate, 16);
    // The rate is kept between 0.25 and 16, so 0.1 becomes 0.25; a rate that is not a number
    // becomes 1.
    EXPECT_EQ(EditorReverseTransportClock(std::nan(""), 0, 0.1f).rate, 0.25);
    EXPECT_EQ(EditorReverseTransportClock(1, 0, std::nanf("")).rate, 1);
    EditorReverseTransportClock clock(10, 100, 2);
    // Uptime 99 lies before the anchor at 100. The clock then stays at its starting time instead
    // of running ahead to 12.
    EXPECT_EQ(clock.outputTime(99), 10);
    EXPECT_EQ(clock.outputTime(101), 8);
    // Anchors the clock again at the time shown now, 10 - 2 * 1 = 8, before the new rate counts.
    // With the old anchor, rate 4 would give 6 at the same instant, a visible jump.
    clock.setRate(4, 101);
    EXPECT_EQ(clock.outputTime(101), 8);
    // One second after the new anchor: 8 - 4 * 1 = 4.
    EXPECT_EQ(clock.outputTime(102), 4);
    // 8 - 4 * 99 would be far below zero, so the time stops at the start.
    EXPECT_EQ(clock.outputTime(200), 0);
}

} // namespace
} // namespace morvane
