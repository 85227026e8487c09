/*
 * Checks the path by which a zoom learns to follow an object: prepare takes a still and proposes a
 * box, start hands a box to the tracker, and the finished path is stored in the zoom held by the
 * model. The static rules (box proposal, box limits, joining paths, notices) are tested first on
 * plain values. The fixture tests then drive one editor against a real view model and a scripted
 * tracker, whose flags the tests switch to hold a run open or make it fail. Runs are asynchronous,
 * so a test waits for isWorking to drop before it reads the set-up, the notice or the stored zoom.
 * The last test replaces the scripted tracker with the real one and measures the result against
 * known motion.
 */
#include "zoom/editing/TrackedZoomEditor.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "media/VideoMediaOverlay.h"
#include "platform/JobRegistry.h"
#include "reframe/VerticalReframe.h"
#include "support/MediaFixtures.h"
#include "tracking/TrackingProjection.h"
#include "zoom/editing/ScriptedObjectTracker.h"
#include "zoom/editing/VideoAutoZoomEditing.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace morvane {
namespace {

using Scope = VideoAutoZoomScope;

// An editor with a private copy of a 20 s 320×240 30 fps lavfi video open and one full-frame
// zoom over 2…8 s, and a tracked-zoom editor with a scripted tracker.
class TrackedZoomEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        source = folder.filePath(QStringLiteral("слежение.mp4"));
        const QString made = test::MediaFixtures::make(
            QStringLiteral("zoom-320x240-20s.mp4"),
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc2=size=320x240:rate=30:duration=20"), QStringLiteral("-c:v"),
             QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
        // The copy matters because one test rewrites the modification time of the source; the made
        // fixture file itself is left alone.
        ASSERT_TRUE(QFile::copy(made, source));
        ASSERT_TRUE(test::openAndLoad(model, source));
        zoom.start = 2;
        zoom.end = 8;
        store({zoom});
    }

    VideoAutoZoomEditing& zooms() { return model.componentRegistry().get<VideoAutoZoomEditing>(); }
    // Replaces the whole zoom list, so a test that wants to keep the fixture's zoom must pass it
    // again along with the new ones.
    void store(std::vector<VideoAutoZoom> list) {
        model.storeSelectionValue(FeatureTable::entry<VideoAutoZoom>(),
                                  CowVector<VideoAutoZoom>(std::move(list)));
    }
    // Looks the zoom up afresh in the model and returns a copy, so a value taken before an edit
    // can be compared with one taken after it. An unknown id gives nullopt, which callers that
    // dereference the result at once must not risk.
    std::optional<VideoAutoZoom> current(const QUuid& id) {
        for (const VideoAutoZoom& z : zooms().selectionAutoZooms())
            if (z.id == id)
                return z;
        return std::nullopt;
    }
    // A path over the zoom measured on the canvas of the source as it is now.
    VideoAutoZoomTracking trackingFor(const VideoAutoZoom& z) {
        VideoAutoZoomTracking tracking;
        // The region spans exactly the zoom. For the fixture's zoom of 2…8 s the samples below
        // fall at 2, 4 and 7.9 s; the continuation test relies on two of them lying before 5 s and
        // one after it.
        tracking.region.start = z.start;
        tracking.region.end = z.end;
        tracking.region.box = {0.4, 0.4, 0.2, 0.2};
        tracking.region.samples =
            CowVector<ReframeSample>{{z.start, 0.5, 0.5, true, std::nullopt},
                                     {z.start + 2, 0.3, 0.6, true, std::nullopt},
                                     {z.end - 0.1, 0.6, 0.5, true, std::nullopt}};
        // The canvas is read from the model at the time of the call, so the source has to be open
        // already. Using it as both anchor and target describes a path measured on the very canvas
        // it is shown on, which lets a continuation accept it.
        const std::optional<TrackingCanvasState> canvas =
            zooms().preZoomTrackingCanvas(std::nullopt);
        EXPECT_TRUE(canvas);
        if (canvas)
            tracking.region.trackingProjection = TrackingProjection::make(*canvas, *canvas);
        return tracking;
    }
    // Covers the top left quarter of the frame. Only the times and the enabled flag vary between
    // tests, since those decide whether the overlay stands in the way of a zoom.
    VideoMediaOverlay blockOverlay(double start, double end, bool enabled = true) {
        VideoMediaOverlay overlay;
        overlay.name = QStringLiteral("блок");
        overlay.sourcePath = folder.filePath(QStringLiteral("picture.png"));
        overlay.sourceWidth = 64;
        overlay.sourceHeight = 64;
        overlay.start = start;
        overlay.end = end;
        overlay.mode = VideoMediaMode::block;
        overlay.viewport = SubjectBox{0, 0, 0.5, 0.5};
        overlay.enabled = enabled;
        return overlay;
    }
    void storeMedia(std::vector<VideoMediaOverlay> list) {
        model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                                  CowVector<VideoMediaOverlay>(std::move(list)));
    }
    // Prepares and waits until the set-up run ended.
    void prepare(const QUuid& id, bool fromCursor = false) {
        // An ASSERT inside a helper leaves only the helper, not the test that called it. That is
        // why tests check the set-up again before they read its value.
        editor.prepare(model, id, fromCursor);
        ASSERT_TRUE(test::waitUntil([&] { return !editor.isWorking; }));
    }
    // Waits for isWorking alone, so it returns after a success, a failure or a dropped result
    // alike; the caller tells them apart by the notice and the stored zoom.
    void waitForRun() {
        ASSERT_TRUE(test::waitUntil([&] { return !editor.isWorking; }));
    }

    QTemporaryDir folder;
    QString source;
    EditorViewModel model{test::editorOptions()};
    // Shared with the editor, so that a test can change the tracker's flags while a run is under
    // way and read the requests afterwards. It must be declared before the editor, because members
    // are initialised in the order of their declaration and the editor is built from it.
    std::shared_ptr<test::ScriptedObjectTracker> tracker =
        std::make_shared<test::ScriptedObjectTracker>();
    TrackedZoomEditor editor{tracker};
    VideoAutoZoom zoom;
};

// ---------------------------------------------------------------------------------------------
// Pure rules

TEST(TrackedZoomEditorRules, TheProposedBoxSurroundsTheCentreOrTheTrackedPointInsideTheFrame) {
    VideoAutoZoom zoom;
    zoom.start = 0;
    zoom.end = 10;
    zoom.centerX = 0.5;
    zoom.centerY = 0.5;
    // Without tracking the box is 0.3 wide and 0.5 high around the zoom's centre: 0.5 − 0.15 =
    // 0.35 and 0.5 − 0.25 = 0.25.
    EXPECT_EQ(TrackedZoomEditor::proposedBox(zoom, 0), (SubjectBox{0.35, 0.25, 0.3, 0.5}));
    zoom.centerX = 0.95;
    zoom.centerY = 0.1;
    // Near a corner the box is shifted, not shrunk. Its left edge would be 0.95 − 0.15 = 0.8 and
    // is pulled back to 1 − 0.3 = 0.7; its top would be 0.1 − 0.25 = −0.15 and becomes 0.
    const SubjectBox corner = TrackedZoomEditor::proposedBox(zoom, 0);
    EXPECT_NEAR(corner.x, 0.7, 1e-12);
    EXPECT_NEAR(corner.y, 0, 1e-12);
    EXPECT_NEAR(corner.width, 0.3, 1e-12);
    EXPECT_NEAR(corner.height, 0.5, 1e-12);

    // A tracked zoom: the old box size centred on the tracked point, kept inside the frame.
    VideoAutoZoomTracking tracking;
    tracking.region.start = 0;
    tracking.region.end = 10;
    tracking.region.box = {0.1, 0.1, 0.2, 0.4};
    tracking.region.samples = CowVector<ReframeSample>{{0, 0.5, 0.5, true, std::nullopt},
                                                       {5, 0.95, 0.05, true, std::nullopt}};
    zoom.tracking = tracking;
    // The size now comes from the region's box and the position from the path, not from the box's
    // own corner: 0.5 − 0.1 = 0.4 and 0.5 − 0.2 = 0.3.
    const SubjectBox middle = TrackedZoomEditor::proposedBox(zoom, 0);
    EXPECT_NEAR(middle.x, 0.4, 1e-9);
    EXPECT_NEAR(middle.y, 0.3, 1e-9);
    EXPECT_NEAR(middle.width, 0.2, 1e-12);
    EXPECT_NEAR(middle.height, 0.4, 1e-12);
    // Six seconds lies past the last sample at 5 s, whose point still holds. The left edge 0.95 −
    // 0.1 = 0.85 is pulled back to 0.8, and the top 0.05 − 0.2 = −0.15 becomes 0.
    const SubjectBox edge = TrackedZoomEditor::proposedBox(zoom, 6);
    EXPECT_NEAR(edge.x, 0.8, 1e-9);
    EXPECT_NEAR(edge.y, 0, 1e-9);
    EXPECT_TRUE(edge.isValid());
}

TEST(TrackedZoomEditorRules, OnlyABoxOfAtLeastOneHundredthInsideTheFrameIsTracked) {
    // The cases pin both limits from either side. A side of 0.01 passes and 0.009 fails. The far
    // edge may pass 1 by a rounding error: 0.7 + 0.3000005 is accepted, while 0.7 + 0.30001 is
    // refused. A NaN coordinate is refused as well.
    struct Case {
        SubjectBox box;
        bool trackable;
    } cases[] = {
        {{0.2, 0.2, 0.3, 0.3}, true},      {{0.2, 0.2, 0.01, 0.01}, true},
        {{0.2, 0.2, 0.009, 0.3}, false},   {{0.2, 0.2, 0.3, 0.009}, false},
        {{0.7, 0.2, 0.30001, 0.3}, false}, {{0.7, 0.2, 0.3000005, 0.3}, true},
        {{0.2, 0.5, 0.3, 0.50001}, false}, {{std::nan(""), 0.2, 0.3, 0.3}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrackedZoomEditor::isTrackableBox(c.box), c.trackable)
            << c.box.id().toStdString();
}

TEST(TrackedZoomEditorRules, AContinuationKeepsTheOldPathBeforeTheStartAndArrivesFromIt) {
    TrackedZoomSetup setup;
    setup.zoom.start = 0;
    setup.zoom.end = 10;
    VideoAutoZoomTracking old;
    old.region.start = 0;
    old.region.end = 10;
    old.region.box = {0.4, 0.4, 0.2, 0.2};
    // Two visible samples lie before the continuation at 4 s and two lost ones at or after it.
    // Only the first two may survive the join, so the sample at 4 s also shows that the cut
    // excludes the start itself.
    old.region.samples = CowVector<ReframeSample>{{0, 0.2, 0.2, true, std::nullopt},
                                                  {2, 0.4, 0.2, true, std::nullopt},
                                                  {4, 0.9, 0.9, false, std::nullopt},
                                                  {6, 0.9, 0.9, false, std::nullopt}};
    // These three values let the test tell what is carried over from what is renewed: the target
    // and the motion setting must survive, the invalidated mark must not.
    old.targetX = 0.3;
    old.smoothMotion = false;
    old.layoutInvalidated = true;
    setup.zoom.tracking = old;
    setup.start = 4;
    setup.importedSourceIdentities = {{QStringLiteral("/a.mp4"), QString(64, u'a')}};

    VideoBlurRegion tracked;
    tracked.start = 4;
    tracked.end = 10;
    tracked.box = {0.3, 0.3, 0.1, 0.1};
    // The new path starts exactly at the set-up's start, at a point that differs from where the
    // old path is then, so there is a jump for the join to describe.
    tracked.samples = CowVector<ReframeSample>{{4, 0.5, 0.5, true, std::nullopt},
                                               {5, 0.55, 0.5, true, std::nullopt}};

    const VideoAutoZoomTracking joined = TrackedZoomEditor::committedTracking(setup, tracked);
    // The joined region keeps the identity and the box of the old one, although the tracked region
    // brings its own; only its samples from 4 s on are taken over.
    EXPECT_EQ(joined.region.id, old.region.id);
    EXPECT_EQ(joined.region.box, old.region.box);
    EXPECT_EQ(joined.region.end, 10);
    ASSERT_TRUE(joined.region.samples);
    const std::vector<ReframeSample>& samples = joined.region.samples->vector();
    ASSERT_EQ(samples.size(), 4u);
    EXPECT_EQ(samples[0], old.region.samples->vector()[0]);
    EXPECT_EQ(samples[1], old.region.samples->vector()[1]);
    EXPECT_EQ(samples[2].time, 4);
    EXPECT_EQ(samples[2].centerX, 0.5);
    // The first new sample carries two positions: its own centre, 0.5, from which the path goes
    // on, and the incoming centre, the point where the old path stood at 4 s. Without the latter
    // the motion towards 4 s would head for the new point and alter the part that was to be kept.
    ASSERT_TRUE(samples[2].incomingCenter);
    EXPECT_EQ(*samples[2].incomingCenter, old.region.trackingCenter(4, true));
    EXPECT_EQ(samples[3].time, 5);
    EXPECT_EQ(joined.targetX, 0.3);
    EXPECT_FALSE(joined.smoothMotion);
    EXPECT_FALSE(joined.layoutInvalidated);
    // The identities come from the set-up, not from the old tracking, because the joined path
    // belongs to the sources as they were when the set-up was made.
    EXPECT_EQ(joined.importedSourceIdentities, setup.importedSourceIdentities);

    // From the zoom's start the new path replaces the old one whole.
    setup.start = 0;
    // With nothing before the start there is nothing to join, so even the region's id is that of
    // the new run. The target still comes from the old tracking, since it is a choice about
    // framing and not part of the path.
    const VideoAutoZoomTracking renewed = TrackedZoomEditor::committedTracking(setup, tracked);
    EXPECT_EQ(renewed.region, tracked);
    EXPECT_EQ(renewed.targetX, 0.3);
}

TEST(TrackedZoomEditorRules, TheStoredNoticeNamesTheFirstLostTimeWithMilliseconds) {
    VideoAutoZoomTracking tracking;
    tracking.region.start = 0;
    tracking.region.end = 10;
    tracking.region.samples = CowVector<ReframeSample>{{0, 0.5, 0.5, true, std::nullopt},
                                                       {3.25, 0.5, 0.5, false, std::nullopt},
                                                       {4, 0.5, 0.5, true, std::nullopt}};
    // The time is that of the first sample marked as not visible, 3.25 s, written as 00:00:03.250.
    // That the object is found again at 4 s does not cancel the notice.
    EXPECT_EQ(TrackedZoomEditor::storedNotice(tracking),
              QStringLiteral("Есть потеря объекта с 00:00:03.250. Камера удерживает последнее "
                             "положение; задайте объект заново с этого кадра."));
    tracking.region.samples = CowVector<ReframeSample>{{0, 0.5, 0.5, true, std::nullopt}};
    EXPECT_EQ(TrackedZoomEditor::storedNotice(tracking), TrackedZoomEditor::trackedNotice);
}

// ---------------------------------------------------------------------------------------------
// Commands

TEST_F(TrackedZoomEditorTest, StoringAndRemovingTheTrackingAndMovingItsTarget) {
    const VideoAutoZoomTracking tracking = trackingFor(zoom);
    EXPECT_TRUE(zooms().setAutoZoomTracking(zoom.id, tracking));
    EXPECT_EQ(current(zoom.id)->tracking, tracking);
    // The same value again counts as stored.
    EXPECT_TRUE(zooms().setAutoZoomTracking(zoom.id, tracking));
    // An id that is not in the list is reported as not stored, unlike a repeated value, which
    // changes nothing but still counts as success.
    EXPECT_FALSE(zooms().setAutoZoomTracking(QUuid::createUuid(), tracking));

    // Finite coordinates outside the frame are clamped to 0…1 one by one: 1.5 becomes 1 and −0.2
    // becomes 0.
    zooms().setAutoZoomTrackingTarget(zoom.id, 1.5, -0.2);
    EXPECT_EQ(current(zoom.id)->tracking->targetX, 1);
    EXPECT_EQ(current(zoom.id)->tracking->targetY, 0);
    const VideoAutoZoom before = *current(zoom.id);
    // A coordinate that is not finite cannot be clamped sensibly, so the whole call is dropped,
    // including the other coordinate even when that one is valid.
    for (const auto& [x, y] :
         {std::pair{std::nan(""), 0.5}, std::pair{0.5, std::numeric_limits<double>::infinity()}}) {
        zooms().setAutoZoomTrackingTarget(zoom.id, x, y);
        EXPECT_EQ(*current(zoom.id), before);
    }
    // One undo goes straight back to the default target 0.5, which also shows that the ignored
    // calls above left no steps of their own in the history.
    model.undo();
    EXPECT_EQ(current(zoom.id)->tracking->targetX, 0.5);
    model.redo();

    // While a job runs nothing is stored.
    model.storeExporting(true);
    // Removal goes through the same gate as storing: while exporting it returns false and the
    // tracking stays.
    EXPECT_FALSE(zooms().setAutoZoomTracking(zoom.id, std::nullopt));
    EXPECT_TRUE(current(zoom.id)->tracking);
    model.storeExporting(false);

    EXPECT_TRUE(zooms().setAutoZoomTracking(zoom.id, std::nullopt));
    EXPECT_FALSE(current(zoom.id)->tracking);
    // A target on a zoom without tracking does nothing.
    zooms().setAutoZoomTrackingTarget(zoom.id, 0.2, 0.2);
    EXPECT_FALSE(current(zoom.id)->tracking);
    EXPECT_TRUE(model.checkInvariants().isEmpty());
}

TEST_F(TrackedZoomEditorTest, AnalysisCommitsOnlyWhileNoGestureOrRestoreIsOpen) {
    EXPECT_TRUE(model.canCommitTrackedZoomAnalysis());
    // Each state is opened and closed in turn, so that a refusal can come only from the one open
    // at the moment.
    zooms().beginAutoZoomAdjustment();
    EXPECT_FALSE(model.canCommitTrackedZoomAnalysis());
    zooms().endAutoZoomAdjustment();
    model.beginBoundaryDrag();
    EXPECT_FALSE(model.canCommitTrackedZoomAnalysis());
    model.endBoundaryDrag();
    {
        // The guard holds the restoring state for as long as it lives; the inner block ends it
        // before the next check.
        EditorViewModel::RestoringGuard restoring(model);
        EXPECT_FALSE(model.canCommitTrackedZoomAnalysis());
    }
    model.storeSavingFrame(true);
    EXPECT_FALSE(model.canCommitTrackedZoomAnalysis());
    model.storeSavingFrame(false);
    EXPECT_TRUE(model.canCommitTrackedZoomAnalysis());
}

// ---------------------------------------------------------------------------------------------
// Preparing

TEST_F(TrackedZoomEditorTest, ASetUpShowsTheStillAtTheStartWithTheProposedBox) {
    // The playhead starts outside the zoom, so its arrival at 2 s can only come from prepare,
    // which moves it to the frame shown in the still.
    model.transport().scrub(12);
    prepare(zoom.id);
    ASSERT_TRUE(editor.setup->has_value()) << editor.notice->value_or(QString()).toStdString();
    const TrackedZoomSetup& setup = *editor.setup.get();
    EXPECT_EQ(setup.start, 2);
    EXPECT_NEAR(model.currentTime, 2, 1e-6);
    EXPECT_EQ(setup.initialBox, (SubjectBox{0.35, 0.25, 0.3, 0.5}));
    EXPECT_EQ(setup.image.size(), QSize(320, 240));
    EXPECT_EQ(setup.source, source);
    EXPECT_EQ(setup.zoom, zoom);
    // No vertical layout is stored, so the set-up holds no plan. Storing one later makes the
    // set-up out of date, as the identity test shows.
    EXPECT_FALSE(setup.plan);
    EXPECT_EQ(setup.canvas.sourceIdentity, model.trackingSourceIdentity());
    EXPECT_FALSE(editor.notice->has_value());
    EXPECT_FALSE(editor.isWorking);
}

TEST_F(TrackedZoomEditorTest, ZoomsThatCannotFollowAnObjectArePreparedNever) {
    // Two reasons to refuse: this zoom acts on a single panel, and the next one is confined to the
    // left half of the canvas. The ids in the loop add a third case, a zoom that does not exist.
    VideoAutoZoom panel = zoom;
    panel.id = QUuid::createUuid();
    panel.start = 10;
    panel.end = 12;
    panel.scope = Scope::panel;
    panel.panelID = VideoAutoZoom::legacyTopPanelID;
    panel.viewport = SubjectBox{0, 0, 1, 0.5};
    VideoAutoZoom confined = zoom;
    confined.id = QUuid::createUuid();
    confined.start = 14;
    confined.end = 16;
    confined.canvasViewport = SubjectBox{0, 0, 0.5, 1};
    store({zoom, panel, confined});
    // Nothing is awaited here on purpose. The refusal has to happen inside the call itself, before
    // any work begins, and it leaves no notice.
    for (const QUuid& id : {panel.id, confined.id, QUuid::createUuid()}) {
        editor.prepare(model, id, false);
        EXPECT_FALSE(editor.isWorking);
        EXPECT_FALSE(editor.setup->has_value());
        EXPECT_FALSE(editor.notice->has_value());
    }
}

TEST_F(TrackedZoomEditorTest, ABlockOverlayOverlappingTheZoomRefusesWithItsNotice) {
    // Times count as half-open intervals against the zoom's 2…8 s: an overlay of 7…9 s overlaps,
    // while 8…9 s and 0…2 s only touch an end and are allowed.
    struct Case {
        VideoMediaOverlay overlay;
        bool refuses;
    } cases[] = {
        {blockOverlay(7, 9), true},
        {blockOverlay(8, 9), false},        // touches the end
        {blockOverlay(0, 2), false},        // touches the start
        {blockOverlay(3, 4, false), false}, // disabled
    };
    for (const Case& c : cases) {
        // Clears the set-up left by the previous case, which would otherwise hide whether this one
        // was prepared.
        editor.cancel();
        storeMedia({c.overlay});
        prepare(zoom.id);
        if (c.refuses) {
            EXPECT_EQ(editor.notice.get(), TrackedZoomEditor::blockNotice);
            EXPECT_FALSE(editor.setup->has_value());
        } else {
            EXPECT_TRUE(editor.setup->has_value()) << c.overlay.start;
        }
    }

    // A refusal leaves a run that goes on untouched.
    storeMedia({});
    editor.cancel();
    // Holding the tracker does not hinder prepare, which only takes the still; it keeps the run
    // started below open while a second prepare is refused.
    tracker->hold = true;
    prepare(zoom.id);
    ASSERT_TRUE(editor.setup->has_value());
    editor.start(model, {0.3, 0.3, 0.2, 0.2});
    ASSERT_TRUE(editor.isWorking);
    // The job's id is compared after the refusal, because isWorking alone could not tell the old
    // run from a new one started in its place.
    const QUuid running = editor.currentJob();
    storeMedia({blockOverlay(7, 9)});
    editor.prepare(model, zoom.id, false);
    EXPECT_EQ(editor.notice.get(), TrackedZoomEditor::blockNotice);
    EXPECT_TRUE(editor.isWorking);
    EXPECT_EQ(editor.currentJob(), running);
    // The run has to be let go before the test ends its wait, otherwise waitForRun would time out.
    tracker->hold = false;
    waitForRun();
}

TEST_F(TrackedZoomEditorTest, FromThePlayheadContinuesOnlyAPathThatStillFits) {
    const double frame = model.frameDuration();
    VideoAutoZoom tracked = zoom;
    tracked.tracking = trackingFor(zoom);
    store({tracked});
    // The playhead is clamped to the zoom, and at its end to one frame before it, so that at least
    // one frame is left to track. At 30 fps the last start is 8 − 1/30 ≈ 7.967 s, which is what a
    // playhead at 15 s gives; one at 1 s gives 2 s.
    struct Case {
        double playhead;
        double start;
    } cases[] = {{1, 2}, {5, 5}, {8 - frame, 8 - frame}, {15, 8 - frame}};
    for (const Case& c : cases) {
        model.transport().scrub(c.playhead);
        prepare(zoom.id, true);
        ASSERT_TRUE(editor.setup->has_value()) << c.playhead;
        // The tolerance of a millisecond is far below a frame of about 33 ms, so a start that is
        // off by a frame fails.
        EXPECT_NEAR(editor.setup->value().start, c.start, 1e-3) << c.playhead;
        editor.cancel();
    }
    // Without fromCursor, without a path, or with a path that no longer fits: the whole zoom.
    model.transport().scrub(5);
    prepare(zoom.id, false);
    EXPECT_EQ(editor.setup->value().start, 2);
    editor.cancel();
    VideoAutoZoom stale = tracked;
    // The path now names a source that is not the open one. It can no longer be joined, and the
    // set-up falls back to the start of the zoom although the playhead stands inside it.
    stale.tracking->importedSourceIdentities = {{QStringLiteral("/нет.mp4"), QString(64, u'0')}};
    store({stale});
    model.transport().scrub(5);
    prepare(zoom.id, true);
    EXPECT_EQ(editor.setup->value().start, 2);
    editor.cancel();
    store({zoom});
    model.transport().scrub(5);
    prepare(zoom.id, true);
    EXPECT_EQ(editor.setup->value().start, 2);
}

// ---------------------------------------------------------------------------------------------
// Identity rule

TEST_F(TrackedZoomEditorTest, AnyChangeTheSetUpDependsOnKeepsItFromStarting) {
    // Each case changes one thing between prepare and start. A box is measured on the still, so a
    // set-up whose zoom, layout, overlays, fragments or file have changed must not lead to a run.
    struct Case {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"zoom", [&] { zooms().setAutoZoomScale(zoom.id, 3); }},
        {"zoom centre",
         [&] {
             VideoAutoZoom changed = zoom;
             changed.centerX = 0.4;
             store({changed});
         }},
        {"plan",
         [&] {
             model.storeSelectionValue(FeatureTable::entry<VerticalReframe>(),
                                       VerticalReframe::stacked(0, model.outPoint, 320, 240, 720));
         }},
        {"block overlay", [&] { storeMedia({blockOverlay(3, 4)}); }},
        {"fragment", [&] { model.addSegment(); }},
        // Last: the file stays changed.
        {"source file",
         [&] {
             // Only the modification time moves, by an hour, and the contents stay the same; that
             // is enough for the source to count as changed. The file has to be open for its time
             // to be set.
             QFile file(source);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                          QFileDevice::FileModificationTime));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The zoom, overlays and layout go back to their first state before a new set-up is made,
        // so that no change leaks from one case into the next.
        store({zoom});
        storeMedia({});
        model.storeSelectionValue(FeatureTable::entry<VerticalReframe>(), std::nullopt);
        editor.cancel();
        prepare(zoom.id);
        ASSERT_TRUE(editor.setup->has_value());
        // The id shows that a refused start leaves the very same set-up in place instead of
        // clearing it or quietly preparing another.
        const QUuid setupID = editor.setup->value().id;
        c.change();
        editor.start(model, {0.3, 0.3, 0.2, 0.2});
        EXPECT_FALSE(editor.isWorking);
        ASSERT_TRUE(editor.setup->has_value());
        EXPECT_EQ(editor.setup->value().id, setupID);
    }
    // Checked once after all cases: in none of them did a request reach the tracker.
    EXPECT_TRUE(tracker->taken().empty());
}

// ---------------------------------------------------------------------------------------------
// Tracking and committing

TEST_F(TrackedZoomEditorTest, ABoxTheRunCannotTrackLeavesTheSetUp) {
    prepare(zoom.id);
    ASSERT_TRUE(editor.setup->has_value());
    // One box is too narrow and the other crosses the right edge by 0.00001. Both are refused
    // while the set-up stays, so another box can be tried without taking the still again.
    for (const SubjectBox& box :
         {SubjectBox{0.2, 0.2, 0.009, 0.3}, SubjectBox{0.7, 0.2, 0.30001, 0.3}}) {
        editor.start(model, box);
        EXPECT_TRUE(editor.setup->has_value());
        EXPECT_FALSE(editor.isWorking);
    }
    EXPECT_TRUE(tracker->taken().empty());
}

TEST_F(TrackedZoomEditorTest, AValidBoxIsTrackedFromTheStillAndStoredAsOneUndoStep) {
    prepare(zoom.id);
    ASSERT_TRUE(editor.setup->has_value());
    // Copied now because start takes the set-up away, while the canvas is needed at the end for
    // comparison with the stored projection.
    const TrackingCanvasState canvas = editor.setup->value().canvas;
    const std::size_t undo = model.undoCount();
    // With the tracker held, the state in the middle of a run can be observed: the set-up is gone
    // and the progress stands at one half.
    tracker->hold = true;
    editor.start(model, {0.3, 0.3, 0.2, 0.2});
    EXPECT_FALSE(editor.setup->has_value());
    EXPECT_TRUE(editor.isWorking);
    EXPECT_TRUE(test::waitUntil([&] { return editor.progress == 0.5; }));
    tracker->hold = false;
    waitForRun();

    const std::vector<ObjectTracker::Request> requests = tracker->taken();
    ASSERT_EQ(requests.size(), 1u);
    const ObjectTracker::Request& request = requests[0];
    EXPECT_EQ(request.url, source);
    // The request covers the rest of the zoom, 2…8 s, with the box as it was drawn.
    EXPECT_EQ(request.from, 2);
    EXPECT_EQ(request.region.start, 2);
    EXPECT_EQ(request.region.end, 8);
    EXPECT_EQ(request.region.box, (SubjectBox{0.3, 0.3, 0.2, 0.2}));
    EXPECT_EQ(request.analysisFrameRate, 30);
    EXPECT_EQ(request.maximumDimension, 960);
    EXPECT_TRUE(request.cameraFraming);
    EXPECT_TRUE(request.preservesSourceTiming);
    // The tracker gets neither zooms nor layouts, in keeping with a path that is measured on the
    // canvas before the zoom. Otherwise the zoom would move the very picture its path is taken
    // from.
    EXPECT_TRUE(request.autoZooms.empty());
    EXPECT_FALSE(request.baseLayouts);
    EXPECT_EQ(request.sourceWidth, 320);

    EXPECT_EQ(editor.notice.get(), TrackedZoomEditor::trackedNotice);
    EXPECT_EQ(editor.progress, 1);
    const std::optional<VideoAutoZoom> stored = current(zoom.id);
    ASSERT_TRUE(stored && stored->tracking);
    EXPECT_TRUE(stored->tracking->isValid());
    EXPECT_EQ(stored->tracking->targetX, 0.5);
    EXPECT_TRUE(stored->tracking->smoothMotion);
    ASSERT_TRUE(stored->tracking->region.trackingProjection);
    // Both ends of the projection are the canvas of the set-up, the one on which the box was
    // drawn, so the stored path is tied to that canvas.
    EXPECT_EQ(stored->tracking->region.trackingProjection->anchor, canvas);
    EXPECT_EQ(stored->tracking->region.trackingProjection->target, canvas);
    // The whole path arrives as a single step, and one undo removes the tracking entirely.
    EXPECT_EQ(model.undoCount(), undo + 1);
    model.undo();
    EXPECT_FALSE(current(zoom.id)->tracking);
}

TEST_F(TrackedZoomEditorTest, TheStillAndTheTrackerHoldBackTheBackgroundJobsWhileTheyRun) {
    JobRegistry& jobs = model.jobRegistry();
    // Waits for a quiet state first, so that a hold seen below can only come from the editor.
    ASSERT_TRUE(test::waitUntil([&] { return !jobs.isBackgroundHeld(); }));
    editor.prepare(model, zoom.id, false);
    EXPECT_TRUE(editor.isWorking);
    // The hold is checked straight after the call, before events run, since it has to begin
    // together with the work.
    EXPECT_TRUE(jobs.isBackgroundHeld());
    waitForRun();
    ASSERT_TRUE(editor.setup->has_value());
    EXPECT_FALSE(jobs.isBackgroundHeld());

    tracker->hold = true;
    editor.start(model, {0.3, 0.3, 0.2, 0.2});
    ASSERT_TRUE(test::waitUntil([&] { return !tracker->taken().empty(); }));
    EXPECT_TRUE(jobs.isBackgroundHeld());
    // A result waiting for a gesture to end holds nothing back.
    model.beginBoundaryDrag();
    tracker->hold = false;
    ASSERT_TRUE(test::waitUntil(
        [&] { return editor.notice.get() == std::optional(TrackedZoomEditor::waitingNotice); }));
    // The editor is still working at this point, but the tracker has finished; the hold follows
    // the heavy work and not isWorking.
    EXPECT_FALSE(jobs.isBackgroundHeld());
    model.endBoundaryDrag();
    waitForRun();
    EXPECT_TRUE(current(zoom.id)->tracking);
    EXPECT_FALSE(jobs.isBackgroundHeld());

    // A cancelled run lets them go on too.
    prepare(zoom.id);
    tracker->hold = true;
    editor.start(model, {0.3, 0.3, 0.2, 0.2});
    // The request of the first run is still in the list, so the second run has reached the tracker
    // once there are two.
    ASSERT_TRUE(test::waitUntil([&] { return tracker->taken().size() == 2; }));
    editor.cancel();
    tracker->hold = false;
    EXPECT_TRUE(test::waitUntil([&] { return !jobs.isBackgroundHeld(); }));
}

TEST_F(TrackedZoomEditorTest, ALostObjectIsNamedWithItsTime) {
    // Loss is not a failure: the run ends normally, the path is stored, and the notice gives the
    // time from which the object should be set again.
    tracker->lostFrom = 3.25;
    prepare(zoom.id);
    editor.start(model, {0.3, 0.3, 0.2, 0.2});
    waitForRun();
    EXPECT_EQ(editor.notice.get(),
              QStringLiteral("Есть потеря объекта с 00:00:03.250. Камера удерживает последнее "
                             "положение; задайте объект заново с этого кадра."));
    EXPECT_TRUE(current(zoom.id)->tracking);
}

TEST_F(TrackedZoomEditorTest, ContinuingFromThePlayheadJoinsTheOldPath) {
    VideoAutoZoom tracked = zoom;
    tracked.tracking = trackingFor(zoom);
    store({tracked});
    model.transport().scrub(5);
    prepare(zoom.id, true);
    ASSERT_TRUE(editor.setup->has_value());
    EXPECT_EQ(editor.setup->value().start, 5);
    // Starts from the proposed box unchanged, which for a tracked zoom is the old box size around
    // the old path at 5 s.
    editor.start(model, editor.setup->value().initialBox);
    waitForRun();
    const VideoAutoZoomTracking stored = *current(zoom.id)->tracking;
    EXPECT_EQ(stored.region.id, tracked.tracking->region.id);
    const std::vector<ReframeSample>& samples = stored.region.samples->vector();
    ASSERT_GE(samples.size(), 3u);
    // The old samples at 2 and 4 s remain, the one at 7.9 s is gone, and the new path begins at 5
    // s with the old position as its incoming centre.
    EXPECT_EQ(samples[0].time, 2);
    EXPECT_EQ(samples[1].time, 4);
    EXPECT_EQ(samples[2].time, 5);
    ASSERT_TRUE(samples[2].incomingCenter);
    EXPECT_EQ(*samples[2].incomingCenter, tracked.tracking->region.trackingCenter(5, true));
    EXPECT_EQ(tracker->taken().front().from, 5);
}

TEST_F(TrackedZoomEditorTest, EditingTheZoomDuringTheRunStoresNothing) {
    prepare(zoom.id);
    tracker->hold = true;
    editor.start(model, {0.3, 0.3, 0.2, 0.2});
    // The edit must come after the request has reached the tracker; made earlier it would test the
    // refusal to start instead.
    ASSERT_TRUE(test::waitUntil([&] { return !tracker->taken().empty(); }));
    VideoAutoZoom tracked = zoom;
    tracked.tracking = trackingFor(zoom);
    // The zoom gets a tracking of its own first, because a target on a zoom without one has no
    // effect.
    store({tracked});
    zooms().setAutoZoomTrackingTarget(zoom.id, 0.2, 0.2);
    const VideoAutoZoom before = *current(zoom.id);
    tracker->hold = false;
    waitForRun();
    EXPECT_EQ(editor.notice.get(), TrackedZoomEditor::changedNotice);
    // Comparing the whole zoom shows that the finished run neither replaced the path nor undid the
    // target set meanwhile.
    EXPECT_EQ(*current(zoom.id), before);
}

TEST_F(TrackedZoomEditorTest, AGestureOpenAtTheEndIsAwaitedThenTheResultIsStored) {
    prepare(zoom.id);
    tracker->hold = true;
    editor.start(model, {0.3, 0.3, 0.2, 0.2});
    ASSERT_TRUE(test::waitUntil([&] { return !tracker->taken().empty(); }));
    model.beginBoundaryDrag();
    tracker->hold = false;
    ASSERT_TRUE(test::waitUntil(
        [&] { return editor.notice.get() == std::optional(TrackedZoomEditor::waitingNotice); }));
    // Lets events run for a while with the drag still open, so that a result stored too early
    // would show in the checks below.
    test::runEventsFor(200);
    EXPECT_TRUE(editor.isWorking);
    EXPECT_FALSE(current(zoom.id)->tracking);
    model.endBoundaryDrag();
    waitForRun();
    EXPECT_EQ(editor.notice.get(), TrackedZoomEditor::trackedNotice);
    EXPECT_TRUE(current(zoom.id)->tracking);
}

TEST_F(TrackedZoomEditorTest, CancellingWhileWaitingStoresNothingAndClearsTheNotice) {
    prepare(zoom.id);
    // Held, so that a quick tracker cannot store its path inside the call that starts it.
    tracker->hold = true;
    editor.start(model, {0.3, 0.3, 0.2, 0.2});
    zooms().beginAutoZoomAdjustment();
    tracker->hold = false;
    ASSERT_TRUE(test::waitUntil(
        [&] { return editor.notice.get() == std::optional(TrackedZoomEditor::waitingNotice); }));
    // Cancelling drops a result that is already complete and only waits for the adjustment to end.
    editor.cancel();
    EXPECT_FALSE(editor.notice->has_value());
    EXPECT_FALSE(editor.isWorking);
    zooms().endAutoZoomAdjustment();
    // The end of the adjustment is what the waiting result was held for. Events run once more to
    // show that it is not stored late and brings no notice back.
    test::runEventsFor(200);
    EXPECT_FALSE(current(zoom.id)->tracking);
    EXPECT_FALSE(editor.notice->has_value());
}

TEST_F(TrackedZoomEditorTest, FailuresShowTheirMessageAndStoreNothing) {
    tracker->broken = true;
    prepare(zoom.id);
    editor.start(model, {0.3, 0.3, 0.2, 0.2});
    waitForRun();
    EXPECT_EQ(editor.notice.get(),
              QStringLiteral("Введите диапазон внутри видео, где OUT больше IN."));
    EXPECT_FALSE(current(zoom.id)->tracking);

    tracker->broken = false;
    tracker->fails = true;
    // The same editor is used again after a failure, so a failed run must leave it able to prepare
    // and start; the new message then replaces the old one.
    prepare(zoom.id);
    editor.start(model, {0.3, 0.3, 0.2, 0.2});
    waitForRun();
    EXPECT_EQ(editor.notice.get(), QStringLiteral("Трекер сломан"));
    EXPECT_FALSE(current(zoom.id)->tracking);
}

TEST_F(TrackedZoomEditorTest, ADestroyedEditorEndsItsRunWithoutEffect) {
    // A second editor on the same model and tracker, owned by a pointer so that it can be
    // destroyed in the middle of its run. The model and the tracker outlive it.
    auto owned = std::make_unique<TrackedZoomEditor>(tracker);
    owned->prepare(model, zoom.id, false);
    ASSERT_TRUE(test::waitUntil([&] { return !owned->isWorking; }));
    tracker->hold = true;
    owned->start(model, {0.3, 0.3, 0.2, 0.2});
    ASSERT_TRUE(test::waitUntil([&] { return !tracker->taken().empty(); }));
    owned.reset();
    tracker->hold = false;
    // The job ends only after the editor is gone, so it must finish without touching it. A slot
    // that stayed taken would show here as a wait that times out.
    EXPECT_TRUE(test::waitUntil(
        [&] { return !model.jobRegistry().isRunning(TrackedZoomEditor::jobSlot); }));
    EXPECT_FALSE(current(zoom.id)->tracking);
}

// ---------------------------------------------------------------------------------------------
// The system's tracker

// A textured 40-pixel square (testsrc2) moving right by 40 pixels a second over a grey 320×240
// ground, 4 s.
TEST(TrackedZoomRealTracking, TheStoredPathFollowsAMovingSquareAndTheZoomHoldsItAtTheTarget) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString source = folder.filePath(QStringLiteral("квадрат.mp4"));
    const QString made = test::MediaFixtures::make(
        QStringLiteral("zoom-moving-pattern-4s.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("color=c=gray:s=320x240:r=30:d=4"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc2=s=40x40:r=30:d=4"),
         QStringLiteral("-filter_complex"), QStringLiteral("[0][1]overlay=x='60+40*t':y=100"),
         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
         QStringLiteral("yuv420p")});
    ASSERT_TRUE(QFile::copy(made, source));
    EditorViewModel model{test::editorOptions()};
    ASSERT_TRUE(test::openAndLoad(model, source));
    // The true centre of the square in fractions of the frame. Its left edge is at 60 + 40t pixels
    // and half its side is 20, hence 80 + 40t; vertically it stays at 100 + 20 = 120 of 240. At 2
    // s it is at 160 / 320 = 0.5.
    auto squareAt = [](double t) { return QPointF((80 + 40 * t) / 320, 120.0 / 240); };

    VideoAutoZoom zoom;
    zoom.start = 0;
    zoom.end = 3.5;
    zoom.scale = 2;
    model.storeSelectionValue(FeatureTable::entry<VideoAutoZoom>(), CowVector<VideoAutoZoom>{zoom});
    TrackedZoomEditor editor;
    editor.prepare(model, zoom.id, false);
    ASSERT_TRUE(test::waitUntil([&] { return !editor.isWorking; }));
    ASSERT_TRUE(editor.setup->has_value()) << editor.notice->value_or(QString()).toStdString();
    // The box fits the square exactly as it stands at 0 s: from 60 to 100 pixels across and from
    // 100 to 140 down.
    editor.start(model, {60.0 / 320, 100.0 / 240, 40.0 / 320, 40.0 / 240});
    ASSERT_TRUE(test::waitUntil([&] { return !editor.isWorking; }));
    ASSERT_TRUE(editor.notice->has_value());
    // A real tracker may report a loss at some moment, so either notice is accepted; the positions
    // below decide whether the path is good enough.
    EXPECT_TRUE(editor.notice.get() == TrackedZoomEditor::trackedNotice ||
                editor.notice->value().startsWith(QStringLiteral("Есть потеря объекта с ")))
        << editor.notice->value_or(QString()).toStdString();

    const VideoAutoZoom stored =
        model.componentRegistry().get<VideoAutoZoomEditing>().selectionAutoZooms().vector().at(0);
    ASSERT_TRUE(stored.tracking && stored.tracking->region.samples);
    const std::vector<ReframeSample>& samples = stored.tracking->region.samples->vector();
    // 3.5 s at 30 frames a second make about 105 samples; 90 leaves room for some missing frames
    // but not for a sparse path.
    ASSERT_GE(samples.size(), 90u);
    for (const ReframeSample& sample : samples) {
        if (sample.time >= zoom.end)
            continue;
        // The tolerance of 0.02 is 6.4 pixels across and 4.8 pixels down, small against a square
        // of 40 pixels.
        EXPECT_NEAR(sample.centerX, squareAt(sample.time).x(), 0.02) << sample.time;
        EXPECT_NEAR(sample.centerY, squareAt(sample.time).y(), 0.02) << sample.time;
    }
    // Inside the full zoom the camera holds the square at the target point (the frame's centre)
    // wherever the frame's edge allows it.
    for (const double t : {1.0, 1.5, 2.0, 2.5, 2.9}) {
        const VideoAutoZoom::Transform transform = stored.transform(t);
        const QPointF square = squareAt(t);
        // A source point x appears at scale · x + offset. At scale 2 the offset may run from −1 to
        // 0 before the frame's edge shows, so a point from 0.25 to 0.75 can be centred. At the
        // times used the square lies between 0.375 and 0.6125; at 1 s the offset should be about
        // 0.5 − 2 · 0.375 = −0.25.
        EXPECT_NEAR(transform.scale * square.x() + transform.x, 0.5, 0.03) << t;
        EXPECT_NEAR(transform.scale * square.y() + transform.y, 0.5, 0.03) << t;
    }
}

} // namespace
} // namespace morvane
