/*
 * Drives text tracking from the setup sheet to the stored result, with a scripted tracker in place
 * of the real one and frames from a real editor. A request first grabs a frame and opens the
 * sheet, a confirmed box then starts a run or stores a key at once, and the commit checks that the
 * text is still the one the request was made for. The tests follow three routes: first tracking,
 * manual keys, and repairs from a given time. They also check notices, undo steps and progress,
 * and that edits, cancelling and failures store nothing.
 */
#include "TextTrackerScript.h"

#include "core/MorvaneError.h"
#include "document/ClipSegment.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorTrackingCanvas.h"
#include "editor/EditorViewModel.h"
#include "editor/FragmentEditorTest.h"
#include "reframe/VerticalReframe.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "text/VideoTextTrackingKeys.h"
#include "text/editing/VideoTextEditing.h"
#include "tracking/TrackingProjection.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace morvane {
namespace {

using Texts = std::vector<VideoTextOverlay>;
using test::waitUntil;

// The fixture's frame length in seconds; half of it, 1 / 60, is how far before the text's end a
// late key is placed.
constexpr double frame = 1.0 / 30;
const QString followsNotice = QStringLiteral(
    "Текст повторяет движение выбранного объекта. Его положение можно менять независимо.");
const QString shortNotice =
    QStringLiteral("До следующего ключа слишком короткий участок. Исправьте рамку ручным ключом.");
const QString staleNotice =
    QStringLiteral("Привязка относится к другому видео или монтажу. Выберите объект заново.");
const QString keySavedNotice =
    QStringLiteral("Ключ привязки сохранён. Остальная траектория и положение текста сохранены.");
const QString refusedNotice =
    QStringLiteral("Привязку не удалось сохранить: трек не помещается в текущую раскладку кадра "
                   "или в пределы проекта. Выберите объект заново.");

// The centre is away from the middle of the frame, so a test can tell a kept position from a
// default one.
VideoTextOverlay textOf(double start, double end) {
    VideoTextOverlay text;
    text.start = start;
    text.end = end;
    text.centerX = 0.3;
    text.centerY = 0.7;
    return text;
}

// A real editor on the minute fixture with its whole range kept as a fragment; tracking runs the
// scripted tracker, frames come from the real canvas.
class VideoTextTrackingFlowsTest : public test::FragmentEditorTest {
protected:
    // Replaces the tracker before a test can start a run.
    void SetUp() override {
        FragmentEditorTest::SetUp();
        texts().videoTextTracker = tracker;
    }

    VideoTextEditing& texts() { return model.componentRegistry().get<VideoTextEditing>(); }
    Texts list() const {
        return model.selectionValue(FeatureTable::entry<VideoTextOverlay>()).vector();
    }
    // Expects exactly one text. The empty fallback lets a failed test go on to its other checks
    // instead of reading past the list.
    VideoTextOverlay only() const {
        const Texts all = list();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? VideoTextOverlay{} : all.front();
    }
    // The texts as a test starts from them, the first one selected, the playhead at `playhead`.
    void arrange(Texts list, double playhead) {
        // The list must not be empty, because its first text is selected at the end. The fragment
        // is synced with the new list first, then the seek is left to settle, so that a test
        // starts from an editor at rest.
        model.storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(),
                                  CowVector<VideoTextOverlay>(list));
        model.syncSelectedSegment();
        seek(playhead);
        settle();
        texts().setSelectedVideoTextID(list.front().id);
    }
    // Stores a text bypassing the commands, as another window or an undo would.
    void replaceText(const VideoTextOverlay& text) {
        // Replaces the whole list and leaves the fragment's copy alone, unlike `arrange`.
        model.storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(),
                                  CowVector<VideoTextOverlay>{text});
    }
    TrackingCanvasState canvas() {
        const std::optional<TrackingCanvasState> state = trackingCanvasState(model, {}, {});
        EXPECT_TRUE(state);
        return state.value_or(TrackingCanvasState{});
    }
    // A text tracked on the canvas as it is now: samples over its whole time moving right.
    VideoTextOverlay trackedText(double start, double end) {
        VideoTextOverlay text = textOf(start, end);
        text.trackingBox = SubjectBox{0.2, 0.3, 0.2, 0.2};
        std::vector<ReframeSample> samples;
        // Samples stand half a second apart and move right by 0.01 per second: for a text over 8
        // to 20 s there are 25 of them, and the one at 10 s lies at x 0.32. The small margin on
        // the end keeps the last sample in spite of rounding.
        for (double t = start; t <= end + 1e-9; t += 0.5)
            samples.push_back({t, 0.3 + 0.01 * (t - start), 0.4, true, std::nullopt});
        text.trackingSamples = CowVector<ReframeSample>(std::move(samples));
        // Projection and signature both come from the current canvas, which makes the track valid
        // until that canvas changes.
        text.trackingProjection = TrackingProjection::make(canvas(), canvas());
        text.trackingContextSignature = texts().videoTextContextSignature();
        return text;
    }
    // Waits for the set-up's frame: whether the sheet opened.
    bool sheetOpened() {
        // Preparing ends both when the sheet opens and when the request is dropped, so the flag
        // alone does not tell which happened; the setup value does.
        EXPECT_TRUE(waitUntil([&] { return !texts().isPreparingVideoTextTracking; }));
        return texts().videoTextTrackingSetup->has_value();
    }
    // Valid only while the sheet is open; check `sheetOpened` first, as the optional is read
    // without a test.
    const VideoTextTrackingSetup& setup() { return *texts().videoTextTrackingSetup.get(); }
    // Waits for both stages, as a request may be grabbing its frame or running the tracker.
    bool idle() {
        return waitUntil(
            [&] { return !texts().isTrackingVideoText && !texts().isPreparingVideoTextTracking; });
    }
    // Opens the sheet with `prepare`, confirms `box` and waits for the run to end.
    void track(const std::function<void()>& prepare, const SubjectBox& box) {
        // A failed ASSERT here returns from the helper only, and the calling test goes on.
        prepare();
        ASSERT_TRUE(sheetOpened());
        texts().applyVideoTextTrackingBox(box);
        ASSERT_TRUE(idle());
    }

    // Shared with the editor, so a test can change the script and read the requests while a run
    // uses the same object.
    std::shared_ptr<test::TextTrackerScript> tracker = std::make_shared<test::TextTrackerScript>();
};

// ---------------------------------------------------------------------------------------------
// Set-up

TEST_F(VideoTextTrackingFlowsTest, FirstTrackingSetsUpTheTextsPartOfInOut) {
    arrange({textOf(8, 20)}, 3);
    setRange(10, 15);
    texts().prepareVideoTextTracking();
    EXPECT_TRUE(model.isBusy());
    EXPECT_EQ(model.operationText.get(), QStringLiteral("Открываю кадр для привязки текста…"));
    ASSERT_TRUE(sheetOpened());
    // The text lasts from 8 to 20 s and the range from 10 to 15 s, so their overlap is tracked.
    // The playhead stood at 3 s and is moved to the overlap's start, where the frame is taken.
    EXPECT_EQ(setup().start, 10);
    EXPECT_EQ(setup().end, 15);
    EXPECT_FALSE(setup().manualOnly);
    EXPECT_FALSE(setup().repairFrom);
    EXPECT_EQ(setup().initialBox, (SubjectBox{0.35, 0.3, 0.3, 0.3}));
    EXPECT_FALSE(setup().image.isNull());
    EXPECT_EQ(model.currentTime.get(), 10);
    EXPECT_TRUE(model.isBusy()) << "the sheet is modal";
    texts().dismissVideoTextTrackingSetup();
    EXPECT_FALSE(model.isBusy());

    // A range of 0.05 s is too short to track. The request is refused before a frame is grabbed,
    // with a notice in place of the sheet.
    setRange(10, 10.05);
    texts().prepareVideoTextTracking();
    EXPECT_FALSE(texts().isPreparingVideoTextTracking);
    EXPECT_EQ(texts().videoTextTrackingNotice.get(), shortNotice);
}

TEST_F(VideoTextTrackingFlowsTest, KeysAndRepairsStartWithinTheTextAndNeedRoom) {
    struct Case {
        const char* name;
        double playhead;
        bool key; // else a repair from the playhead
        std::optional<double> start;
        std::optional<double> end;
    };
    // The text runs from 8 to 20 s with a key at 14 s. Playheads outside the text are brought into
    // it: 5 becomes 8, and 25 becomes 20 - 1 / 60 ≈ 19.983. A repair ends at the next key, so from
    // 13.91 it has 0.09 s left and is refused; a key is not bound by that and keeps the end at 20.
    const Case cases[] = {
        {"a key before the text", 5, true, 8, 20},
        {"a key after the text: half a frame before its end", 25, true, 20 - frame / 2, 20},
        {"a repair to the next key", 11, false, 11, 14},
        {"a repair 0.09 s before a key", 13.91, false, std::nullopt, std::nullopt},
        {"a key 0.09 s before a key", 13.91, true, 13.91, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoTextOverlay text = trackedText(8, 20);
        text = correctingTracking(text, {0.3, 0.3, 0.2, 0.2}, 14);
        arrange({text}, c.playhead);
        if (c.key)
            texts().prepareVideoTextTrackingKey();
        else
            texts().prepareVideoTextTrackingFromCursor();
        // No expected start means the request must be refused with the notice and no sheet.
        if (!c.start) {
            EXPECT_FALSE(texts().isPreparingVideoTextTracking);
            EXPECT_EQ(texts().videoTextTrackingNotice.get(), shortNotice);
            continue;
        }
        ASSERT_TRUE(sheetOpened());
        EXPECT_NEAR(setup().start, *c.start, 1e-9);
        EXPECT_EQ(setup().end, *c.end);
        EXPECT_EQ(setup().manualOnly, c.key);
        // A setup is for a key or for a repair, not both; the confirmed box is handled by this
        // difference.
        EXPECT_EQ(setup().repairFrom.has_value(), !c.key);
        // A valid track proposes its own box there.
        EXPECT_EQ(setup().initialBox, text.trackingROI(setup().start));
        texts().dismissVideoTextTrackingSetup();
    }
}

TEST_F(VideoTextTrackingFlowsTest, RepairsNeedAnUncertainTimeAndATrackOfThisCanvas) {
    VideoTextOverlay sure = trackedText(8, 20);
    arrange({sure}, 9);
    // The samples are all confident, so there is no loss to start from, and the request ends
    // without even a notice.
    texts().prepareVideoTextTrackingFromFirstLoss();
    EXPECT_FALSE(texts().isPreparingVideoTextTracking);
    EXPECT_FALSE(texts().videoTextTrackingNotice->has_value());

    VideoTextOverlay lossy = sure;
    std::vector<ReframeSample> samples = lossy.trackingSamples->vector();
    samples[7].confident = false; // at 11.5 s
    lossy.trackingSamples = CowVector<ReframeSample>(samples);
    arrange({lossy}, 9);
    texts().prepareVideoTextTrackingFromFirstLoss();
    ASSERT_TRUE(sheetOpened());
    // The repair starts at the first unsure sample, 8 + 7 × 0.5 = 11.5 s, and not at the playhead,
    // which stands at 9 s. There is no key after it, so it runs to the text's end.
    EXPECT_EQ(setup().repairFrom, 11.5);
    EXPECT_EQ(setup().end, 20);
    texts().dismissVideoTextTrackingSetup();

    VideoTextOverlay stale = sure;
    // Only the signature is spoiled. The repair is refused with its reason, since a new stretch
    // cannot be joined to a track of another canvas.
    stale.trackingContextSignature = QString(64, u'f');
    arrange({stale}, 9);
    texts().prepareVideoTextTrackingFromCursor();
    EXPECT_EQ(texts().videoTextTrackingNotice.get(), staleNotice);
    EXPECT_FALSE(texts().isPreparingVideoTextTracking);
}

TEST_F(VideoTextTrackingFlowsTest, ARequestThatNoLongerFitsOpensOrStoresNothing) {
    const VideoTextOverlay text = textOf(8, 20);
    arrange({text}, 9);
    // Edited while the frame is grabbed: the sheet does not open.
    texts().prepareVideoTextTracking();
    VideoTextOverlay edited = text;
    edited.text = QStringLiteral("Другой");
    replaceText(edited);
    // The text no longer equals the one the request was made for. This is no error, so there is no
    // alert either.
    EXPECT_FALSE(sheetOpened());
    EXPECT_FALSE(model.alert->has_value());

    // A second set-up while the first grabs its frame is refused.
    arrange({text}, 9);
    texts().prepareVideoTextTracking();
    texts().prepareVideoTextTrackingKey();
    ASSERT_TRUE(sheetOpened());
    // The open sheet is the one from the first request; a key request would have set this flag.
    EXPECT_FALSE(setup().manualOnly);

    // Another fragment while the sheet is open: the box is refused and the sheet stays.
    const std::optional<QUuid> fragment = model.selectedSegmentID.get();
    // An id that belongs to no fragment is enough to differ from the one the sheet was opened for.
    model.storeSelectedSegmentID(QUuid::createUuid());
    texts().applyVideoTextTrackingBox({0.4, 0.4, 0.2, 0.2});
    EXPECT_TRUE(texts().videoTextTrackingSetup->has_value());
    EXPECT_FALSE(texts().isTrackingVideoText);
    // With the fragment back in place the same sheet is usable again, which the boxes below rely
    // on.
    model.storeSelectedSegmentID(fragment);

    // A box off the frame by more than 0.000001 is refused; one within it is tracked.
    texts().applyVideoTextTrackingBox({0.8, 0.4, 0.2005, 0.2});
    // The right edge is 0.8 + 0.2005 = 1.0005, which is 0.0005 too far. The sheet stays open for
    // another try and the tracker is not called.
    EXPECT_TRUE(texts().videoTextTrackingSetup->has_value());
    EXPECT_TRUE(tracker->requests().empty());
    // The edge is now at 1.0000005, inside the tolerance of 0.000001.
    texts().applyVideoTextTrackingBox({0.8, 0.4, 0.2000005, 0.2});
    EXPECT_FALSE(texts().videoTextTrackingSetup->has_value());
    ASSERT_TRUE(idle());
    ASSERT_EQ(tracker->requests().size(), 1u);
    // The width reaches the tracker as given: the tolerance accepts the box but does not trim it.
    EXPECT_EQ(tracker->requests()[0].region.box.width, 0.2000005);
}

// ---------------------------------------------------------------------------------------------
// The run and its commit

TEST_F(VideoTextTrackingFlowsTest, FirstTrackingKeepsTheTextsTimesAndTracksInsideInOut) {
    arrange({textOf(8, 20)}, 9);
    setRange(10, 15);
    // Counted after the arranging, so that the commit's own undo step can be told apart.
    const std::size_t undos = model.undoCount();
    const SubjectBox box{0.4, 0.4, 0.2, 0.2};
    track([&] { texts().prepareVideoTextTracking(); }, box);

    ASSERT_EQ(tracker->requests().size(), 1u);
    const ObjectTracker::Request request = tracker->requests()[0];
    // The request covers the overlap of text and range, 10 to 15 s, while the text's own times
    // stay at 8 and 20 below.
    EXPECT_EQ(request.region.start, 10);
    EXPECT_EQ(request.region.end, 15);
    EXPECT_EQ(request.from, 10);
    EXPECT_EQ(request.region.box, box);
    EXPECT_EQ(request.analysisFrameRate, 30);
    EXPECT_EQ(request.maximumDimension, 960);
    EXPECT_FALSE(request.cameraFraming);
    EXPECT_FALSE(request.preservesSourceTiming);
    EXPECT_EQ(request.sourceDelta, 0);
    EXPECT_FALSE(request.baseLayouts);

    const VideoTextOverlay text = only();
    EXPECT_EQ(text.start, 8);
    EXPECT_EQ(text.end, 20);
    EXPECT_EQ(text.trackingBox, box);
    ASSERT_TRUE(text.trackingSamples);
    EXPECT_EQ(text.trackingSamples->front().time, 10);
    // The samples span the tracked part alone. The text is still valid, because it is judged
    // inside the range in force.
    EXPECT_EQ(text.trackingSamples->back().time, 15);
    EXPECT_EQ(text.trackingProjection, TrackingProjection::make(canvas(), canvas()));
    EXPECT_EQ(text.trackingContextSignature, texts().videoTextContextSignature());
    EXPECT_EQ(text.centerX, 0.3);
    EXPECT_TRUE(texts().videoTextValidContextIDs().contains(text.id));
    // Tracking, its projection and the fragment's copy are one step to undo.
    EXPECT_EQ(model.undoCount(), undos + 1);
    EXPECT_EQ(model.segments.get()[0].videoTexts.vector(), list()) << "the fragment is synced";
    EXPECT_EQ(model.progress.get(), 1);
    EXPECT_EQ(model.operationText.get(), QStringLiteral("Трекинг текста готов"));
    EXPECT_EQ(texts().videoTextTrackingNotice.get(), followsNotice);
    EXPECT_EQ(texts().selectedVideoTextID(), text.id);
    EXPECT_TRUE(texts().isEditingVideoText);
    expectSound();
}

TEST_F(VideoTextTrackingFlowsTest, ATrackStillValidStartsFromWhereTheTextIsDrawn) {
    const VideoTextOverlay old = trackedText(8, 20);
    arrange({old}, 9);
    setRange(10, 15);
    const QPointF drawn = old.center(10);
    // Makes sure the check means something: if the old track drew the text at its base centre,
    // keeping either position would look the same.
    ASSERT_NE(drawn, QPointF(old.centerX, old.centerY));
    track([&] { texts().prepareVideoTextTracking(); }, {0.4, 0.4, 0.2, 0.2});
    // The new track starts at 10 s, so the base centre becomes the place where the old track drew
    // the text at that time. Without this the text would jump when it is tracked again.
    EXPECT_NEAR(only().centerX, drawn.x(), 1e-12);
    EXPECT_NEAR(only().centerY, drawn.y(), 1e-12);
    EXPECT_TRUE(only().trackingKeys.empty());
}

TEST_F(VideoTextTrackingFlowsTest, AManualKeyIsStoredAtOnceInTheCanvasItWasSetOn) {
    arrange({textOf(8, 20)}, 12);
    const std::size_t undos = model.undoCount();
    const SubjectBox box{0.5, 0.5, 0.2, 0.2};
    track([&] { texts().prepareVideoTextTrackingKey(); }, box);
    // A manual key stores the confirmed box directly and needs no tracker run.
    EXPECT_TRUE(tracker->requests().empty());
    const VideoTextOverlay text = only();
    EXPECT_EQ(text.trackingProjection, TrackingProjection::make(canvas(), canvas()));
    ASSERT_EQ(text.trackingKeys.size(), 1u);
    EXPECT_EQ(text.trackingKeys[0].time, 12);
    EXPECT_NEAR(text.trackingKeys[0].box.x, box.x, 1e-12);
    EXPECT_NEAR(text.trackingKeys[0].box.width, box.width, 1e-12);
    EXPECT_EQ(texts().videoTextTrackingNotice.get(), keySavedNotice);
    EXPECT_EQ(model.undoCount(), undos + 1);

    // The key is listed, visited and removed again; clearing no keys records nothing.
    const QUuid key = text.trackingKeys[0].id;
    // Moves the playhead away from 12 s, so that selecting the key has to bring it back.
    seek(9);
    settle();
    texts().selectVideoTextTrackingKey(text.id, key);
    EXPECT_TRUE(waitUntil([&] { return model.currentTime.get() == 12; }));
    texts().removeVideoTextTrackingKey(text.id, key);
    EXPECT_TRUE(only().trackingKeys.empty());
    EXPECT_EQ(model.undoCount(), undos + 2);
    texts().clearVideoTextTrackingKeys(text.id);
    // There are no keys left to clear, so the undo count stays where the removal left it.
    EXPECT_EQ(model.undoCount(), undos + 2);
}

TEST_F(VideoTextTrackingFlowsTest, ARepairSplicesANewStretchUpToTheNextKey) {
    // The key at 16 s bounds the repair: it starts at the playhead, 11 s, and must not replace
    // anything from the key on.
    VideoTextOverlay text = correctingTracking(trackedText(8, 20), {0.3, 0.3, 0.2, 0.2}, 16);
    arrange({text}, 11);
    const SubjectBox box{0.5, 0.2, 0.2, 0.2};
    track([&] { texts().prepareVideoTextTrackingFromCursor(); }, box);
    ASSERT_EQ(tracker->requests().size(), 1u);
    EXPECT_EQ(tracker->requests()[0].region.start, 11);
    EXPECT_EQ(tracker->requests()[0].region.end, 16);
    EXPECT_FALSE(tracker->requests()[0].cameraFraming);
    const VideoTextOverlay repaired = only();
    EXPECT_EQ(repaired.trackingRepairs, (std::vector<TextTrackingRepairRange>{{11, 16}}));
    // One key is added for the confirmed box. The old key follows it unchanged, so the list is in
    // order of time.
    ASSERT_EQ(repaired.trackingKeys.size(), 2u);
    EXPECT_EQ(repaired.trackingKeys[1], text.trackingKeys[0]);
    // The box's centre is at x 0.5 + 0.2 / 2 = 0.6, and 0.02 is the motion expected in the two
    // seconds from 11 to 13 s.
    EXPECT_NEAR(repaired.center(13).x(), 0.6 + 0.02, 0.006);
    EXPECT_EQ(texts().videoTextTrackingNotice.get(), followsNotice);
}

TEST(VideoTextTrackingNotice, UnsureStretchesAreNamedInTheNotice) {
    // 90 s of 160×90 pictures, a key frame every second.
    const QString source = test::MediaFixtures::make(
        QStringLiteral("text-tracking-90s.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=160x90:rate=30:duration=90"), QStringLiteral("-g"),
         QStringLiteral("30"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
         QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
    const auto tracker = std::make_shared<test::TextTrackerScript>();
    // The loss lies 5.5 s into the text and beyond the first minute, so the notice has to carry
    // minutes too: 75.5 s reads 00:01:15.500.
    tracker->lostFrom = 75.5;
    EditorViewModel model{test::editorOptions()};
    ASSERT_TRUE(test::openAndLoad(model, source));
    VideoTextEditing& texts = model.componentRegistry().get<VideoTextEditing>();
    texts.videoTextTracker = tracker;
    const VideoTextOverlay text = textOf(70, 80);
    model.storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(),
                              CowVector<VideoTextOverlay>{text});
    texts.setSelectedVideoTextID(text.id);
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    texts.prepareVideoTextTracking();
    ASSERT_TRUE(waitUntil([&] { return !texts.isPreparingVideoTextTracking; }));
    ASSERT_TRUE(texts.videoTextTrackingSetup->has_value());
    texts.applyVideoTextTrackingBox({0.4, 0.4, 0.2, 0.2});
    ASSERT_TRUE(waitUntil([&] { return !texts.isTrackingVideoText; }));
    EXPECT_EQ(texts.videoTextTrackingNotice.get(),
              QStringLiteral("Проверьте сопровождение начиная с 00:01:15.500. В неуверенных "
                             "участках удерживается последнее положение."));
}

TEST_F(VideoTextTrackingFlowsTest, WhatChangesOrStopsDuringARunStoresNothing) {
    const VideoTextOverlay text = textOf(8, 20);
    // Brings a fresh text to the point where its run has begun and is held there. The hold must be
    // set before the box is confirmed, or the run could finish before the test interferes. The
    // caller lifts it.
    const auto run = [&] {
        arrange({text}, 9);
        texts().prepareVideoTextTracking();
        ASSERT_TRUE(sheetOpened());
        tracker->holds = true;
        texts().applyVideoTextTrackingBox({0.4, 0.4, 0.2, 0.2});
        ASSERT_TRUE(waitUntil([&] { return !tracker->requests().empty(); }));
    };
    const std::size_t undos = model.undoCount();

    // Edited meanwhile: dropped without a word.
    run();
    VideoTextOverlay edited = text;
    // A change that has nothing to do with tracking is enough: the commit needs the text exactly
    // as it was requested.
    edited.width = 0.5;
    replaceText(edited);
    tracker->holds = false;
    ASSERT_TRUE(idle());
    EXPECT_EQ(only(), edited);
    EXPECT_FALSE(model.alert->has_value());
    EXPECT_FALSE(texts().videoTextTrackingNotice->has_value());

    // Cancelled: the flag drops at once, nothing is stored or shown.
    tracker->reports = {};
    run();
    texts().cancelVideoTextTracking();
    EXPECT_FALSE(texts().isTrackingVideoText);
    EXPECT_FALSE(model.isBusy());
    // Lifts the hold only after cancelling and lets events run, so the tracker can end late; its
    // result must then be ignored.
    tracker->holds = false;
    test::runEventsFor(100);
    EXPECT_EQ(only(), text);
    EXPECT_FALSE(model.alert->has_value());
    // Counted from before the first run: neither the dropped run nor the cancelled one, nor the
    // direct stores in between, adds an undo step.
    EXPECT_EQ(model.undoCount(), undos);

    // A tracker failure shows its own alert.
    tracker->failure = std::make_exception_ptr(MorvaneError(MorvaneError::Case::frameUnavailable));
    arrange({text}, 9);
    track([&] { texts().prepareVideoTextTracking(); }, {0.4, 0.4, 0.2, 0.2});
    ASSERT_TRUE(model.alert->has_value());
    EXPECT_EQ(model.alert->value().title, QStringLiteral("Не удалось отследить объект для текста"));
    EXPECT_EQ(model.alert->value().message,
              MorvaneError(MorvaneError::Case::frameUnavailable).errorDescription());
    EXPECT_EQ(only(), text);
}

TEST_F(VideoTextTrackingFlowsTest, ProgressOnlyRises) {
    arrange({textOf(8, 20)}, 9);
    texts().prepareVideoTextTracking();
    ASSERT_TRUE(sheetOpened());
    // The last report, 0.4, is lower than the one before it. The displayed progress must stay at
    // 0.5.
    tracker->reports = {0.2, 0.5, 0.4};
    // Keeps the run from finishing, since the end would set the progress to 1 and hide a step
    // back.
    tracker->holds = true;
    texts().applyVideoTextTrackingBox({0.4, 0.4, 0.2, 0.2});
    ASSERT_TRUE(waitUntil([&] { return model.progress.get() == 0.5; }));
    test::runEventsFor(50);
    EXPECT_EQ(model.progress.get(), 0.5);
    tracker->holds = false;
    ASSERT_TRUE(idle());
    EXPECT_EQ(model.progress.get(), 1);
}

TEST_F(VideoTextTrackingFlowsTest, AResultThatCannotBeStoredSaysSoAndChangesNothing) {
    const VideoTextOverlay text = textOf(8, 20);
    arrange({text}, 9);
    // A centre beyond any canvas: no projection can place it, and the list refuses the text.
    tracker->samples = [](const ObjectTracker::Request& r) {
        // The first sample is ordinary and the last has x 5000, while a frame spans 0 to 1. The
        // run itself succeeds, so it is the commit that must refuse.
        return std::vector<ReframeSample>{{r.from, 0.5, 0.5, true, std::nullopt},
                                          {r.region.end, 5000, 0.5, true, std::nullopt}};
    };
    // One report in the middle gives the progress a value below 1 that a refused commit must leave
    // alone.
    tracker->reports = {0.5};
    const std::size_t undos = model.undoCount();
    track([&] { texts().prepareVideoTextTracking(); }, {0.4, 0.4, 0.2, 0.2});
    EXPECT_EQ(only(), text);
    EXPECT_EQ(model.undoCount(), undos);
    // The refusal is told in a notice and not in an alert: the tracker did not fail, its result
    // just could not be stored.
    EXPECT_EQ(texts().videoTextTrackingNotice.get(), refusedNotice);
    EXPECT_NE(model.operationText.get(), QStringLiteral("Трекинг текста готов"));
    EXPECT_LT(model.progress.get(), 1) << "left as the run had it";
    EXPECT_FALSE(model.alert->has_value());
    EXPECT_FALSE(texts().isTrackingVideoText);
}

TEST_F(VideoTextTrackingFlowsTest, RemovingTrackingKeepsTheTextWhereItIsDrawn) {
    const VideoTextOverlay valid = trackedText(8, 20);
    arrange({valid}, 12);
    // The playhead is at 12 s, and the position drawn at that time becomes the new base centre.
    // The text therefore stays put on screen when its track is removed.
    const QPointF drawn = valid.center(12);
    texts().clearVideoTextTracking(valid.id);
    EXPECT_FALSE(only().trackingBox);
    EXPECT_FALSE(only().trackingSamples);
    EXPECT_FALSE(only().trackingProjection);
    EXPECT_NEAR(only().centerX, drawn.x(), 1e-12);
    EXPECT_NEAR(only().centerY, drawn.y(), 1e-12);

    VideoTextOverlay stale = trackedText(8, 20);
    stale.trackingContextSignature = QString(64, u'f');
    arrange({stale}, 12);
    texts().clearVideoTextTracking(stale.id);
    EXPECT_FALSE(only().trackingBox);
    // A stale track is not what the text is drawn by, so its motion is not carried over and the
    // base centre from `textOf` remains.
    EXPECT_EQ(only().centerX, 0.3);
    EXPECT_EQ(only().centerY, 0.7);
}

} // namespace
} // namespace morvane
