/*
 * Runs the speed effect commands against a real editor model on a generated 30 s clip and checks
 * what they leave in the effect list, the undo history, the selection, the speed clock and an
 * exported SRT file. A test first seeds a list without an undo step, then calls a command on the
 * speed component and compares the outcome, often again after undo and redo. The model reaches
 * playback through a counting transport, which shows whether a gesture holds the preview back
 * until its end. Counters and stack sizes are read after seeding, so that they measure the
 * commands alone.
 */
#include "speed/editing/VideoSpeedEditing.h"

#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"
#include "speed/SpeedPreviewStandIn.h"
#include "subtitles/editing/SubtitleEditing.h"
#include "support/MediaFixtures.h"
#include "timeline/editing/BaseTrackEditing.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace morvane {
namespace {

// 30 s of 160x120 testsrc2 at 30 fps with a key frame every second and a 1 kHz tone.
QString thirtySeconds() {
    // Expected values in the tests rest on this clip: 30 fps gives the shortest effect of 1/30 s,
    // and 30 s is the length from which the output duration of 27 s is worked out.
    return test::MediaFixtures::make(
        QStringLiteral("speed-editing-30s.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=30:d=30", "-f", "lavfi", "-i",
         "sine=frequency=1000:sample_rate=48000:duration=30", "-c:v", "libx264", "-preset",
         "ultrafast", "-g", "30", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

// The player's transport as the model drives it, counting the preview rebuilds it is asked for
// and handing every call on to the real playback component.
class CountingTransport : public EditorTransport {
public:
    // Not owned. It is null until the model builds its components, and the calls below use it
    // unchecked, so nothing may go through the transport before that.
    PlaybackEditing* playback = nullptr;
    // Counts requests that arrive through the EditorTransport interface. A call made directly on
    // PlaybackEditing passes this counter by.
    int previewRebuilds = 0;

    void seek(double time, bool resume, std::optional<bool> frameStepAudio) override {
        playback->seek(time, resume, frameStepAudio);
    }
    void scrub(double time) override { playback->scrub(time); }
    void pauseTransport(bool preservingKeyHold) override {
        playback->pauseTransport(preservingKeyHold);
    }
    void showHeldFrame(double cursorTime, double playerTime) override {
        playback->showHeldFrame(cursorTime, playerTime);
    }
    void requestTimelineFocus() override { playback->requestTimelineFocus(); }
    const std::optional<QString>& basePlayerVideoURL() const override {
        return playback->basePlayerVideoURL();
    }
    std::shared_ptr<av::PlayerItem> makePlayerItem(const QString& path) const override {
        return playback->makePlayerItem(path);
    }
    void installPlayerItem(std::shared_ptr<av::PlayerItem> item, bool keeps) override {
        playback->installPlayerItem(std::move(item), keeps);
    }
    void sourceUnplayable() override { playback->sourceUnplayable(); }
    void prepareVideoAudioPreview() override {
        ++previewRebuilds;
        playback->prepareVideoAudioPreview();
    }
    void audioSelectionChanged() override { playback->audioSelectionChanged(); }
    void previewEffectBoundary(double start, double end, std::optional<double> previousStart,
                               std::optional<double> previousEnd) override {
        playback->previewEffectBoundary(start, end, previousStart, previousEnd);
    }
    void releasePlayer() override { playback->releasePlayer(); }
    std::optional<VideoSpeedClock> installedSpeedClock() const override {
        return playback->installedSpeedClock();
    }
    WatchedPlayback startWatchedPlayback(double time) override {
        return playback->startWatchedPlayback(time);
    }
    bool watchedPlaybackHolds(const WatchedPlayback& watch) const override {
        return playback->watchedPlaybackHolds(watch);
    }
    void stopWatchedPlayback() override { playback->stopWatchedPlayback(); }
};

// The standard components, with the transport counted.
EditorViewModel::Options countedOptions(CountingTransport& counting) {
    // The factory below keeps a reference to the counter, so the counter has to outlive every use
    // of these options and the model made from them.
    EditorViewModel::Options options = test::editorOptions();
    // Swaps the first factory and leaves the others alone. This relies on the list not being empty
    // and on playback being its first entry.
    options.components.front() = [&counting](EditorContext& context,
                                             EditorComponentRegistry& registry) {
        auto playback = std::make_unique<PlaybackEditing>(context);
        // The pointer is taken before ownership moves out with the return, and it stays good for
        // as long as the returned component lives.
        counting.playback = playback.get();
        // One component is registered under two types: a lookup of PlaybackEditing finds the real
        // object, while a lookup of EditorTransport finds the counter in front of it.
        registry.add<PlaybackEditing>(*playback);
        registry.add<EditorTransport>(counting);
        return std::unique_ptr<EditorComponent>(std::move(playback));
    };
    return options;
}

// Times are seconds of the source. The ramp limits and the id keep their defaults, and the tests
// rely on each call giving an id of its own, for example to make an update that matches no listed
// effect.
VideoSpeedEffect effect(double start, double end, double rate = 2, bool enabled = true) {
    VideoSpeedEffect e;
    e.start = start;
    e.end = end;
    e.rate = rate;
    e.enabled = enabled;
    return e;
}

class VideoSpeedEditingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::openAndLoad(model, thirtySeconds()));
        // Compared exactly, because the expected ends of the shortest effects are computed from
        // 1.0 / 30.
        ASSERT_EQ(model.frameDuration(), 1.0 / 30);
        // The selection is 10 to 20 s in each test unless the test moves it; the cases for adding
        // count on OUT at 20.
        model.updateIn(10, false);
        model.updateOut(20, false);
        test::skipSpeedPreviews(speed());
    }

    VideoSpeedEditing& speed() { return model.componentRegistry().get<VideoSpeedEditing>(); }
    const CowVector<VideoSpeedEffect>& list() { return speed().selectionSpeedEffects(); }

    // Puts a list in place as a project would hold it, without an undo step.
    void seed(std::vector<VideoSpeedEffect> effects) {
        model.storeSelectionValue(FeatureTable::entry<VideoSpeedEffect>(), std::move(effects));
    }

    void expectSound() { EXPECT_EQ(model.checkInvariants(), QStringList()); }

    // Runs the command and checks the state after it, after undo and after redo; a command
    // that records nothing is checked to leave the list and both stacks as they were.
    void roundTrip(const std::function<void()>& command, const std::function<void()>& expectAfter) {
        // A copy, since list() returns a reference to the live list, which the command is about to
        // change.
        const CowVector<VideoSpeedEffect> before = list();
        const std::size_t undoBefore = model.undoCount();
        command();
        expectAfter();
        expectSound();
        // Returning here also keeps the undo below from taking back some earlier step when the
        // command recorded none.
        if (list() == before) {
            EXPECT_EQ(model.undoCount(), undoBefore);
            return;
        }
        // A fatal failure here leaves this helper but not the calling test, which goes on with its
        // next statement.
        ASSERT_EQ(model.undoCount(), undoBefore + 1);
        model.undo();
        EXPECT_EQ(list(), before);
        expectSound();
        model.redo();
        // The same check runs a second time, so it may only test what a redo brings back as well.
        expectAfter();
        expectSound();
    }

    // Must stay declared before the model: members are built in order and destroyed in reverse, so
    // the counter exists when the factory stores into it and is still there while the model is
    // torn down.
    CountingTransport counting;
    EditorViewModel model{countedOptions(counting)};
};

TEST_F(VideoSpeedEditingTest, AddingPlacesTheEffectInsideTheRangeBeforeTheNextEnabledEffect) {
    // Named, because the cases below compare the selection with this effect's id, which its copies
    // in the seeded lists share.
    const VideoSpeedEffect enabled = effect(12, 14);
    const VideoSpeedEffect disabledOver = effect(11, 15, 2, false);
    struct Case {
        const char* name;
        std::vector<VideoSpeedEffect> seeded;
        double playhead;
        double rate;
        // The added effect's interval; none when nothing is added.
        std::optional<std::pair<double, double>> added;
        // The effect selected instead, when nothing is added.
        std::optional<QUuid> selected;
    };
    // An added effect is 5 s long where there is room: 12.5 gives 17.5. From 18.5 it would reach
    // 23.5 and is cut at OUT, 20; from 10 it would reach 15 and is cut at the enabled effect, 12.
    // A playhead at 25 is brought back to one frame before OUT. A rate of 0.5 is accepted and 0.1
    // is refused.
    const std::vector<Case> cases = {
        {"inside IN-OUT", {}, 18.5, 2, std::pair(18.5, 20.0), std::nullopt},
        {"past OUT", {}, 25, 2, std::pair(20 - 1.0 / 30, 20.0), std::nullopt},
        {"before an enabled effect", {enabled}, 10, 0.5, std::pair(10.0, 12.0), std::nullopt},
        {"inside an enabled effect", {enabled}, 12.5, 2, std::nullopt, enabled.id},
        {"inside an enabled effect under a disabled one listed first",
         {disabledOver, enabled},
         12.5,
         2,
         std::nullopt,
         enabled.id},
        {"over a disabled effect",
         {effect(12, 14, 2, false)},
         12.5,
         2,
         std::pair(12.5, 17.5),
         std::nullopt},
        {"rate out of range", {}, 18.5, 0.1, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seed(c.seeded);
        // The cases share one model, so a selection left by the case before would break the last
        // one, which expects nothing to be selected after a refused rate.
        model.clearTimelineSelection();
        model.transport().scrub(c.playhead);
        roundTrip([&] { speed().addSpeedEffect(std::nullopt, c.rate); },
                  [&] {
                      if (!c.added) {
                          EXPECT_EQ(list().size(), c.seeded.size());
                          EXPECT_EQ(speed().selectedSpeedEffectID(), c.selected);
                          return;
                      }
                      ASSERT_EQ(list().size(), c.seeded.size() + 1);
                      // The new effect goes to the end of the list whatever its time: the one at
                      // 10 s follows the one at 12 s. The list is therefore not sorted by start.
                      const VideoSpeedEffect& made = list().back();
                      EXPECT_NEAR(made.start, c.added->first, 1e-9);
                      EXPECT_NEAR(made.end, c.added->second, 1e-9);
                      EXPECT_EQ(made.rate, c.rate);
                  });
        if (c.added) {
            // Checked after the undo and redo of the round trip, so the redone effect has to be
            // the selected one again.
            EXPECT_EQ(speed().selectedSpeedEffectID(), list().back().id);
            EXPECT_EQ(model.activeInspectorKey.get(), InspectorSection::speed);
        }
        if (c.selected) {
            // The playhead already lies inside the effect that gets selected, so selecting it must
            // not jump to the effect's start at 12.
            EXPECT_EQ(model.currentTime.get(), c.playhead);
        }
    }
}

TEST_F(VideoSpeedEditingTest, AFullListRefusesEveryAdd) {
    // Disabled, they leave the playhead free: only their number refuses.
    std::vector<VideoSpeedEffect> full;
    // The effects are 0.1 s long with gaps of 0.1 s, and the last one ends at 25.5, inside the
    // clip. The playhead at 18.45 falls into the one from 18.4 to 18.5.
    for (int i = 0; i < 128; ++i)
        full.push_back(effect(i * 0.2, i * 0.2 + 0.1, 2, false));
    seed(full);
    model.transport().scrub(18.45);
    const std::size_t steps = model.undoCount();
    speed().addSpeedEffect(std::nullopt, 2);
    EXPECT_EQ(list().size(), 128u);
    EXPECT_EQ(model.undoCount(), steps);
    // One fewer still takes one.
    full.pop_back();
    seed(full);
    speed().addSpeedEffect(std::nullopt, 2);
    EXPECT_EQ(list().size(), 128u);
    EXPECT_EQ(model.undoCount(), steps + 1);
    expectSound();
}

TEST_F(VideoSpeedEditingTest, RetimingClampsAgainstEnabledNeighboursAndLaysTheRampsOutAgain) {
    // The ramp limits lie outside the effect on both sides, so a retime that kept them would show
    // in the two envelope checks.
    VideoSpeedEffect moved = effect(5, 8);
    moved.envelopeStart = 4;
    moved.envelopeEnd = 9;
    const VideoSpeedEffect neighbour = effect(12, 14);
    struct Case {
        const char* name;
        double a;
        double b;
        double start;
        double end;
    };
    for (const Case& c : {
             // Moves keep the length of 3 s: 15 to 18 lies beyond the neighbour, yet the effect
             // stops before it at 9 to 12, and -3 to 0 becomes 0 to 3. Dragging one edge leaves
             // the other in place: an end at 13 stops at 12, and a start at 7.99 is held one frame
             // before 8.
             Case{"moved right by 10 s", 15, 18, 9, 12},
             Case{"start dragged past the end", 7.99, 8, 8 - 1.0 / 30, 8},
             Case{"end dragged into the neighbour", 5, 13, 5, 12},
             Case{"moved left past 0", -3, 0, 0, 3},
         }) {
        SCOPED_TRACE(c.name);
        // The disabled effect from 8.5 to 11 stands in the way on purpose. If it counted as a
        // neighbour, the first and third cases would stop at 8.5 instead of 12.
        seed({moved, neighbour, effect(8.5, 11, 2, false)});
        roundTrip([&] { speed().retimeSpeedEffect(moved.id, c.a, c.b); },
                  [&] {
                      const VideoSpeedEffect& result = list()[0];
                      EXPECT_NEAR(result.start, c.start, 1e-9);
                      EXPECT_NEAR(result.end, c.end, 1e-9);
                      EXPECT_FALSE(result.envelopeStart);
                      EXPECT_FALSE(result.envelopeEnd);
                  });
    }
}

TEST_F(VideoSpeedEditingTest, AnUpdateThatWouldOverlapOrChangesNothingRecordsNothing) {
    const VideoSpeedEffect first = effect(5, 8);
    const VideoSpeedEffect second = effect(12, 14);
    seed({first, second});
    // Drops whatever loading and seeding have counted, so that the zero below speaks for the three
    // updates.
    counting.previewRebuilds = 0;
    VideoSpeedEffect overlapping = second;
    overlapping.start = 7;
    // Three reasons to do nothing: an enabled effect from 7 to 14 would overlap the one from 5 to
    // 8, the second update equals what is stored, and the third carries an id that is not in the
    // list.
    for (const VideoSpeedEffect& refused : {overlapping, first, effect(1, 2)})
        roundTrip([&] { speed().updateSpeedEffect(refused); },
                  [&] {
                      EXPECT_EQ(list(), CowVector<VideoSpeedEffect>({first, second}));
                  });
    EXPECT_EQ(counting.previewRebuilds, 0);

    // Disabled, it may lie over the other; outside a gesture the preview follows at once.
    overlapping.enabled = false;
    speed().updateSpeedEffect(overlapping);
    EXPECT_EQ(list()[1], overlapping);
    EXPECT_EQ(counting.previewRebuilds, 1);
    expectSound();
}

TEST_F(VideoSpeedEditingTest, ADragIsOneUndoStepAndOnePreviewRebuild) {
    const VideoSpeedEffect dragged = effect(5, 8);
    seed({dragged});
    counting.previewRebuilds = 0;
    const std::size_t steps = model.undoCount();
    speed().beginSpeedAdjustment();
    EXPECT_TRUE(speed().isAdjustingSpeed);
    // Thirty small moves of 0.1 s take the start from 5 to 8. Each one changes the list at once,
    // while the preview and the undo step wait for the end of the gesture.
    for (int i = 1; i <= 30; ++i)
        speed().retimeSpeedEffect(dragged.id, 5 + i * 0.1, 8 + i * 0.1);
    EXPECT_EQ(counting.previewRebuilds, 0);
    speed().endSpeedAdjustment();
    EXPECT_FALSE(speed().isAdjustingSpeed);
    EXPECT_EQ(counting.previewRebuilds, 1);
    EXPECT_EQ(model.undoCount(), steps + 1);
    EXPECT_NEAR(list()[0].start, 8, 1e-9);
    expectSound();
    model.undo();
    // One undo goes back to the state before the gesture, not to the move before the last.
    EXPECT_EQ(list()[0], dragged);
    model.redo();
    EXPECT_NEAR(list()[0].start, 8, 1e-9);
    expectSound();
}

TEST_F(VideoSpeedEditingTest, ADragThatEndsWhereItBeganLeavesBothStacksAsTheyWere) {
    const VideoSpeedEffect dragged = effect(5, 8);
    seed({dragged});
    // A redo step the drag must not lose.
    speed().retimeSpeedEffect(dragged.id, 6, 9);
    model.undo();
    const std::size_t undoBefore = model.undoCount();
    ASSERT_EQ(model.redoCount(), 1u);

    speed().beginSpeedAdjustment();
    // The list really changes during this drag before it returns to 5 to 8, so the redo step must
    // outlive changes in the middle of a gesture.
    speed().retimeSpeedEffect(dragged.id, 7, 10);
    speed().retimeSpeedEffect(dragged.id, 5, 8);
    speed().endSpeedAdjustment();

    EXPECT_EQ(model.undoCount(), undoBefore);
    EXPECT_EQ(model.redoCount(), 1u);
    EXPECT_TRUE(model.canRedo);
    model.redo();
    // The surviving redo step still leads to the earlier retime, not to a position from the drag.
    EXPECT_EQ(list()[0].start, 6);
    expectSound();
}

TEST_F(VideoSpeedEditingTest, ANoOpDragWithAFullHistoryKeepsTheOldestStep) {
    VideoSpeedEffect named = effect(5, 8);
    named.name = QStringLiteral("0");
    seed({named});
    // Each update has a new name and so records a step, which fills the history to its limit. The
    // seeded name "0" is reachable only through the oldest step.
    for (int i = 1; i <= int(EditorViewModel::undoLimit); ++i) {
        named.name = QString::number(i);
        speed().updateSpeedEffect(named);
    }
    ASSERT_EQ(model.undoCount(), EditorViewModel::undoLimit);

    speed().beginSpeedAdjustment();
    speed().endSpeedAdjustment();

    // The count alone would not show a loss: the oldest step could have been pushed out by
    // another. Undoing all the way back to "0" proves that it is still there.
    ASSERT_EQ(model.undoCount(), EditorViewModel::undoLimit);
    for (std::size_t i = 0; i < EditorViewModel::undoLimit; ++i)
        model.undo();
    EXPECT_EQ(list()[0].name, QStringLiteral("0"));
    EXPECT_FALSE(model.canUndo);
}

TEST_F(VideoSpeedEditingTest, ANoOpDragDuringABoundaryDragTakesNoOtherStep) {
    seed({effect(5, 8)});
    model.beginBoundaryDrag();
    // Read after the boundary drag has begun, so anything that gesture recorded is included. The
    // empty speed drag must not take such a step away as if it were its own.
    const std::size_t undoBefore = model.undoCount();
    const std::size_t redoBefore = model.redoCount();
    speed().beginSpeedAdjustment();
    speed().endSpeedAdjustment();
    EXPECT_EQ(model.undoCount(), undoBefore);
    EXPECT_EQ(model.redoCount(), redoBefore);
    model.endBoundaryDrag();
    expectSound();
}

TEST_F(VideoSpeedEditingTest, RemovingClearsOnlyItsOwnSelection) {
    const VideoSpeedEffect first = effect(5, 8);
    const VideoSpeedEffect second = effect(12, 14);
    seed({first, second});
    speed().selectSpeedEffect(first.id);
    // Selecting an effect the playhead is not in moves the playhead to its start.
    EXPECT_EQ(model.currentTime.get(), 5);
    roundTrip([&] { speed().removeSpeedEffect(second.id); },
              [&] {
                  EXPECT_EQ(list(), CowVector<VideoSpeedEffect>({first}));
                  EXPECT_EQ(speed().selectedSpeedEffectID(), first.id);
              });
    // Now the selected effect itself goes, and both the id and the effect looked up by it must
    // come back empty.
    speed().removeSpeedEffect(first.id);
    EXPECT_TRUE(list().empty());
    EXPECT_EQ(speed().selectedSpeedEffectID(), std::nullopt);
    EXPECT_EQ(speed().selectedSpeedEffect(), std::nullopt);
}

TEST_F(VideoSpeedEditingTest, TheDeleteKeyRemovesTheSelectedEffect) {
    const VideoSpeedEffect selected = effect(5, 8);
    seed({selected, effect(12, 14)});
    speed().selectSpeedEffect(selected.id);
    ASSERT_EQ(speed().selectedSpeedEffect(), selected);
    // The removal is asked of the base track component, which has to find the selected speed
    // effect and report that it removed something.
    EXPECT_TRUE(model.baseTrack().removeSelectedTimelineItem());
    ASSERT_EQ(list().size(), 1u);
    EXPECT_NE(list()[0].id, selected.id);
    expectSound();
}

TEST_F(VideoSpeedEditingTest, TheClockIsBuiltAgainOnlyWhenTheListOrTheDurationChanges) {
    VideoSpeedEffect disabled = effect(1, 2, 4, false);
    seed({effect(3, 9), disabled});
    // Copies of a clock share their pieces, so equal addresses mean that nothing was built again.
    // Holding this copy also keeps the old pieces alive, so a new clock cannot get the same
    // address by chance.
    const VideoSpeedClock first = speed().speedClock();
    EXPECT_EQ(&speed().speedClock().pieces(), &first.pieces());
    // The 6 s from 3 to 9 play in 3 s at rate 2, which leaves 30 - 3 = 27. The disabled effect at
    // rate 4 adds nothing.
    EXPECT_DOUBLE_EQ(first.outputDuration(), 27);
    // IN 10 and OUT 20 lie after the effect: their distance stays.
    EXPECT_DOUBLE_EQ(speed().selectedOutputDuration(), 10);

    // Renaming a disabled effect leaves the timing alone but still changes the list, and that is
    // enough for a new clock with the same 27 s.
    disabled.name = QStringLiteral("другое");
    speed().updateSpeedEffect(disabled);
    EXPECT_NE(&speed().speedClock().pieces(), &first.pieces());
    EXPECT_DOUBLE_EQ(speed().speedClock().outputDuration(), 27);
}

TEST_F(VideoSpeedEditingTest, TheSrtFileFollowsTheOutputTime) {
    // Moves IN from 10 to 0, so that the selection covers the sped-up part and the subtitle times
    // count from the start of the source.
    model.updateIn(0, false);
    seed({effect(3, 9)});
    SubtitleTrack track;
    track.start = 0;
    track.end = 20;
    track.language = QStringLiteral("ru");
    SubtitleCue cue;
    // The cue lies after the effect from 3 to 9, which saves 3 s, so 10 to 11 in the source must
    // be written as 7 to 8.
    cue.start = 10;
    cue.end = 11;
    cue.text = QStringLiteral("после ускорения");
    track.cues = CowVector<SubtitleCue>({cue});
    auto& subtitles = model.componentRegistry().get<SubtitleEditing>();
    subtitles.setSelectionSubtitles(track);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("out.srt"));
    subtitles.exportSubtitles(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(file.readAll())
                    .contains(QStringLiteral("00:00:07,000 --> 00:00:08,000")));
}

} // namespace
} // namespace morvane
