/*
 * Drives the zoom editing component of a real editor model and checks the stored zooms after
 * clicks, commands, undo and project loads. Tests put zooms straight into the selection with
 * `store`, set the playhead, send a command through `zooms()` and read the result back with
 * `list()`. The model is the shared state behind all of this: selection, placing mode, playhead
 * and undo stack carry over from one step of a test to the next, so the order of calls matters.
 * Commands that should be undoable go through `roundTrip`, which also checks the model's
 * invariants.
 */
#include "zoom/editing/VideoAutoZoomEditing.h"
#include "document/ClipSegment.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"
#include "reframe/VerticalReframe.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "support/AwaitTask.h"
#include "support/MediaFixtures.h"
#include "timeline/editing/BaseTrackEditing.h"
#include "tracking/TrackingProjection.h"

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

// An editor with a private copy of a 20 s 320×240 30 fps lavfi video open, IN–OUT over all of it.
class AutoZoomEditing : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so tests may rely on a loaded 20 s
    // video with IN at the start and OUT at the end. The video is copied because one test changes
    // the file time of `source`, which must not touch the shared fixture.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        source = folder.filePath(QStringLiteral("приближение.mp4"));
        const QString made = test::MediaFixtures::make(
            QStringLiteral("zoom-320x240-20s.mp4"),
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc2=size=320x240:rate=30:duration=20"), QStringLiteral("-c:v"),
             QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
        ASSERT_TRUE(QFile::copy(made, source));
        ASSERT_TRUE(test::openAndLoad(model, source));
        ASSERT_TRUE(model.mediaInfo->has_value());
        ASSERT_NEAR(model.outPoint, 20, 0.05);
    }

    VideoAutoZoomEditing& zooms() { return model.componentRegistry().get<VideoAutoZoomEditing>(); }
    VerticalReframeEditing& vertical() {
        return model.componentRegistry().get<VerticalReframeEditing>();
    }
    const std::vector<VideoAutoZoom>& list() { return zooms().selectionAutoZooms().vector(); }
    // Writes the list through the feature table and not through the zoom commands. A test can thus
    // set up its starting state without depending on the command it checks.
    void store(std::vector<VideoAutoZoom> zoomList) {
        model.storeSelectionValue(FeatureTable::entry<VideoAutoZoom>(),
                                  CowVector<VideoAutoZoom>(std::move(zoomList)));
    }
    // Gives the selection a stacked plan over its whole length, which is what makes the top and
    // bottom panels available to panel zooms. Without it a panel scope is refused or turned into a
    // full-frame one.
    void storeTwoHalves() {
        model.storeSelectionValue(FeatureTable::entry<VerticalReframe>(),
                                  VerticalReframe::stacked(0, model.outPoint, 320, 240, 720));
    }
    // The ASSERT leaves only this helper: if the playhead lands elsewhere the test is marked
    // failed but its body still goes on.
    void playheadAt(double t) {
        model.transport().scrub(t);
        ASSERT_NEAR(model.currentTime, t, 1e-6);
    }
    // Fields not set here keep the defaults of the type, which tests rely on: scale 2 and centre
    // (0.5, 0.5).
    static VideoAutoZoom zoom(double start, double end, Scope scope = Scope::fullFrame) {
        VideoAutoZoom z;
        z.start = start;
        z.end = end;
        z.scope = scope;
        // A panel zoom also names its panel and the part of the picture it fills. These values fit
        // the upper half of the plan from `storeTwoHalves`, so the two are meant to be used
        // together.
        if (scope == Scope::panel) {
            z.panelID = VideoAutoZoom::legacyTopPanelID;
            z.viewport = SubjectBox{0, 0, 1, 0.5};
        }
        return z;
    }
    // A zoom over [start, end) whose path was tracked on the canvas of the source as it is now.
    VideoAutoZoom trackedZoom(double start, double end) {
        VideoAutoZoom z = zoom(start, end);
        VideoAutoZoomTracking tracking;
        tracking.region.start = start;
        tracking.region.end = end;
        tracking.region.box = {0.4, 0.4, 0.2, 0.2};
        // Two confident samples, the last 0.1 s before the end so that it stays inside the
        // half-open range. For a zoom of 1 to 3 s they lie at 1 and 2.9 s.
        tracking.region.samples = CowVector<ReframeSample>{
            {start, 0.5, 0.5, true, std::nullopt}, {end - 0.1, 0.6, 0.5, true, std::nullopt}};
        const std::optional<TrackingCanvasState> canvas =
            zooms().preZoomTrackingCanvas(std::nullopt);
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void. The `if` below
        // then guards the access to an empty canvas.
        EXPECT_TRUE(canvas);
        if (canvas)
            tracking.region.trackingProjection = TrackingProjection::make(*canvas, *canvas);
        z.tracking = tracking;
        EXPECT_TRUE(z.isValid());
        return z;
    }
    // Runs `command`, checks, undoes, checks the state before, redoes and checks again.
    void roundTrip(const std::function<void()>& command, const std::function<void()>& expect) {
        // Copied by value, since the command is about to change the list this is compared with.
        const std::vector<VideoAutoZoom> before = list();
        command();
        expect();
        EXPECT_TRUE(model.checkInvariants().isEmpty())
            << model.checkInvariants().join("; ").toStdString();
        model.undo();
        // A single undo has to bring back the whole list, so the command must have recorded
        // exactly one undo step.
        EXPECT_EQ(list(), before);
        EXPECT_TRUE(model.checkInvariants().isEmpty());
        model.redo();
        // `expect` runs a second time after the redo. It may only check what redo restores; checks
        // of the playhead belong in the command, and those of selection or placing after the round
        // trip.
        expect();
        EXPECT_TRUE(model.checkInvariants().isEmpty());
    }

    // Members are destroyed in reverse order, so the model goes first while the folder with its
    // open video still exists. Keep the folder above the model.
    QTemporaryDir folder;
    QString source;
    EditorViewModel model{test::editorOptions()};
};

// ---------------------------------------------------------------------------------------------
// Starting a placement

TEST_F(AutoZoomEditing, StartingHoldsThePlacementTimeInsideTheRangeAndCapsTheList) {
    // The range is narrowed to 2–8 s so that the playhead can stand before, inside and after it.
    // OUT itself is outside the range, so a playhead at 12 s is brought to the last frame before
    // it, 8 − 1/30 ≈ 7.967 s, while 1 s becomes 2 s and 5 s stays.
    model.updateIn(2, false);
    model.updateOut(8, false);
    const double frame = model.frameDuration();
    ASSERT_NEAR(frame, 1.0 / 30, 1e-6);
    struct Case {
        double playhead;
        double expected;
    } cases[] = {{12, 8 - frame}, {1, 2}, {5, 5}};
    for (const Case& c : cases) {
        // Placing is switched off first, so that the check below shows this call turned it on and
        // not the previous case.
        zooms().setPlacingAutoZoom(false);
        playheadAt(c.playhead);
        zooms().addAutoZoom(Scope::fullFrame);
        EXPECT_TRUE(zooms().isPlacingAutoZoom);
        EXPECT_NEAR(model.currentTime, c.expected, 1e-6) << c.playhead;
    }
    EXPECT_EQ(model.activeInspectorKey.get(), InspectorSection::autoZoom);
    EXPECT_FALSE(zooms().selectedAutoZoomID());

    // A panel scope on a plan without panels places a full-frame zoom.
    zooms().addAutoZoom(Scope::panel);
    EXPECT_EQ(zooms().pendingAutoZoomScope.get(), Scope::fullFrame);

    // 127 zooms leave room for one more; 128 do not.
    model.updateIn(0, false);
    model.updateOut(20, false);
    // Zooms of 0.1 s start every 0.15 s, so none overlap and the last one ends at 126 × 0.15 + 0.1
    // = 19.0 s. That leaves room for the 128th at 19.5 s.
    std::vector<VideoAutoZoom> many;
    for (int i = 0; i < 127; ++i)
        many.push_back(zoom(i * 0.15, i * 0.15 + 0.1));
    store(many);
    zooms().setPlacingAutoZoom(false);
    zooms().addAutoZoom(Scope::fullFrame);
    EXPECT_TRUE(zooms().isPlacingAutoZoom);
    many.push_back(zoom(19.5, 19.6));
    store(many);
    // Without this reset the mode left on by the accepted call would hide the refusal.
    zooms().setPlacingAutoZoom(false);
    zooms().addAutoZoom(Scope::fullFrame);
    EXPECT_FALSE(zooms().isPlacingAutoZoom);
}

// ---------------------------------------------------------------------------------------------
// Clicks on the picture

TEST_F(AutoZoomEditing, ANewZoomLastsThreeSecondsUpToTheNextConflictOrOut) {
    model.updateOut(12, false);
    // With OUT at 12 s and this zoom starting at 6 s, the cases cover each limit: from 5 s the new
    // zoom stops at 6 where the other begins, from 10 s it is cut from 13 to OUT at 12, and from 1
    // s it gets its full three seconds, to 4.
    VideoAutoZoom later = zoom(6, 7);
    store({later});
    struct Case {
        double playhead;
        double end;
    } cases[] = {{5, 6}, {10, 12}, {1, 4}};
    for (const Case& c : cases) {
        playheadAt(c.playhead);
        zooms().addAutoZoom(Scope::fullFrame);
        roundTrip([&] { zooms().placeAutoZoom(0.25, 0.75); },
                  [&] {
                      ASSERT_EQ(list().size(), 2u);
                      const VideoAutoZoom& made = list().back();
                      EXPECT_DOUBLE_EQ(made.start, c.playhead);
                      EXPECT_NEAR(made.end, c.end, 1e-9);
                      EXPECT_EQ(made.centerX, 0.25);
                      EXPECT_EQ(made.centerY, 0.75);
                      // From here on the defaults of a new zoom are pinned: double size, ramps of
                      // 0.35 and 0.45 s, enabled and bound to no panel.
                      EXPECT_EQ(made.scale, 2);
                      EXPECT_EQ(made.rampIn, 0.35);
                      EXPECT_EQ(made.rampOut, 0.45);
                      EXPECT_TRUE(made.enabled);
                      EXPECT_FALSE(made.panelID);
                  });
        // Selection and placing are checked outside the round trip, because undo and redo are only
        // asked to restore the list.
        EXPECT_EQ(zooms().selectedAutoZoomID(), list().back().id);
        EXPECT_FALSE(zooms().isPlacingAutoZoom);
        // Drops the zoom just made, so the next case again meets only the one at 6 s.
        store({later});
    }
}

// A panel owns its minimum edge but not its maximum. With halves at 0–0.5 and 0.5–1, a click at y
// = 0.5 belongs to the bottom one and a click at y = 1.0 to neither.
TEST_F(AutoZoomEditing, PanelClicksHitTheHalfThatHoldsTheMinimumEdge) {
    storeTwoHalves();
    // The order matters as well as the count: the top panel comes first. The titles are the texts
    // shown to the user.
    const std::vector<SmartPanel> panels = zooms().availableAutoZoomPanels();
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_EQ(panels[0].title, QStringLiteral("Верхний блок"));
    EXPECT_EQ(panels[1].title, QStringLiteral("Нижний блок"));
    playheadAt(1);
    zooms().addAutoZoom(Scope::panel);
    ASSERT_EQ(zooms().pendingAutoZoomScope.get(), Scope::panel);

    // No panel at the bottom edge: nothing, and placing goes on.
    zooms().placeAutoZoom(0.5, 1.0);
    EXPECT_TRUE(list().empty());
    EXPECT_TRUE(zooms().isPlacingAutoZoom);

    zooms().placeAutoZoom(0.5, 0.5);
    ASSERT_EQ(list().size(), 1u);
    EXPECT_EQ(list()[0].panelID, VideoAutoZoom::legacyBottomPanelID);
    EXPECT_EQ(list()[0].viewport, (SubjectBox{0, 0.5, 1, 0.5}));
    // The centre is stored relative to the panel and not to the picture: (0.5 − 0.5) / 0.5 = 0,
    // the panel's upper edge.
    EXPECT_EQ(list()[0].centerY, 0);
}

// A click looks for an existing zoom before it makes a new one: first the selected zoom wherever
// the playhead is, then one that covers the playhead. Both cases keep the list at one zoom.
TEST_F(AutoZoomEditing, AClickReCentresTheSelectedOrCoveringZoomWithoutTouchingItsRange) {
    const VideoAutoZoom first = zoom(5, 8);
    store({first});

    // Selected, playhead outside it: the selected zoom moves.
    zooms().selectAutoZoom(first.id);
    // Has to follow the selection, because selecting a zoom moves the playhead into it. At 1 s the
    // zoom of 5–8 s can only be found by its selection.
    playheadAt(1);
    // `setPlacingAutoZoom` keeps the selection, while `addAutoZoom` below starts with nothing
    // selected. That difference decides which of the two cases is tested.
    zooms().setPlacingAutoZoom(true);
    roundTrip([&] { zooms().placeAutoZoom(0.2, 0.3); },
              [&] {
                  ASSERT_EQ(list().size(), 1u);
                  EXPECT_EQ(list()[0].centerX, 0.2);
                  EXPECT_EQ(list()[0].centerY, 0.3);
                  EXPECT_EQ(list()[0].start, 5);
                  EXPECT_EQ(list()[0].end, 8);
              });

    // Nothing selected, an enabled full-frame zoom covers the time: that one moves.
    playheadAt(6);
    zooms().addAutoZoom(Scope::fullFrame);
    zooms().placeAutoZoom(0.9, 0.1);
    ASSERT_EQ(list().size(), 1u);
    EXPECT_EQ(list()[0].centerX, 0.9);
    // The zoom found by time becomes the selected one, just as a newly made zoom does.
    EXPECT_EQ(zooms().selectedAutoZoomID(), first.id);
}

// An enabled full-frame zoom takes its time for the whole picture, so no panel zoom can start
// under it. The refusal is an alert alone: the list, the undo stack and the placing mode stay as
// they were, and the user can click again.
TEST_F(AutoZoomEditing, APanelZoomUnderAnEnabledFullFrameZoomRaisesTheAlertOnly) {
    storeTwoHalves();
    VideoAutoZoom whole = zoom(0, 4);
    store({whole});
    playheadAt(1);
    zooms().addAutoZoom(Scope::panel);
    const std::size_t undo = model.undoCount();
    zooms().placeAutoZoom(0.5, 0.2);
    ASSERT_TRUE(model.alert->has_value());
    EXPECT_EQ(model.alert.get()->title, VideoAutoZoomEditing::occupiedTitle);
    EXPECT_EQ(model.alert.get()->message, VideoAutoZoomEditing::occupiedMessage);
    EXPECT_EQ(list().size(), 1u);
    EXPECT_EQ(model.undoCount(), undo);
    EXPECT_TRUE(zooms().isPlacingAutoZoom);

    // The first alert is dismissed so that the check after the second click speaks of that click
    // alone.
    model.dismissAlert(model.alert.get()->id);
    // A disabled zoom does not occupy its time. The same click now succeeds, with placing still on
    // from before and no new call to `addAutoZoom`.
    whole.enabled = false;
    store({whole});
    zooms().placeAutoZoom(0.5, 0.2);
    EXPECT_FALSE(model.alert->has_value());
    ASSERT_EQ(list().size(), 2u);
    EXPECT_EQ(list()[1].panelID, VideoAutoZoom::legacyTopPanelID);
}

TEST_F(AutoZoomEditing, APivotClickCreatesTheDefaultTiltInsideThePanelOnly) {
    storeTwoHalves();
    VideoAutoZoom panelZoom = zoom(0, 4, Scope::panel);
    store({panelZoom});
    zooms().selectAutoZoom(panelZoom.id);
    // The second argument turns the click into a choice of the tilt's pivot instead of the zoom's
    // centre.
    zooms().setPlacingAutoZoom(true, true);
    ASSERT_TRUE(zooms().isPlacingAutoZoomPivot);

    // In the bottom half, outside the top panel's viewport: ignored.
    zooms().placeAutoZoom(0.5, 0.75);
    EXPECT_FALSE(list()[0].tilt);
    EXPECT_TRUE(zooms().isPlacingAutoZoomPivot);

    // The click is converted to the panel's own coordinates. The top panel spans the full width
    // and half the height, so x stays 0.25 and y becomes 0.25 / 0.5 = 0.5. The zoom's own centre
    // must not move with the pivot.
    roundTrip([&] { zooms().placeAutoZoom(0.25, 0.25); },
              [&] {
                  ASSERT_TRUE(list()[0].tilt);
                  const VideoAutoZoomTilt& tilt = *list()[0].tilt;
                  EXPECT_EQ(tilt.direction, VideoAutoZoomTilt::Direction::right);
                  EXPECT_EQ(tilt.degrees, 15);
                  EXPECT_FALSE(tilt.fillSpace);
                  EXPECT_EQ(tilt.pivotX, 0.25);
                  EXPECT_EQ(tilt.pivotY, 0.5);
                  EXPECT_EQ(list()[0].centerX, 0.5);
              });
    // An accepted pivot click ends both modes, whereas the ignored one above left them on.
    EXPECT_FALSE(zooms().isPlacingAutoZoom);
    EXPECT_FALSE(zooms().isPlacingAutoZoomPivot);
}

TEST_F(AutoZoomEditing, AClickTheInsertedMediaTakesChangesNothingElse) {
    std::vector<std::pair<double, double>> offered;
    // Returning true means the inserted media has taken the click. The zoom code must then neither
    // make a zoom nor end placing.
    zooms().offerMediaZoom = [&](double x, double y) {
        offered.emplace_back(x, y);
        return true;
    };
    zooms().addAutoZoom(Scope::fullFrame);
    zooms().placeAutoZoom(0.3, 0.4);
    EXPECT_EQ(offered, (std::vector<std::pair<double, double>>{{0.3, 0.4}}));
    EXPECT_TRUE(list().empty());
    EXPECT_TRUE(zooms().isPlacingAutoZoom);

    // Chosen to zoom the frame: the media is not asked again.
    zooms().placeAutoZoom(0.3, 0.4, false);
    EXPECT_EQ(offered.size(), 1u);
    EXPECT_EQ(list().size(), 1u);

    // Values that are not points of the picture change nothing.
    zooms().addAutoZoom(Scope::fullFrame);
    // Values just outside 0–1 on both sides, and NaN, which compares false with everything and so
    // slips through a check written as "less than 0 or greater than 1". Passing false keeps the
    // hook above from taking the click before the check.
    for (double bad : {-0.01, 1.01, std::numeric_limits<double>::quiet_NaN()})
        zooms().placeAutoZoom(bad, 0.5, false);
    EXPECT_EQ(list().size(), 1u);
    EXPECT_TRUE(zooms().isPlacingAutoZoom);
}

// ---------------------------------------------------------------------------------------------
// Commands on one zoom

TEST_F(AutoZoomEditing, ScaleIsClampedAndRefusalsChangeNothing) {
    const VideoAutoZoom z = zoom(1, 3);
    store({z});
    // Scale is kept within 1–4: 0.5 is raised to 1, 9 is lowered to 4 and 2.5 is stored as it is.
    struct Case {
        double requested;
        double stored;
    } cases[] = {{0.5, 1}, {9, 4}, {2.5, 2.5}};
    for (const Case& c : cases)
        roundTrip([&] { zooms().setAutoZoomScale(z.id, c.requested); },
                  [&] { EXPECT_EQ(list()[0].scale, c.stored) << c.requested; });
    // Read after the accepted changes. The one comparison below then covers all three refusals:
    // NaN, which has no place in the range, an unknown ID, and a panel scope without panels.
    const std::size_t undo = model.undoCount();
    zooms().setAutoZoomScale(z.id, std::numeric_limits<double>::quiet_NaN());
    zooms().setAutoZoomScale(QUuid::createUuid(), 3);
    // No panels: a panel scope is refused.
    zooms().setAutoZoomScope(z.id, Scope::panel);
    EXPECT_EQ(list()[0].scope, Scope::fullFrame);
    EXPECT_EQ(model.undoCount(), undo);

    // Enabling a zoom that would conflict with another is refused.
    VideoAutoZoom off = zoom(2, 4);
    off.enabled = false;
    // The zooms cover 1–3 s and 2–4 s and would collide between 2 and 3 s. They may stand together
    // only while one is disabled.
    store({list()[0], off});
    zooms().setAutoZoomEnabled(off.id, true);
    EXPECT_FALSE(list()[1].enabled);
}

// The centre is converted between picture and panel coordinates so that the view does not jump. y
// = 0.8 lies in the bottom half and becomes (0.8 − 0.5) / 0.5 = 0.6; going back gives 0.5 + 0.6 ×
// 0.5 = 0.8. x is unchanged because the panel has the full width.
TEST_F(AutoZoomEditing, AScopeChangeKeepsLookingAtTheSameOutputPoint) {
    storeTwoHalves();
    VideoAutoZoom z = zoom(0, 4);
    z.centerX = 0.3;
    z.centerY = 0.8;
    store({z});
    playheadAt(1);
    roundTrip([&] { zooms().setAutoZoomScope(z.id, Scope::panel); },
              [&] {
                  const VideoAutoZoom& changed = list()[0];
                  EXPECT_EQ(changed.scope, Scope::panel);
                  EXPECT_EQ(changed.panelID, VideoAutoZoom::legacyBottomPanelID);
                  EXPECT_NEAR(changed.centerX, 0.3, 1e-12);
                  EXPECT_NEAR(changed.centerY, 0.6, 1e-12);
              });
    zooms().setAutoZoomScope(z.id, Scope::fullFrame);
    EXPECT_NEAR(list()[0].centerY, 0.8, 1e-12);
    EXPECT_FALSE(list()[0].panelID);
}

TEST_F(AutoZoomEditing, ThePlayheadFollowsTheEditedEdgeOfTheRange) {
    VideoAutoZoom z = zoom(2, 5);
    // The envelope is wider than the zoom by half a second on each side. Moving the zoom from 2–5
    // to 4–7 s has to carry it along by the same 2 s, to 3.5–7.5.
    z.envelopeStart = 1.5;
    z.envelopeEnd = 5.5;
    store({z});
    const double halfFrame = model.frameDuration() / 2;
    roundTrip(
        [&] {
            // The playhead is checked inside the command, because `expect` runs again after the
            // redo, which is not asked to place it. Half a frame before the end gives 7 − 1/60 ≈
            // 6.983 s, still inside the half-open range.
            zooms().setAutoZoomRange(z.id, 4, 7);
            // The last half frame of the moved zoom.
            EXPECT_NEAR(model.currentTime, 7 - halfFrame, 1e-6);
        },
        [&] {
            EXPECT_EQ(list()[0].start, 4);
            EXPECT_EQ(list()[0].end, 7);
            EXPECT_EQ(list()[0].envelopeStart, 3.5);
            EXPECT_EQ(list()[0].envelopeEnd, 7.5);
        });

    // Only the start changes here, so the playhead goes to the start. This is a resize and not a
    // move: the envelope start stays at 3.5.
    zooms().setAutoZoomRange(z.id, 3, 7);
    EXPECT_NEAR(model.currentTime, 3, 1e-6);
    EXPECT_EQ(list()[0].envelopeStart, 3.5);

    // Cut to the duration; an unchanged range leaves the playhead.
    zooms().setAutoZoomRange(z.id, 3, 30);
    EXPECT_NEAR(list()[0].end, model.duration(), 1e-9);
    playheadAt(1);
    // The request differs from the stored end, but after the cut to the duration it gives the same
    // range, so it counts as unchanged and the playhead stays at 1 s.
    zooms().setAutoZoomRange(z.id, 3, 30);
    EXPECT_NEAR(model.currentTime, 1, 1e-9);
}

TEST_F(AutoZoomEditing, SelectingBringsThePlayheadIntoTheZoomAndRemovalEndsPlacing) {
    const VideoAutoZoom shortZoom = zoom(10, 10.4);
    const VideoAutoZoom other = zoom(1, 2);
    store({shortZoom, other});
    playheadAt(0);
    zooms().selectAutoZoom(shortZoom.id);
    // The playhead comes from outside the zoom and lands in its middle: 10 + 0.4 / 2 = 10.2 s.
    EXPECT_NEAR(model.currentTime, 10.2, 1e-6);
    EXPECT_EQ(zooms().selectedAutoZoomID(), shortZoom.id);

    // Another zoom removed: selection and placing stay.
    zooms().setPlacingAutoZoom(true);
    zooms().removeAutoZoom(other.id);
    EXPECT_EQ(zooms().selectedAutoZoomID(), shortZoom.id);
    EXPECT_TRUE(zooms().isPlacingAutoZoom);

    roundTrip([&] { zooms().removeAutoZoom(shortZoom.id); }, [&] { EXPECT_TRUE(list().empty()); });
    EXPECT_FALSE(zooms().selectedAutoZoomID());
    EXPECT_FALSE(zooms().isPlacingAutoZoom);

    // The Delete key on the selected zoom ends its open gesture and removes it in one step.
    model.undo();
    zooms().selectAutoZoom(shortZoom.id);
    zooms().beginAutoZoomAdjustment();
    zooms().setAutoZoomScale(shortZoom.id, 3);
    // Read while the gesture is open and the scale already changed. Delete has to add exactly one
    // step to this count, although it both closes the gesture and removes the zoom.
    const std::size_t undo = model.undoCount();
    EXPECT_TRUE(model.baseTrack().removeSelectedTimelineItem());
    EXPECT_FALSE(zooms().isAdjustingAutoZoom);
    EXPECT_TRUE(list().empty());
    EXPECT_EQ(model.undoCount(), undo + 1);

    // Selecting another timeline kind ends placing; another section of the sidebar too.
    model.undo();
    zooms().selectAutoZoom(shortZoom.id);
    zooms().setPlacingAutoZoom(true, true);
    // A random ID is enough: the change of the selection to another kind is what ends placing,
    // with its pivot mode.
    model.setSelectedTimelineID(QUuid::createUuid(), TimelineSelection::Kind::blur);
    EXPECT_FALSE(zooms().isPlacingAutoZoom);
    EXPECT_FALSE(zooms().isPlacingAutoZoomPivot);
    // Switched on again so that the change of the section, and not the selection above, is what
    // ends it.
    zooms().setPlacingAutoZoom(true);
    model.showInspectorSection(InspectorSection::file);
    EXPECT_FALSE(zooms().isPlacingAutoZoom);
}

// Between begin and end the values are written but the fragment is not synced. Ending the gesture
// does that once and leaves one undo step, however many values came in between.
TEST_F(AutoZoomEditing, AScaleDragIsOneUndoStepAndOneFragmentSync) {
    const VideoAutoZoom z = zoom(1, 3);
    store({z});
    int syncs = 0;
    model.selectionSyncing.add([&] { ++syncs; });
    const std::size_t undo = model.undoCount();
    zooms().beginAutoZoomAdjustment();
    for (int step = 1; step <= 30; ++step)
        zooms().setAutoZoomScale(z.id, 1 + step * 0.1);
    EXPECT_EQ(syncs, 0);
    zooms().endAutoZoomAdjustment();
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(model.undoCount(), undo + 1);
    // The last step asks for 1 + 30 × 0.1 = 4, the top of the range. One undo then goes back to 2,
    // the scale before the drag, and not to the step before.
    EXPECT_EQ(list()[0].scale, 4);
    model.undo();
    EXPECT_EQ(list()[0].scale, 2);
}

// ---------------------------------------------------------------------------------------------
// Every write of the list

TEST_F(AutoZoomEditing, EveryWriteEmptiesTheCanvasMemoAndRefreshesTheTextContext) {
    // One zoom is tracked, so a filled memo holds exactly one entry. The commands change the plain
    // zoom, which shows that the memo is emptied even when the tracked zoom is not the one edited.
    store({trackedZoom(1, 3), zoom(5, 6)});
    const QUuid id = list()[1].id;
    int texts = 0;
    int reprojections = 0;
    model.refreshVideoTextTrackingContext.add([&] { ++texts; });
    // Re-projections for the zooms (the plan's own run with the blur regions), counted while
    // the list holds zooms: closing the document before a load empties it first.
    vertical().reprojectTrackingGeometry.add([&](const std::optional<VerticalReframe>&,
                                                 const CowVector<VideoAutoZoom>& previous,
                                                 const bool& includeBlur) {
        if (!includeBlur && !list().empty()) {
            ++reprojections;
            EXPECT_EQ(previous.size(), 2u);
        }
    });
    // Building the preview list is what fills the memo. Its size is asserted here so that a zero
    // later proves the write emptied it.
    const auto fillMemo = [&] {
        zooms().previewAutoZooms();
        ASSERT_EQ(zooms().trackedZoomCanvasCacheSize(), 1u);
    };

    fillMemo();
    zooms().setAutoZoomScale(id, 3);
    EXPECT_EQ(zooms().trackedZoomCanvasCacheSize(), 0u);
    EXPECT_EQ(texts, 1);
    EXPECT_EQ(reprojections, 1);

    fillMemo();
    texts = 0;
    model.undo();
    EXPECT_EQ(zooms().trackedZoomCanvasCacheSize(), 0u);
    EXPECT_GE(texts, 1);
    // The count is not reset before the undo, so 1 means that undo added none: it puts back a
    // stored list, which needs no new projection.
    EXPECT_EQ(reprojections, 1);

    // A fragment selected puts its zooms back without re-projecting them.
    model.addSegment();
    const QUuid fragment = model.segments.get()[0].id;
    // Moves IN away from the fragment's own range, so that selecting the fragment has something to
    // restore.
    model.updateIn(10, false);
    fillMemo();
    texts = 0;
    // Taken after the fragment was added and IN moved, so that only re-projections caused by the
    // selection or the load would show.
    const int before = reprojections;
    model.selectSegment(fragment);
    EXPECT_EQ(list().size(), 2u);
    EXPECT_EQ(zooms().trackedZoomCanvasCacheSize(), 0u);
    EXPECT_GE(texts, 1);
    EXPECT_EQ(reprojections, before);

    // Loading a project likewise.
    const QString project = folder.filePath(QStringLiteral("проект.morvane"));
    // Answers the save dialog with a fixed path, so the project can be saved without a window.
    model.dialogs.chooseSaveFile = [&](const QString&, const QString&) {
        return std::optional<QString>(project);
    };
    model.saveProject(true);
    fillMemo();
    texts = 0;
    test::waitForTask(model.loadProject(project, CancellationToken::create()));
    EXPECT_EQ(list().size(), 2u);
    EXPECT_EQ(zooms().trackedZoomCanvasCacheSize(), 0u);
    EXPECT_GE(texts, 1);
    EXPECT_EQ(reprojections, before);
}

// ---------------------------------------------------------------------------------------------
// What the preview draws

TEST_F(AutoZoomEditing, ATrackedZoomThatNoLongerFitsIsLeftOutOfThePreviewOnly) {
    const VideoAutoZoom plain = zoom(5, 6);
    store({plain});
    // Without a tracked zoom there is no canvas to compare: the preview list equals the selection
    // and the memo stays empty.
    EXPECT_EQ(zooms().previewAutoZooms(), zooms().selectionAutoZooms());
    EXPECT_EQ(zooms().trackedZoomCanvasCacheSize(), 0u);

    const VideoAutoZoom tracked = trackedZoom(1, 3);
    store({tracked, plain});
    EXPECT_EQ(zooms().previewAutoZooms().vector(), (std::vector<VideoAutoZoom>{tracked, plain}));
    // Asking again with nothing changed must not add a second entry.
    zooms().previewAutoZooms();
    EXPECT_EQ(zooms().trackedZoomCanvasCacheSize(), 1u);

    // Another inserted file than the one tracked.
    VideoAutoZoom otherFiles = tracked;
    // The tracking now claims an inserted file that the document does not have. The zoom no longer
    // fits and only the plain one is previewed.
    otherFiles.tracking->importedSourceIdentities[QStringLiteral("/видео/вставка.mp4")] =
        QString(64, QLatin1Char('a'));
    store({otherFiles, plain});
    EXPECT_EQ(zooms().previewAutoZooms().vector(), std::vector<VideoAutoZoom>{plain});

    // The source changed on disk: the canvas is another.
    store({tracked, plain});
    QFile file(source);
    // The file has to be open before its time can be set. Two minutes ahead is sure to differ from
    // the time of the copy made in `SetUp`, and the model takes notice once it is told to refresh
    // the source's identity.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(120),
                                 QFileDevice::FileModificationTime));
    file.close();
    model.refreshTrackingSourceIdentity();
    EXPECT_EQ(zooms().previewAutoZooms().vector(), std::vector<VideoAutoZoom>{plain});
    // Leaving a zoom out of the preview must not delete it: the selection and its segment keep
    // both zooms, in order.
    EXPECT_EQ(list(), (std::vector<VideoAutoZoom>{tracked, plain}));
    EXPECT_EQ(model.selectionSegment().autoZooms.vector(), list());

    // The preview's zoom stage draws that list: nothing for the stale zoom alone.
    const EffectRendererRegistry& renderers = model.playback().effectRenderers();
    store({tracked});
    // A stale zoom alone gives no layer at all, rather than a layer with nothing to draw.
    EXPECT_TRUE(renderers.layers(model).empty());
    store({tracked, plain});
    EXPECT_EQ(renderers.layers(model).size(), 1u);
}

} // namespace
} // namespace morvane
