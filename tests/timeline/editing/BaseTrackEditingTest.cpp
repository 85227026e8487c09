/*
 * Checks how edits to the main track carry through to what lies on it: the IN/OUT range, playhead,
 * fragments, effect records, preview player, undo history and saved project. The tests drive a
 * real EditorViewModel, and the fixture supplies a 20 s clip, direct ways to place the range and
 * playhead, and two checkers: roundTrip for commands that must take one undo step and
 * expectRefused for commands that must leave no trace. An edit is computed on the BaseTimeline
 * value first and then applied to a baseline state, from which the records are mapped. Preview
 * builds run in the background, so tests must wait for the editor to become idle between commands.
 */
#include "timeline/editing/BaseTrackEditing.h"
#include "document/FeatureTable.h"

#include "audio/VideoAudioClip.h"
#include "document/FeatureTestRecords.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"
#include "playback/editing/VideoAudioPreviewEditing.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "zoom/editing/VideoAutoZoomEditing.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace morvane {
namespace {

using Kind = TimelineSelection::Kind;
using test::waitUntil;

// Length of one frame of the generated 30 fps clip, about 0.033 s. Range ends and trimmed parts
// are expected to keep at least this much.
constexpr double frame = 1.0 / 30;

// 20 s of 640x360 at 30 fps with sound: long enough for fragments at 10–20 s.
QString twentySeconds() {
    // Picture and tone come from ffmpeg's lavfi generators, so no media file has to be stored with
    // the tests. With -g 12 a keyframe comes at least every 12 frames, that is every 0.4 s at 30
    // fps.
    return test::MediaFixtures::make(
        QStringLiteral("base-track-20s.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=640x360:rate=30:duration=20"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=frequency=1000:sample_rate=48000:duration=20"),
         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
         QStringLiteral("ultrafast"), QStringLiteral("-g"), QStringLiteral("12"),
         QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"),
         QStringLiteral("aac"), QStringLiteral("-shortest")});
}

VideoTextOverlay text(double start, double end) {
    VideoTextOverlay overlay;
    overlay.text = QStringLiteral("Подпишитесь!");
    overlay.start = start;
    overlay.end = end;
    return overlay;
}

// Takes a fully filled fixture overlay and replaces its times. The animation window must be moved
// along with the range, or it would keep the fixture's times and lie elsewhere. A new id for each
// call lets several overlays share one selection.
VideoMediaOverlay media(double start, double end) {
    VideoMediaOverlay overlay = test::fullMedia();
    overlay.id = QUuid::createUuid();
    overlay.enabled = true;
    overlay.start = start;
    overlay.end = end;
    overlay.animationStart = start;
    overlay.animationEnd = end;
    return overlay;
}

// Fixture that gives each test its own editor model and temporary folder. The helpers that use
// ASSERT return void because gtest requires it.
class BaseTrackEditingTest : public ::testing::Test {
protected:
    // Both dialogs are answered by callbacks, so no test waits for a user: saving goes to one
    // fixed name in the temporary folder, and unsaved changes are discarded when a video is opened
    // or closed.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        model.dialogs.chooseSaveFile = [this](const QString&, const QString&) {
            return std::optional(folder.filePath(QStringLiteral("montage.morvane")));
        };
        model.dialogs.askDiscardChanges = [] { return DiscardChangesAnswer::discard; };
    }

    void open(const QString& path) {
        ASSERT_TRUE(test::openAndLoad(model, path));
        ASSERT_TRUE(model.sourceURL->has_value());
    }

    // Encoding may leave the probed length a little off 20 s, hence the tolerance of 0.05. Exact
    // figures in the tests, such as a track of 17 s after removing 3 s, hold only after the track
    // and OUT are both set to exactly 20.
    void openTwentySeconds() {
        open(twentySeconds());
        ASSERT_NEAR(model.duration(), 20, 0.05);
        // The exact probed length: ranges below are written against 20 s.
        model.storeBaseTimeline(BaseTimeline::identity(20));
        model.storeOutPoint(20);
        model.markDirty();
    }

    // Tests store values directly where a feature's command would; the dirty state follows.
    void expectSound() {
        model.markDirty();
        // Each broken rule comes back as a string, so an empty list means a sound model and a
        // failure prints every broken rule.
        const QStringList broken = model.checkInvariants();
        EXPECT_TRUE(broken.isEmpty()) << broken.join(u"; ").toStdString();
    }

    // command, expect, undo, expect the state before, redo, expect the state after again; the
    // model stays sound throughout.
    void roundTrip(const std::function<void()>& command, const std::function<void()>& expectAfter) {
        // The editor must be idle before the state is captured, because a busy editor would refuse
        // the command. What is compared is the core slice, which does not hold the playhead; tests
        // that care about the playhead check it in expectAfter, before undo moves it.
        settle();
        const EditCoreSlice before = model.editState().core;
        const std::size_t steps = model.undoCount();
        command();
        expectAfter();
        expectSound();
        // However much a command changes, it must add exactly one step, so that the single undo
        // below can bring back the whole earlier state.
        EXPECT_EQ(model.undoCount(), steps + 1);
        const EditCoreSlice after = model.editState().core;
        settle();
        model.undo();
        EXPECT_EQ(model.editState().core, before);
        expectSound();
        settle();
        model.redo();
        EXPECT_EQ(model.editState().core, after);
        expectSound();
    }

    // The command changes nothing and records nothing.
    void expectRefused(const std::function<void()>& command) {
        // Waiting matters more here than elsewhere: a busy editor refuses every command, so
        // without it the check would pass for the wrong reason.
        settle();
        const EditCoreSlice before = model.editState().core;
        const std::size_t steps = model.undoCount();
        command();
        EXPECT_EQ(model.editState().core, before);
        EXPECT_EQ(model.undoCount(), steps);
        expectSound();
    }

    // Dereferences the optional, so a track must be stored before this is called. After
    // storeBaseTimeline(std::nullopt) tests ask the model directly instead.
    const BaseTimeline& timeline() const { return *model.baseTimeline.get(); }
    // Returned by value, so a test can keep the layout from before a command and compare it with
    // the one after.
    std::vector<BaseTimelineSlice> slices() const { return timeline().slices(); }

    // Writes both ends straight into the model instead of going through the commands updateIn and
    // updateOut.
    void setRange(double in, double out) {
        model.storeInPoint(in);
        model.storeOutPoint(out);
    }

    // Waits for the preview that the last edit, undo or redo started to be built: the editor
    // refuses commands (undo too) while it is busy.
    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    }

    // The length of what the player plays, once its item is ready.
    double playedLength() {
        // The item reports no usable length until its status leaves unknown, hence the wait.
        // EXPECT is used because ASSERT cannot stand in a function that returns a value; with no
        // item the result is 0, which fails the caller's comparison as well.
        const std::shared_ptr<av::PlayerItem> item = model.player().currentItem();
        EXPECT_TRUE(item &&
                    waitUntil([&] { return item->status() != av::PlayerItem::Status::unknown; }));
        return item ? item->duration() : 0;
    }

    // Waits first, so that the command a test issues next at this position is not refused because
    // an earlier preview is still being built.
    void at(double time) {
        settle();
        model.storeCurrentTime(time);
    }

    // Declared before the model and therefore destroyed after it, so the folder with the saved
    // project exists for as long as the editor does.
    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/base-track-XXXXXX")};
    EditorViewModel model{test::editorOptions()};
    // Bound to an object inside the model, so it must stay declared after it: members are
    // initialised in declaration order.
    BaseTrackEditing& track = model.baseTrack();
};

// ---------------------------------------------------------------------------------------------
// State of the main track

TEST_F(BaseTrackEditingTest, EveryStoreOfTheTrackRefreshesInOrderAlsoForAnEqualValue) {
    // A fresh editor with no video open starts with these defaults.
    EXPECT_EQ(model.zoom.get(), 1.0);
    EXPECT_FALSE(model.snapToKeyframes.get());
    QStringList calls;
    // The text records how many imported sources are known at the moment of the call. "after 1
    // imported" therefore proves that the identities were refreshed before this callback ran,
    // which the order of the callbacks alone would not show.
    model.invalidateForegroundCache.add([&] {
        calls << QStringLiteral("foreground after %1 imported")
                     .arg(model.componentRegistry()
                              .get<VideoAutoZoomEditing>()
                              .trackedZoomImportedSourceIdentities->size());
    });
    model.refreshVideoTextTrackingContext.add([&] { calls << QStringLiteral("text"); });
    model.refreshBlurMaskStatus.add([&] { calls << QStringLiteral("blur"); });

    const BaseTimelineSource picture{test::MediaFixtures::stillPicture(),
                                     BaseTimelineSource::maximumDuration, true};
    // Two seconds of the picture go in at 4 s, so it plays from 4 to 6 s of the new track.
    const auto inserted = BaseTimeline::identity(10).inserting(picture, 0, 2, 4);
    ASSERT_TRUE(inserted);
    model.storeBaseTimeline(inserted->after);
    // The same value is stored again on purpose. Skipping the refresh for an equal value would
    // leave three entries in the list instead of six.
    model.storeBaseTimeline(inserted->after);
    const QStringList once{QStringLiteral("foreground after 1 imported"), QStringLiteral("text"),
                           QStringLiteral("blur")};
    EXPECT_EQ(calls, once + once);
    const QString identity =
        model.componentRegistry()
            .get<VideoAutoZoomEditing>()
            .trackedZoomImportedSourceIdentities->at(test::MediaFixtures::stillPicture());
    EXPECT_EQ(identity.size(), 64);
    // The range 3–5 s overlaps the picture at 4–6 s and finds it, while 0–4 s below merely touches
    // its start and must find nothing.
    EXPECT_EQ(model.componentRegistry()
                  .get<VideoAutoZoomEditing>()
                  .trackedZoomImportedSources(3, 5)
                  .size(),
              1u);
    EXPECT_TRUE(model.componentRegistry()
                    .get<VideoAutoZoomEditing>()
                    .trackedZoomImportedSources(0, 4)
                    .empty());
}

// The duration is the later of the track's end and the end of the last enabled overlay. Here the
// track ends at 20 s and the enabled overlay at 24 s; the one reaching 30 s is switched off and
// does not count.
TEST_F(BaseTrackEditingTest, DurationReachesTheLatestEnabledLiveMediaOverlay) {
    openTwentySeconds();
    VideoMediaOverlay off = media(10, 30);
    off.enabled = false;
    model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                              CowVector<VideoMediaOverlay>({media(5, 24), off}));
    EXPECT_DOUBLE_EQ(model.duration(), 24);
}

// The track grows with black to the furthest end of the selection's records; a speed change,
// which acts inside the track, never lengthens it.
TEST_F(BaseTrackEditingTest, TheTrackGrowsWithBlackToTheFurthestRecordButNotToASpeedChange) {
    openTwentySeconds();
    model.storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(),
                              CowVector<VideoTextOverlay>({text(2, 4), text(18, 25)}));
    VideoSpeedEffect speed;
    speed.start = 10;
    speed.end = 30;
    model.storeSelectionValue(FeatureTable::entry<VideoSpeedEffect>(),
                              CowVector<VideoSpeedEffect>({speed}));
    // Storing records does not lengthen the track by itself; this call does. The text ending at 25
    // s sets the new length, and the speed change ending at 30 s is passed over.
    model.baseTrack().reconcileMediaDuration();
    ASSERT_TRUE(model.baseTimeline->has_value());
    EXPECT_NEAR(model.baseTimeline.get()->duration(), 25, 1e-9);
    EXPECT_NEAR(model.duration(), 25, 1e-9);
    // Growth leaves OUT at 20 s, although it stood at the old end. Moving it to the new end is the
    // job of extendOutToMediaEnd.
    EXPECT_NEAR(model.outPoint, 20, 1e-9);
}

// ---------------------------------------------------------------------------------------------
// The working selection's effects travel with the fragments, undo and the project file

TEST_F(BaseTrackEditingTest, SelectionEffectsAreCopiedLoadedWrittenBackAndUndone) {
    openTwentySeconds();
    int textStores = 0;
    // The callback runs for every record kind; adding the result of the comparison counts just the
    // text stores.
    model.selectionValueStored.add([&](std::string_view key, const EffectRecords&) {
        textStores += key == FeatureTable::entry<VideoTextOverlay>().key;
    });
    setRange(1, 9);
    model.recordEdit();
    model.storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(),
                              CowVector<VideoTextOverlay>({text(2, 4)}));
    EXPECT_EQ(textStores, 1);
    model.addSegment();
    // addSegment selects the fragment it creates, which ties the working selection to it until the
    // range is changed.
    const QUuid first = *model.selectedSegmentID.get();
    EXPECT_EQ(model.segments->front().videoTexts,
              model.selectionValue(FeatureTable::entry<VideoTextOverlay>()));

    // A new range with other effects, then back to the fragment.
    model.updateIn(10);
    // updateIn has detached the selection from the fragment, so this text belongs to the new range
    // alone.
    model.storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(),
                              CowVector<VideoTextOverlay>({text(12, 14)}));
    // Syncing must do nothing while the selection is detached. Otherwise the text at 12–14 s would
    // replace the one at 2–4 s stored in the fragment.
    model.syncSelectedSegment();
    EXPECT_EQ(model.segments->front().videoTexts.front().start, 2); // detached: unchanged
    model.selectSegment(first);
    EXPECT_EQ(model.selectionValue(FeatureTable::entry<VideoTextOverlay>()).front().start, 2);

    // Changes of the attached selection are written back.
    model.storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(),
                              CowVector<VideoTextOverlay>({text(3, 5)}));
    model.syncSelectedSegment();
    EXPECT_EQ(model.segments->front().videoTexts.front().start, 3);
    // One undo goes back past the write-back and the choice of the fragment, to the detached range
    // whose text starts at 12 s. The direct store of 3–5 s is not a step of its own.
    model.undo();
    EXPECT_EQ(model.selectionValue(FeatureTable::entry<VideoTextOverlay>()).front().start, 12);
    EXPECT_TRUE(model.checkInvariants().isEmpty());
}

TEST_F(BaseTrackEditingTest, LiveEffectsOfEveryKindSurviveAnEditASaveAndAReload) {
    openTwentySeconds();
    ProjectFeatureState features = test::plainFeatures();
    // The webcam track is left empty, so this round trip covers the other kinds.
    features.webcamTrack.reset();
    model.storeSelectionEffects(features);
    setRange(0, 20);
    at(15);
    // Remove 0.5 s before every record: each kind moves.
    const auto edit = timeline().removing(0, 0.5);
    ASSERT_TRUE(edit);
    // The order is part of the contract: capture the baseline, record the undo step, then apply.
    // Taken after the edit, the baseline would already hold moved records.
    const EditState baseline = model.editState();
    model.recordEdit();
    track.applyBaseTimelineEdit(*edit, baseline);
    // A copy is kept because closing the video empties the live records, and the reloaded ones are
    // compared with this one at the end.
    const EffectRecords edited = model.selectionRecords.get();
    EXPECT_DOUBLE_EQ(edited.videoTexts.front().start, 0.5);
    EXPECT_DOUBLE_EQ(edited.videoMedia.front().start, 0.5);
    ASSERT_TRUE(edited.subtitles && edited.verticalReframe && edited.primaryAudioDucking);
    EXPECT_FALSE(edited.blurRegions.empty() || edited.autoZooms.empty() ||
                 edited.audioClips.empty() || edited.videoDynamics.empty() ||
                 edited.speedEffects.empty());
    // The playhead stood at 15 s, behind the removed half second, so it moves back to 14.5 s and
    // stays on the same picture.
    EXPECT_DOUBLE_EQ(model.currentTime, 14.5);

    model.saveProject(false);
    ASSERT_FALSE(model.alert->has_value()) << model.alert.get()->message.toStdString();
    const QString project = *model.projectURL.get();
    model.closeVideo();
    // With the live records proved empty, whatever matches after the reload must have come from
    // the project file.
    EXPECT_EQ(model.selectionRecords.get(), EffectRecords{});
    open(project);
    ASSERT_FALSE(model.alert->has_value()) << model.alert.get()->message.toStdString();
    EXPECT_EQ(model.selectionRecords.get(), edited);
    EXPECT_FALSE(model.isProjectDirty);
    // Called directly because expectSound would first mark the freshly loaded project as changed.
    EXPECT_TRUE(model.checkInvariants().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Applying an edit

TEST_F(BaseTrackEditingTest, AnEditThatChangesNothingPutsTheBaselineBackWithoutMovingThePlayhead) {
    openTwentySeconds();
    setRange(2, 9);
    model.addSegment();
    model.storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(),
                              CowVector<VideoTextOverlay>({text(3, 8)}));
    // Taken after the fragment and the text are in place, so that both are part of what has to
    // come back.
    const EditState baseline = model.editState();
    at(6);
    // A removal applied first, then the gesture back at its start.
    track.applyBaseTimelineEdit(*timeline().removing(4, 5), baseline);
    EXPECT_NE(model.editState().core, baseline.core);
    at(7);
    const BaseTimeline start = *baseline.core.baseTimeline;
    // Start and end of this edit are the same track, so the result must be the baseline itself and
    // not the state left by the earlier removal. The playhead is not restored with it: it stays at
    // 7 s, where it was put after the removal.
    track.applyBaseTimelineEdit(BaseTimelineEdit(start, start, {}), baseline);
    EXPECT_EQ(model.editState().core, baseline.core);
    EXPECT_EQ(model.currentTime, 7);
}

TEST_F(BaseTrackEditingTest, InOutAndPlayheadFollowTheEdit) {
    openTwentySeconds();
    // One removal applied to a 20 s track with a given range, and the range expected afterwards.
    struct Case {
        const char* name;
        double in, out, removeStart, removeEnd;
        double expectedIn, expectedOut;
    };
    // Times behind a cut move back by its length: cutting 2–4 s turns OUT 12 into 10 and IN 6 into
    // 4. In the last case 2–4 s loses all but 0.01 s, which is shorter than a frame, so OUT is
    // placed at 2 + 1/30.
    const Case cases[] = {
        {"OUT at the old end follows the new end", 1, 20, 2, 4, 1, 18},
        {"OUT inside is mapped", 1, 12, 2, 4, 1, 10},
        {"IN after the cut moves back", 6, 12, 2, 4, 4, 10},
        {"a selection cut below one frame widens to one frame", 2, 4, 2.01, 4, 2, 2 + frame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before has shortened the track, so each one begins again from 20 s.
        model.storeBaseTimeline(BaseTimeline::identity(20));
        setRange(c.in, c.out);
        const EditState baseline = model.editState();
        track.applyBaseTimelineEdit(*timeline().removing(c.removeStart, c.removeEnd), baseline);
        EXPECT_NEAR(model.inPoint, c.expectedIn, 1e-9);
        EXPECT_NEAR(model.outPoint, c.expectedOut, 1e-9);
        expectSound();
    }
}

TEST_F(BaseTrackEditingTest, MediaPastTheTrackKeepsItsDistanceToTheEnd) {
    openTwentySeconds();
    model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                              CowVector<VideoMediaOverlay>({media(18, 23)}));
    setRange(0, 23);
    const EditState baseline = model.editState();
    // The cut takes 3 s, leaving a track of 17 s. The overlay moves from 18–23 s to 15–20 s, so it
    // still reaches 3 s past the track's end, and OUT, which stood at the end of the media,
    // follows from 23 to 20 s.
    track.applyBaseTimelineEdit(*timeline().removing(2, 5), baseline);
    EXPECT_DOUBLE_EQ(model.selectionValue(FeatureTable::entry<VideoMediaOverlay>()).front().start,
                     15);
    EXPECT_DOUBLE_EQ(model.selectionValue(FeatureTable::entry<VideoMediaOverlay>()).front().end,
                     20);
    EXPECT_DOUBLE_EQ(model.duration(), 20);
    EXPECT_DOUBLE_EQ(model.outPoint, 20);
    expectSound();
}

TEST_F(BaseTrackEditingTest, AFragmentWhoseMaterialIsRemovedDisappearsAndIsDeselected) {
    openTwentySeconds();
    setRange(3, 5);
    model.addSegment();
    setRange(8, 12);
    model.addSegment();
    // addSegment left the second fragment selected; the first has to be chosen, since it is the
    // one that will vanish.
    model.selectSegment(model.segments->front().id);
    const EditState baseline = model.editState();
    // The first fragment, 3–5 s, lies wholly inside the cut and goes, and the selection must go
    // with it instead of pointing at a missing id. The second starts behind the cut, so its start
    // moves from 8 to 4 s.
    track.applyBaseTimelineEdit(*timeline().removing(2, 6), baseline);
    ASSERT_EQ(model.segments->size(), 1u);
    EXPECT_DOUBLE_EQ(model.segments->front().start, 4);
    EXPECT_FALSE(model.selectedSegmentID->has_value());
    expectSound();
}

TEST_F(BaseTrackEditingTest, AnEditDuringTheTrimGestureLeavesThePlayhead) {
    openTwentySeconds();
    at(12);
    // Between begin and end the track counts as being dragged, and edits applied in that time must
    // not move the playhead.
    track.beginBaseTimelineAdjustment(timeline().spans.front().id);
    ASSERT_TRUE(track.isAdjustingBaseTimeline());
    track.applyBaseTimelineEdit(*timeline().removing(2, 6), model.editState());
    EXPECT_EQ(model.currentTime, 12);
    track.endBaseTimelineAdjustment();
    at(12);
    // The first removal has already shortened the track to 16 s. With the gesture over, cutting
    // another 4 s ahead of the playhead moves it from 12 to 8 s.
    track.applyBaseTimelineEdit(*timeline().removing(2, 6), model.editState());
    EXPECT_NEAR(model.currentTime, 8, 1e-9);
}

// ---------------------------------------------------------------------------------------------
// Commands

TEST_F(BaseTrackEditingTest, SplitCutsAtThePlayheadAndSelectsTheRightPart) {
    openTwentySeconds();
    at(5);
    ASSERT_TRUE(track.canSplitBaseVideo());
    track.splitBaseVideoAtPlayhead();
    // Splitting at 5 s gives the parts 0–5 and 5–20 s; the right one, with index 1, becomes the
    // selection.
    EXPECT_EQ(model.selectedTimelineID(Kind::base), slices()[1].spanID);
    // Two touching parts still play the source in order: the preview stays the plain file.
    settle();
    EXPECT_FALSE(model.playback().videoAudioPreview().videoAudioPreviewItem());
    ASSERT_TRUE(model.player().currentItem());
    EXPECT_FALSE(model.player().currentItem()->isComposition());
    model.undo(); // undo puts the playhead at IN
    at(5);
    roundTrip([&] { track.splitBaseVideoAtPlayhead(); },
              [&] {
                  ASSERT_EQ(slices().size(), 2u);
                  EXPECT_DOUBLE_EQ(slices()[1].displayStart, 5);
                  EXPECT_DOUBLE_EQ(timeline().duration(), 20);
              });

    // The track now has a cut at 5 s. Splitting exactly there would divide nothing, and the other
    // positions lie half a frame, about 0.017 s, from a cut or an end, so one side would be
    // shorter than a frame.
    for (const double refused : {5.0, 5 + frame / 2, 5 - frame / 2, frame / 2, 20 - frame / 2}) {
        SCOPED_TRACE(refused);
        at(refused);
        EXPECT_FALSE(track.canSplitBaseVideo());
        expectRefused([&] { track.splitBaseVideoAtPlayhead(); });
    }
}

TEST_F(BaseTrackEditingTest, SplitIsRefusedAtTheSpanLimit) {
    openTwentySeconds();
    // Builds a track that already holds the largest number of parts. It must still be valid and
    // the playhead must lie well inside the 20 s first part, so that the limit is the one reason
    // left to refuse the split.
    BaseTimeline full = BaseTimeline::identity(20);
    std::vector<BaseTimelineSpan> spans = full.spans.vector();
    while (spans.size() < BaseTimeline::maximumSpanCount)
        spans.push_back({QUuid::createUuid(), 0, 1, true, std::nullopt, std::nullopt});
    full.spans = CowVector<BaseTimelineSpan>(std::move(spans));
    ASSERT_TRUE(full.isValid());
    model.storeBaseTimeline(full);
    at(10);
    EXPECT_FALSE(track.canSplitBaseVideo());
    expectRefused([&] { track.splitBaseVideoAtPlayhead(); });
}

TEST_F(BaseTrackEditingTest, SplitInTheTailPastTheTrackAppendsBlackAndCutsIt) {
    openTwentySeconds();
    model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                              CowVector<VideoMediaOverlay>({media(18, 24)}));
    at(22);
    // The playhead at 22 s lies past the 20 s track but under the overlay that ends at 24 s. Black
    // is appended for 20–24 s and cut at 22, giving parts 0–20, 20–22 and 22–24 s, and all of it
    // must be a single undo step.
    roundTrip([&] { track.splitBaseVideoAtPlayhead(); },
              [&] {
                  ASSERT_EQ(slices().size(), 3u);
                  EXPECT_TRUE(slices()[1].isBlack && slices()[2].isBlack);
                  EXPECT_DOUBLE_EQ(slices()[2].displayStart, 22);
                  EXPECT_DOUBLE_EQ(timeline().duration(), 24);
              });
}

TEST_F(BaseTrackEditingTest, RemovingLeftAndRightOfThePlayheadClosesTheGap) {
    openTwentySeconds();
    // At the very start there is nothing to the left, and at the very end nothing to the right, so
    // each command is refused at its own edge.
    at(0);
    EXPECT_FALSE(track.canRemoveBaseLeftToPlayhead());
    expectRefused([&] { track.removeBaseLeftToPlayhead(); });
    at(20);
    EXPECT_FALSE(track.canRemoveBaseRightFromPlayhead());
    expectRefused([&] { track.removeBaseRightFromPlayhead(); });

    at(5);
    track.splitBaseVideoAtPlayhead();
    at(8);
    ASSERT_TRUE(track.canRemoveBaseLeftToPlayhead());
    // The removal reaches back to the start of the part under the playhead, not to the start of
    // the track: with a cut at 5 s and the playhead at 8 s, the 3 s in between go. The playhead
    // lands on the cut at 5 s and the right part now begins at 8 s of the source.
    roundTrip([&] { track.removeBaseLeftToPlayhead(); },
              [&] {
                  EXPECT_DOUBLE_EQ(timeline().duration(), 17);
                  EXPECT_DOUBLE_EQ(model.currentTime, 5);
                  ASSERT_EQ(slices().size(), 2u);
                  EXPECT_DOUBLE_EQ(slices()[1].sourceStart, 8);
                  EXPECT_EQ(model.selectedTimelineID(Kind::base), slices()[1].spanID);
              });
    // The removal rebuilt the preview: the player plays the edited track's composition.
    settle();
    const VideoAudioPreviewEditing& preview = model.playback().videoAudioPreview();
    // A source with a piece missing can no longer be played as the plain file, so a preview item
    // must exist and be the very item in the player.
    ASSERT_TRUE(preview.videoAudioPreviewItem());
    EXPECT_EQ(model.player().currentItem(), preview.videoAudioPreviewItem());
    EXPECT_EQ(preview.preparedTimeline(), model.baseTimeline.get());
    EXPECT_NEAR(playedLength(), 17, 0.001);

    // The part under the playhead now runs from 5 to 17 s, so removing to the right takes the last
    // 7 s and leaves 10.
    at(10);
    roundTrip([&] { track.removeBaseRightFromPlayhead(); },
              [&] { EXPECT_DOUBLE_EQ(timeline().duration(), 10); });
    settle();
    EXPECT_EQ(preview.preparedTimeline(), model.baseTimeline.get());
    EXPECT_NEAR(playedLength(), 10, 0.001);
}

TEST_F(BaseTrackEditingTest, RemovingTheSelectedPartSelectsThePartThenUnderThePlayhead) {
    openTwentySeconds();
    at(5);
    track.splitBaseVideoAtPlayhead();
    at(10);
    track.splitBaseVideoAtPlayhead();
    const QUuid last = slices()[2].spanID;
    track.selectBaseSpan(slices()[1].spanID);
    at(7);
    // The parts are 0–5, 5–10 and 10–20 s. Once the middle one is gone, the last closes up to
    // start at 5 s and lies under the playhead, so the selection passes to it.
    roundTrip([&] { track.removeSelectedBaseSpan(); },
              [&] {
                  EXPECT_DOUBLE_EQ(timeline().duration(), 15);
                  EXPECT_EQ(model.selectedTimelineID(Kind::base), last);
              });
}

TEST_F(BaseTrackEditingTest, MovingAPartSwapsItWithTheOneThatManyPlacesAway) {
    openTwentySeconds();
    at(5);
    track.splitBaseVideoAtPlayhead();
    at(10);
    track.splitBaseVideoAtPlayhead();
    const std::vector<BaseTimelineSlice> before = slices();
    // The first part has no place to its left and the last none to its right, so both moves are
    // refused.
    expectRefused([&] { track.moveBaseSpan(before[0].spanID, -1); });
    expectRefused([&] { track.moveBaseSpan(before[2].spanID, 1); });
    setRange(0, 20);
    model.storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(),
                              CowVector<VideoTextOverlay>({text(1, 2)}));
    // Moving by two places exchanges the first and the last part and leaves the middle one between
    // them. The lengths 5, 5, 10 become 10, 5, 5, so the moved part starts at 15 s and its text
    // goes from 1 to 16 s.
    roundTrip([&] { track.moveBaseSpan(before[0].spanID, 2); },
              [&] {
                  const auto after = slices();
                  ASSERT_EQ(after.size(), 3u);
                  EXPECT_EQ(after[0].spanID, before[2].spanID);
                  EXPECT_EQ(after[1].spanID, before[1].spanID);
                  EXPECT_EQ(after[2].spanID, before[0].spanID);
                  // The text moved with its material, now played from 15 s.
                  EXPECT_DOUBLE_EQ(
                      model.selectionValue(FeatureTable::entry<VideoTextOverlay>()).front().start,
                      16);
                  EXPECT_EQ(model.selectedTimelineID(Kind::base), before[0].spanID);
              });
}

TEST_F(BaseTrackEditingTest, ATrimDragIsOneStepAndBackAtItsStartRestoresTheDocument) {
    openTwentySeconds();
    at(10);
    track.splitBaseVideoAtPlayhead();
    const QUuid first = slices()[0].spanID;
    const EditCoreSlice before = model.editState().core;
    const std::size_t steps = model.undoCount();
    // Starting the gesture is what ties the following trims into one undo step.
    track.beginBaseTimelineAdjustment(first);
    track.trimBaseSpan(first, 0, 6, false);
    EXPECT_DOUBLE_EQ(timeline().duration(), 16);
    // Source ends are given as absolute values, not as changes. The first part of 10 s ends at 6,
    // then 8, then 10 s, and with the untouched 10 s behind it the track measures 16, 18 and again
    // 20 s.
    track.trimBaseSpan(first, 0, 8, false);
    EXPECT_DOUBLE_EQ(timeline().duration(), 18);
    track.trimBaseSpan(first, 0, 10, false);
    track.endBaseTimelineAdjustment();
    EXPECT_EQ(model.editState().core.baseTimeline, before.baseTimeline);
    EXPECT_EQ(model.editState().core, before);
    // The drag still counts as one step, even though it came back to its start and the document
    // equals the earlier one.
    EXPECT_EQ(model.undoCount(), steps + 1);
    expectSound();
}

TEST_F(BaseTrackEditingTest, TrimmedEndsKeepOneFrameAndStayInTheirSource) {
    openTwentySeconds();
    at(10);
    track.splitBaseVideoAtPlayhead();
    model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                              CowVector<VideoMediaOverlay>({media(18, 26)}));
    at(22);
    track.splitBaseVideoAtPlayhead(); // black 20–22 and 22–26
    settle();
    const auto spans = slices();
    struct Case {
        const char* name;
        QUuid span;
        double requestedEnd;
        double expectedLength;
    };
    // The requested end is counted from the part's own source start. Zero is raised to one frame,
    // 100 is cut to the 20 s the source holds, and black, which has no source to run out of, takes
    // the full 1000 s.
    const Case cases[] = {
        {"never shorter than one frame", spans[0].spanID, 0, frame},
        {"never past the source", spans[0].spanID, 100, 20},
        {"black is limited only by a year", spans[2].spanID, 1000, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        track.beginBaseTimelineAdjustment(c.span);
        // Looked up in the layout from before the loop, which stays correct because each case is
        // undone at its end.
        const BaseTimelineSlice start =
            *std::find_if(spans.begin(), spans.end(), [&](auto& s) { return s.spanID == c.span; });
        track.trimBaseSpan(c.span, start.sourceStart, start.sourceStart + c.requestedEnd, false);
        const auto now = slices();
        const auto trimmed =
            std::find_if(now.begin(), now.end(), [&](auto& s) { return s.spanID == c.span; });
        ASSERT_NE(trimmed, now.end());
        EXPECT_NEAR(trimmed->duration(), c.expectedLength, 1e-9);
        track.endBaseTimelineAdjustment();
        model.undo();
        expectSound();
        // The undo starts another preview build, and the next case would be refused while it runs.
        settle();
    }
}

// Spaces around a name are removed before it is compared. A name that differs from the present one
// just by outer white space is therefore no change and takes no step, and an unknown part id is
// refused as well.
TEST_F(BaseTrackEditingTest, RenamingRecordsAStepOnlyForANewName) {
    openTwentySeconds();
    const QUuid span = timeline().spans.front().id;
    roundTrip([&] { track.renameBaseSpan(span, QStringLiteral("  Вступление ")); },
              [&] { EXPECT_EQ(timeline().spans.front().name, QStringLiteral("Вступление")); });
    expectRefused([&] { track.renameBaseSpan(span, QStringLiteral("Вступление")); });
    expectRefused([&] { track.renameBaseSpan(span, QStringLiteral("Вступление\t ")); });
    expectRefused([&] { track.renameBaseSpan(QUuid::createUuid(), QStringLiteral("Другое")); });
}

TEST_F(BaseTrackEditingTest, DeleteRemovesByKindThroughTheFeaturesRemovals) {
    openTwentySeconds();
    EXPECT_FALSE(track.removeSelectedTimelineItem());
    // The primary mix is selectable under the audio kind but is not a removable clip, so Delete
    // must return false without calling the registered removal.
    model.setSelectedTimelineID(VideoAudioClip::primaryMixID(), Kind::audio);
    bool audioRemoved = false;
    // A feature registers its removal by kind; the returned value says whether an item was taken,
    // and removeSelectedTimelineItem passes that on.
    track.setRemoval(Kind::audio, [&](const QUuid&) { return audioRemoved = true; });
    EXPECT_FALSE(track.removeSelectedTimelineItem());
    EXPECT_FALSE(audioRemoved);
    const QUuid clip = QUuid::createUuid();
    model.setSelectedTimelineID(clip, Kind::audio);
    EXPECT_TRUE(track.removeSelectedTimelineItem());
    EXPECT_TRUE(audioRemoved);
    // A feature's removal that takes nothing leaves the key to others.
    track.setRemoval(Kind::webcamReveal, [](const QUuid&) { return false; });
    model.setSelectedTimelineID(QUuid::createUuid(), Kind::webcamReveal);
    EXPECT_FALSE(track.removeSelectedTimelineItem());

    at(5);
    track.splitBaseVideoAtPlayhead();
    // Parts of the track need no registered removal here: deleting the first part, 0–5 s, leaves
    // 15 s.
    track.selectBaseSpan(slices()[0].spanID);
    EXPECT_TRUE(track.removeSelectedTimelineItem());
    EXPECT_DOUBLE_EQ(timeline().duration(), 15);
    expectSound();
}

// ---------------------------------------------------------------------------------------------
// The duration follows the working media

TEST_F(BaseTrackEditingTest, ReconcilingTheDurationClampsTheRangeAndGrowsTheTrack) {
    openTwentySeconds();
    // Removing the last overlay past the track shortens the duration.
    model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                              CowVector<VideoMediaOverlay>({media(18, 26)}));
    setRange(25.99, 26);
    at(25.5);
    model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                              CowVector<VideoMediaOverlay>{});
    track.reconcileMediaDuration();
    // The whole range lay past the new end of 20 s. OUT is pulled to 20, and IN goes one frame
    // before it, about 19.967, so that the range does not become empty. The playhead is pulled
    // back from 25.5 to 20 s.
    EXPECT_DOUBLE_EQ(model.outPoint, 20);
    EXPECT_DOUBLE_EQ(model.inPoint, 20 - frame);
    EXPECT_DOUBLE_EQ(model.currentTime, 20);
    EXPECT_DOUBLE_EQ(timeline().duration(), 20);

    // A working text past the track and every enabled overlay grows the track with black.
    model.storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(),
                              CowVector<VideoTextOverlay>({text(15, 23)}));
    track.reconcileMediaDuration();
    EXPECT_DOUBLE_EQ(timeline().duration(), 23);
    // The text ends at 23 s and the source at 20 s, so the added last part is 3 s of black.
    EXPECT_TRUE(slices().back().isBlack);
    expectSound();

    // Inserting with OUT at the end moves OUT to the new end.
    model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                              CowVector<VideoMediaOverlay>({media(20, 25)}));
    track.extendOutToMediaEnd();
    EXPECT_DOUBLE_EQ(model.outPoint, 25);

    // Without a track no black is appended; the range is clamped.
    model.storeBaseTimeline(std::nullopt);
    model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                              CowVector<VideoMediaOverlay>{});
    model.storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(),
                              CowVector<VideoTextOverlay>{});
    model.storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(),
                              CowVector<VideoTextOverlay>({text(15, 23)}));
    track.reconcileMediaDuration();
    EXPECT_FALSE(model.baseTimeline->has_value());
    // With no track and no overlay left, the limit is the length of the opened file. It is read
    // from mediaInfo because the probed value need not be exactly 20 s.
    EXPECT_NEAR(model.outPoint, model.mediaInfo.get()->duration, 1e-9);
}

// ---------------------------------------------------------------------------------------------
// The fragments become the montage

TEST_F(BaseTrackEditingTest, FragmentsBecomeTheTrackInListOrderWithTheirEffects) {
    openTwentySeconds();
    // The later stretch of the source is added first on purpose, so that list order and source
    // order differ and the test can tell which one is used.
    setRange(10, 20);
    model.storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(),
                              CowVector<VideoTextOverlay>({text(12, 14)}));
    model.addSegment();
    // Moving IN detaches the range from the first fragment, so the text stored next cannot reach
    // it.
    model.updateIn(0);
    model.updateOut(5);
    model.storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(),
                              CowVector<VideoTextOverlay>({text(1, 3)}));
    model.addSegment();
    ASSERT_EQ(model.segments->size(), 2u);

    // The fragments are laid end to end: 10–20 s fills 0–10 s of the new track and 0–5 s fills
    // 10–15 s. They are used up by this, so the fragment list and its selection are empty
    // afterwards and the range covers the whole new track.
    roundTrip([&] { track.replaceBaseWithFragments(); },
              [&] {
                  const auto now = slices();
                  ASSERT_EQ(now.size(), 2u);
                  EXPECT_DOUBLE_EQ(timeline().duration(), 15);
                  EXPECT_DOUBLE_EQ(now[0].sourceStart, 10);
                  EXPECT_DOUBLE_EQ(now[0].sourceEnd, 20);
                  EXPECT_DOUBLE_EQ(now[1].displayStart, 10);
                  EXPECT_DOUBLE_EQ(now[1].sourceStart, 0);
                  const auto& texts = model.selectionValue(FeatureTable::entry<VideoTextOverlay>());
                  ASSERT_EQ(texts.size(), 2u);
                  EXPECT_DOUBLE_EQ(texts[0].start, 2);  // 12 s of the first fragment
                  EXPECT_DOUBLE_EQ(texts[1].start, 11); // 1 s of the second
                  EXPECT_NE(texts[0].id, texts[1].id);
                  EXPECT_TRUE(model.segments->empty());
                  EXPECT_FALSE(model.selectedSegmentID->has_value());
                  EXPECT_EQ(model.inPoint, 0);
                  EXPECT_DOUBLE_EQ(model.outPoint, 15);
                  EXPECT_EQ(model.activeInspectorKey.get(), InspectorSection::range);
              });
    // These two are checked after the redo at the end of roundTrip: the first part is selected and
    // the playhead is at the start.
    EXPECT_EQ(model.selectedTimelineID(Kind::base), slices()[0].spanID);
    EXPECT_EQ(model.currentTime, 0);
}

TEST_F(BaseTrackEditingTest, TwoFragmentsOfOneSelectionKeepBothEffectSetsWithUniqueIds) {
    openTwentySeconds();
    setRange(0, 10);
    model.storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(),
                              CowVector<VideoTextOverlay>({text(0, 10)}));
    model.addSegment();
    model.updateIn(12);
    model.updateOut(18);
    model.storeSelectionValue(
        FeatureTable::entry<VideoTextOverlay>(),
        CowVector<VideoTextOverlay>(
            {model.selectionValue(FeatureTable::entry<VideoTextOverlay>()).front()}));
    // Copied from the live text so that it keeps the same id while its times change to 12–18 s.
    VideoTextOverlay same = model.selectionValue(FeatureTable::entry<VideoTextOverlay>()).front();
    same.start = 12;
    same.end = 18;
    model.storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(),
                              CowVector<VideoTextOverlay>({same}));
    model.addSegment();
    // Makes sure that the clash exists before the replacement; without it, different ids
    // afterwards would prove nothing.
    ASSERT_EQ(model.segments.get()[0].videoTexts.front().id,
              model.segments.get()[1].videoTexts.front().id);
    track.replaceBaseWithFragments();
    const auto& texts = model.selectionValue(FeatureTable::entry<VideoTextOverlay>());
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].id, texts[1].id);
    // The second fragment, 12–18 s, follows the 10 s of the first, so its text lands at 10–16 s.
    EXPECT_DOUBLE_EQ(texts[1].start, 10);
    EXPECT_DOUBLE_EQ(texts[1].end, 16);
    expectSound();
}

TEST_F(BaseTrackEditingTest, ARefusedReplacementShowsWhyAndChangesNothing) {
    openTwentySeconds();
    setRange(0, 5);
    model.addSegment();
    setRange(6, 9);
    // The fragment added next takes over the audio-only mark, so the list mixes one with picture
    // and one without, which cannot become a single track.
    model.storeSelectionAudioOnly(true);
    model.addSegment();
    // The alert is not part of the compared state, so a refusal may raise it while the document
    // and the undo history stay as they were.
    expectRefused([&] { track.replaceBaseWithFragments(); });
    ASSERT_TRUE(model.alert->has_value());
    EXPECT_EQ(model.alert.get()->title, QStringLiteral("Не удалось заменить таймлайн"));
    EXPECT_TRUE(model.alert.get()->message.startsWith(QStringLiteral("Для одного ролика")));

    // A track of more than 4096 parts.
    model.dismissAlert(model.alert.get()->id);
    std::vector<ClipSegment> two = model.segments->vector();
    // Clears the cause of the first refusal and lets both fragments cover the full 20 s, so each
    // will bring in every part of the track below.
    for (ClipSegment& fragment : two) {
        fragment.audioOnly = false;
        fragment.start = 0;
        fragment.end = 20;
    }
    model.storeSegments(CowVector<ClipSegment>(two));
    BaseTimeline fine;
    fine.sourceDuration = 20;
    std::vector<BaseTimelineSpan> spans;
    // Both ends are computed from the index instead of being summed up, so each part ends on
    // exactly the value at which the next begins and the last ends at exactly 20.
    for (int index = 0; index < 2100; ++index)
        spans.push_back({QUuid::createUuid(), 20.0 * index / 2100, 20.0 * (index + 1) / 2100, false,
                         std::nullopt, std::nullopt});
    fine.spans = CowVector<BaseTimelineSpan>(std::move(spans));
    model.storeBaseTimeline(fine);
    // The 2100 parts alone are within the limit. Two fragments over the full length would need 2 ×
    // 2100 = 4200, which is more than 4096, so the command must refuse and give that reason.
    expectRefused([&] { track.replaceBaseWithFragments(); });
    ASSERT_TRUE(model.alert->has_value());
    EXPECT_EQ(model.alert.get()->message,
              QStringLiteral("Основная дорожка не может вместить фрагменты: получилось бы больше "
                             "4096 частей."));
}

} // namespace
} // namespace morvane
