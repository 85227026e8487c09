/*
 * Drives VideoDynamicEditing inside an editor model and checks what adding, selecting, changing
 * and removing overlays does to the model. The overlays exist twice, as a value of the selection
 * and as a copy in its fragment, and a sync carries the first into the second. A test therefore
 * arranges both, performs one action and compares lists, sync count, undo count, playhead and
 * inspector. Actions that cannot apply must leave everything as it was. The last test follows a
 * cut stopwatch through a main-track edit, undo, redo and a saved project.
 */
#include "dynamic/editing/VideoDynamicEditing.h"

#include "document/ClipSegment.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "editor/FragmentEditorTest.h"
#include "editor/SelectionRoundTrip.h"
#include "playback/editing/PlaybackEditing.h"
#include "speed/VideoSpeedClock.h"
#include "speed/VideoSpeedEffect.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "timeline/editing/BaseTrackEditing.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

namespace morvane {
namespace {

using Kind = TimelineSelection::Kind;
using Overlays = std::vector<VideoDynamicOverlay>;
using test::waitUntil;

// Expected times assume 30 frames per second. Half a frame, 1/60 s, is how far before an end the
// playhead is put so that the last picture is still showing.
constexpr double frame = 1.0 / 30;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The kind stays at its default, the stopwatch. Each call has to yield a new id, because the tests
// tell overlays apart by id and a list with repeated ids is invalid.
VideoDynamicOverlay overlayOf(double start, double end) {
    VideoDynamicOverlay overlay;
    overlay.start = start;
    overlay.end = end;
    return overlay;
}

// Offers both copies of the overlays to the tests: overlays() reads the selection, which changes
// at once, and fragmentOverlays() reads the first fragment, which follows only with a sync.
// Comparing the two shows whether an edit has reached the fragment.
class VideoDynamicEditingTest : public test::FragmentEditorTest {
protected:
    VideoDynamicEditing& dynamics() { return model.componentRegistry().get<VideoDynamicEditing>(); }
    Overlays overlays() const {
        return model.selectionValue(FeatureTable::entry<VideoDynamicOverlay>()).vector();
    }
    Overlays fragmentOverlays() const { return model.segments.get()[0].videoDynamics.vector(); }

    // Puts overlays into the selection and its fragment as the state a test starts from.
    void arrange(Overlays list) {
        model.storeSelectionValue(FeatureTable::entry<VideoDynamicOverlay>(),
                                  CowVector<VideoDynamicOverlay>(std::move(list)));
        model.syncSelectedSegment();
        // The sync above belongs to the arrangement, so the count starts again at zero for the
        // action under test.
        syncs = 0;
    }

    void setRange(double in, double out) {
        model.storeInPoint(in);
        model.storeOutPoint(out);
    }

    // The readers are lambdas and not stored lists, so each check sees the state at the moment it
    // runs. They capture this, which ties the helper to this fixture's own model; another model
    // has to be checked by hand.
    const test::SelectionRoundTrip<VideoDynamicOverlay> check{
        model, syncs, [this] { return overlays(); }, [this] { return fragmentOverlays(); },
        [this] { settle(); }};
};

// ---------------------------------------------------------------------------------------------
// Adding

TEST_F(VideoDynamicEditingTest, AnAddedOverlayLiesFiveSecondsInsideTheRangeAndIsOpened) {
    struct Case {
        double in, out, playhead;
        double start, end;
    };
    // The start is the playhead held between IN and one frame before OUT, and the end is five
    // seconds later or OUT, whichever comes first. At 59.99 the limit is 60 − 1/30 ≈ 59.967, which
    // leaves an overlay one frame long. A range under five seconds is filled from IN to OUT.
    const Case cases[] = {
        {10, 13, 12, 10, 13},           // a short range takes it at IN wherever the playhead is
        {10, 13, 40, 10, 13},           //
        {0, 60, 59.99, 60 - frame, 60}, // the playhead kept a frame before OUT
        {0, 60, 20, 20, 25},            //
        {30, 60, 2, 30, 35},            // and not before IN
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "IN " << c.in << " OUT " << c.out << " at " << c.playhead);
        arrange({});
        setRange(c.in, c.out);
        model.playback().scrub(c.playhead);
        // Opens another section first, so that the switch to the dynamic section is visible
        // afterwards.
        model.showInspectorSection(InspectorSection::range);
        check.roundTrip([&] { dynamics().addVideoDynamic(VideoDynamicKind::countdown); },
                        [&](const Overlays& after) {
                            ASSERT_EQ(after.size(), 1u);
                            EXPECT_NEAR(after[0].start, c.start, 1e-9);
                            EXPECT_NEAR(after[0].end, c.end, 1e-9);
                            EXPECT_EQ(after[0].kind, VideoDynamicKind::countdown);
                            // Only the range, id and kind are taken over; comparing with the
                            // defaults proves that an add sets no other field.
                            VideoDynamicOverlay defaults = overlayOf(after[0].start, after[0].end);
                            defaults.id = after[0].id;
                            defaults.kind = VideoDynamicKind::countdown;
                            EXPECT_EQ(after[0], defaults);
                            EXPECT_EQ(dynamics().selectedVideoDynamicID(), after[0].id);
                            EXPECT_TRUE(dynamics().isEditingVideoDynamic);
                            EXPECT_EQ(model.activeInspectorKey.get(), InspectorSection::dynamic);
                            EXPECT_NEAR(model.currentTime, c.start, 1e-9);
                        });
        settle();
    }
}

TEST_F(VideoDynamicEditingTest, AnAddThatCannotApplyChangesNothing) {
    // Fills the list to its limit with valid overlays, so the count is the only reason left to
    // refuse one more.
    Overlays full;
    for (std::size_t n = 0; n < VideoDynamicOverlay::maximumListCount; ++n)
        full.push_back(overlayOf(1, 2));
    arrange(full);
    check.expectRefused([&] { dynamics().addVideoDynamic(VideoDynamicKind::stopwatch); }, "129th");
    arrange({});

    // IN equal to OUT leaves no room for an overlay. Each obstacle is taken away again before the
    // next one is set up, so that every refusal has a single cause.
    setRange(20, 20);
    check.expectRefused([&] { dynamics().addVideoDynamic(VideoDynamicKind::stopwatch); }, "empty");
    setRange(0, 60);

    model.setSelectionAudioOnly(true);
    settle();
    check.expectRefused([&] { dynamics().addVideoDynamic(VideoDynamicKind::stopwatch); }, "audio");
    model.setSelectionAudioOnly(false);
    settle();

    bool busy = true;
    // The callback reads the local flag, so clearing busy ends the activity without unregistering
    // it.
    model.activity().add(EditorActivity::Kind::modal, QStringLiteral("testModal"),
                         [&] { return busy; });
    check.expectRefused([&] { dynamics().addVideoDynamic(VideoDynamicKind::stopwatch); }, "busy");
    busy = false;
    EXPECT_FALSE(dynamics().isEditingVideoDynamic);

    // A model without a source has no selection to take an overlay. The helper is bound to the
    // fixture's model, so the list and the undo count are checked directly here.
    EditorViewModel empty{test::editorOptions()};
    VideoDynamicEditing& alone = empty.componentRegistry().get<VideoDynamicEditing>();
    alone.addVideoDynamic(VideoDynamicKind::counter);
    EXPECT_TRUE(alone.selectionVideoDynamics().empty()) << "no source";
    EXPECT_EQ(empty.undoCount(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Selecting

TEST_F(VideoDynamicEditingTest, SelectingShowsTheOverlayAndMovesThePlayheadOnlyWhenItIsHidden) {
    const VideoDynamicOverlay early = overlayOf(10, 20);
    const VideoDynamicOverlay late = overlayOf(40, 45);
    arrange({early, late});
    const std::size_t undos = model.undoCount();
    // 15 lies inside the first overlay and outside the second, which gives one selection that
    // keeps the playhead and one that moves it.
    model.playback().scrub(15);
    dynamics().selectVideoDynamic(early.id);
    EXPECT_EQ(model.currentTime.get(), 15) << "visible: the playhead stays";
    EXPECT_EQ(dynamics().selectedVideoDynamic(), early);
    EXPECT_TRUE(dynamics().isEditingVideoDynamic);
    EXPECT_EQ(model.activeInspectorKey.get(), InspectorSection::dynamic);

    dynamics().selectVideoDynamic(late.id);
    EXPECT_EQ(model.currentTime.get(), 40) << "hidden: the playhead goes to its start";
    EXPECT_TRUE(dynamics().isEditingVideoDynamic) << "one overlay to another keeps editing";
    EXPECT_EQ(model.undoCount(), undos) << "selecting is no edit";

    // An overlay at the very end shows at the last frame inside OUT.
    const VideoDynamicOverlay last = overlayOf(59.99, 60);
    arrange({early, late, last});
    dynamics().selectVideoDynamic(last.id);
    // The start, 59.99, lies behind the last position allowed, 60 − 1/60 ≈ 59.983, so the playhead
    // stops there and not at the start.
    EXPECT_NEAR(model.currentTime, 60 - frame / 2, 1e-9);

    dynamics().selectVideoDynamic(QUuid::createUuid());
    EXPECT_EQ(dynamics().selectedVideoDynamicID(), last.id) << "an unknown id selects nothing";
    expectSound();
}

TEST_F(VideoDynamicEditingTest, TheSelectedIdIsTheTimelineSelectionOfKindDynamic) {
    const VideoDynamicOverlay first = overlayOf(10, 20);
    const VideoDynamicOverlay second = overlayOf(30, 35);
    arrange({first, second});

    // The timeline has one selection for all kinds of items. With a blur selected, no overlay
    // counts as selected, whatever the id.
    model.setSelectedTimelineID(QUuid::createUuid(), Kind::blur);
    EXPECT_EQ(dynamics().selectedVideoDynamicID(), std::nullopt);
    EXPECT_EQ(dynamics().selectedVideoDynamic(), std::nullopt);

    const QUuid unknown = QUuid::createUuid();
    // This setter stores the id without looking it up, unlike selectVideoDynamic, which ignores an
    // unknown one. The lookup of the overlay then finds nothing.
    dynamics().setSelectedVideoDynamicID(unknown);
    EXPECT_EQ(model.timelineSelection.get(), (TimelineSelection{Kind::dynamic, unknown}));
    EXPECT_EQ(dynamics().selectedVideoDynamic(), std::nullopt);

    // Another kind of item ends the editing and the gesture of a selected overlay (the gesture
    // is synced once); another overlay does not.
    dynamics().selectVideoDynamic(first.id);
    dynamics().setSelectedVideoDynamicID(second.id);
    EXPECT_TRUE(dynamics().isEditingVideoDynamic);
    // Leaves a gesture open with a change that is published but not yet synced, so the next
    // selection has something to finish.
    dynamics().beginVideoDynamicAdjustment();
    VideoDynamicOverlay moved = second;
    moved.centerX = 0.25;
    dynamics().updateVideoDynamic(moved);
    EXPECT_EQ(syncs, 0);
    model.setSelectedTimelineID(model.baseTimeline.get()->spans[0].id, Kind::base);
    EXPECT_FALSE(dynamics().isEditingVideoDynamic);
    EXPECT_FALSE(dynamics().isAdjustingVideoDynamic);
    EXPECT_EQ(syncs, 1);
    // The sync that closed the gesture carried the moved overlay into the fragment; without it the
    // change would exist in the selection only.
    EXPECT_EQ(fragmentOverlays(), overlays());

    // So does clearing the selection.
    dynamics().selectVideoDynamic(first.id);
    model.clearTimelineSelection();
    EXPECT_FALSE(dynamics().isEditingVideoDynamic);
    expectSound();
}

// With the retimed preview playing, an overlay that a speed effect keeps at normal speed is
// visible by its own clock: at source 14 it has run 2 + 2 s from its start at 8.
TEST_F(VideoDynamicEditingTest, VisibilityAtThePlayheadIsMeasuredOnTheOverlaysOwnClock) {
    const VideoDynamicOverlay excluded = overlayOf(8, 13);
    arrange({excluded});
    VideoSpeedEffect effect;
    effect.start = 10;
    effect.end = 14;
    // Equal entry, middle and exit rates make the speed constant, so the four source seconds 10–14
    // play in two. At source 17 the excluded overlay has thus run 2 + 2 + 3 = 7 s from its start
    // at 8, which gives 15, past its end at 13.
    effect.rate = effect.entryRate = effect.exitRate = 2;
    effect.excludedObjectIDs = {excluded.id};
    const VideoSpeedClock clock(30, {effect});
    // The lambda holds its own copy of the clock, so the model does not depend on the local
    // variable.
    model.playback().setSpeedClockSource([clock] { return clock; });

    struct Case {
        double playhead, landing;
    };
    const Case cases[] = {
        {14, 14}, // 12 on its clock: shown, though past its end on the timeline
        {17, 8},  // 15 on its clock: hidden, the playhead goes to where its clock starts
        {0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.playhead);
        model.storeCurrentTime(c.playhead);
        dynamics().selectVideoDynamic(excluded.id);
        EXPECT_NEAR(model.currentTime, c.landing, 1e-9);
    }
}

// ---------------------------------------------------------------------------------------------
// Changing

TEST_F(VideoDynamicEditingTest, ARangeRequestMovesWithTheClockOrTrimsWithoutIt) {
    // The clock reaches beyond the overlay on both sides, as it does for a piece of a cut
    // stopwatch, so a clock wrongly reset to the overlay's own bounds would show.
    VideoDynamicOverlay clocked = overlayOf(10, 20);
    clocked.clockStart = 7;
    clocked.clockEnd = 27;
    struct Case {
        const char* what;
        double start, end;
        // The overlay after it: start, end, clock start and end.
        double newStart, newEnd, clockStart, clockEnd;
        // Where the playhead shows the edited boundary.
        double playhead;
    };
    const double halfFrame = frame / 2;
    const double length = model.duration();
    // A request that keeps the length of 10 s is a move and shifts the clock too: 10 to 15 turns
    // 7–27 into 12–32. Any other request is a trim, cut to the timeline, and leaves the clock
    // alone. The playhead shows the start if only that moved, otherwise half a frame before the
    // end. For 30–30.01 that would be 29.993, before the overlay, so the middle is taken.
    const Case cases[] = {
        {"move", 15, 25, 15, 25, 12, 32, 25 - halfFrame},
        {"move back", 2, 12, 2, 12, -1, 19, 12 - halfFrame},
        {"left edge", 12, 20, 12, 20, 7, 27, 12},
        {"right edge", 10, 18, 10, 18, 7, 27, 18 - halfFrame},
        {"start before 0", -2, 20, 0, 20, 7, 27, 0},
        {"end past the timeline", 50, 70, 50, length, 7, 27, length - halfFrame},
        {"short: never before the middle", 30, 30.01, 30, 30.01, 7, 27, 30.005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        arrange({clocked});
        model.storeCurrentTime(0);
        check.roundTrip([&] { dynamics().setVideoDynamicRange(clocked.id, c.start, c.end); },
                        [&](const Overlays& after) {
                            ASSERT_EQ(after.size(), 1u);
                            EXPECT_NEAR(after[0].start, c.newStart, 1e-9);
                            EXPECT_NEAR(after[0].end, c.newEnd, 1e-9);
                            // A missing bound becomes NaN, which fails the comparison, so a lost
                            // clock is reported as a failed check and not as an exception.
                            EXPECT_NEAR(after[0].clockStart.value_or(nan), c.clockStart, 1e-9);
                            EXPECT_NEAR(after[0].clockEnd.value_or(nan), c.clockEnd, 1e-9);
                            EXPECT_NEAR(model.currentTime, c.playhead, 1e-9);
                        });
        settle();
    }

    // Without clock fields a move adds none.
    const VideoDynamicOverlay plain = overlayOf(10, 20);
    arrange({plain});
    dynamics().setVideoDynamicRange(plain.id, 30, 40);
    EXPECT_EQ(overlays()[0].clockStart, std::nullopt);
    EXPECT_EQ(overlays()[0].clockEnd, std::nullopt);

    arrange({clocked});
    model.storeCurrentTime(3);
    // In turn: a start that is no number, an infinite end, an empty range, and the range the
    // overlay already has, which must not cost an undo step.
    for (const auto& [start, end] : {std::pair{nan, 12.0}, {10.0, inf}, {12.0, 12.0}, {10.0, 20.0}})
        check.expectRefused([&] { dynamics().setVideoDynamicRange(clocked.id, start, end); },
                            "range");
    check.expectRefused([&] { dynamics().setVideoDynamicRange(QUuid::createUuid(), 1, 2); }, "id");
    EXPECT_EQ(model.currentTime.get(), 3) << "a refused range shows no boundary";
}

TEST_F(VideoDynamicEditingTest, AnUpdateThatChangesNothingOrBreaksTheListIsDropped) {
    const VideoDynamicOverlay overlay = overlayOf(10, 20);
    const VideoDynamicOverlay other = overlayOf(30, 40);
    arrange({overlay, other});
    // An update is taken whole or not at all. One and a half frames past the timeline is more than
    // the tolerance of one frame, and the unchanged copy is dropped so that it leaves no undo
    // step.
    const std::vector<std::pair<const char*, std::function<void(VideoDynamicOverlay&)>>> edits = {
        {"decimals 3", [](VideoDynamicOverlay& o) { o.decimals = 3; }},
        {"width 0", [](VideoDynamicOverlay& o) { o.width = 0; }},
        {"the same values", [](VideoDynamicOverlay&) {}},
        {"an end past the timeline",
         [&](VideoDynamicOverlay& o) { o.end = model.duration() + 1.5 * frame; }},
        {"an unknown id", [](VideoDynamicOverlay& o) { o.id = QUuid::createUuid(); }},
        {"an end at the start", [](VideoDynamicOverlay& o) { o.end = o.start; }},
    };
    for (const auto& [what, edit] : edits) {
        // Each edit starts from the arranged overlay, so the faults do not add up.
        VideoDynamicOverlay changed = overlay;
        edit(changed);
        check.expectRefused([&] { dynamics().updateVideoDynamic(changed); }, what);
    }

    // A change within a frame past the timeline is taken (an end past it is cut by the range).
    VideoDynamicOverlay tail = overlay;
    // Half a frame is within the tolerance, and the end is stored exactly as given, not cut to the
    // timeline.
    tail.end = model.duration() + 0.5 * frame;
    check.roundTrip([&] { dynamics().updateVideoDynamic(tail); },
                    [&](const Overlays& after) { EXPECT_EQ(after[0], tail); });

    // A coordinate outside the frame is moved to its edge, here −0.5 to 0, while NaN has no
    // nearest edge and is refused.
    check.roundTrip([&] { dynamics().setVideoDynamicPosition(overlay.id, -0.5, 0.25); },
                    [&](const Overlays& after) {
                        EXPECT_EQ(after[0].centerX, 0);
                        EXPECT_EQ(after[0].centerY, 0.25);
                    });
    check.expectRefused([&] { dynamics().setVideoDynamicPosition(overlay.id, nan, 0.5); }, "nan");
}

TEST_F(VideoDynamicEditingTest, AGestureIsOneUndoStepAndOneSync) {
    const VideoDynamicOverlay overlay = overlayOf(10, 20);
    arrange({overlay});
    const double size = overlay.style.fontSize;
    const std::size_t undos = model.undoCount();
    dynamics().beginVideoDynamicAdjustment();
    EXPECT_EQ(model.activeInspectorKey.get(), InspectorSection::dynamic);
    for (int step = 1; step <= 30; ++step) {
        // Reads the published list back, so each step builds on the one before and would fail if
        // updates were held back until the end.
        VideoDynamicOverlay bigger = dynamics().selectionVideoDynamics().vector()[0];
        bigger.style.fontSize = size + step;
        dynamics().updateVideoDynamic(bigger);
    }
    EXPECT_EQ(overlays()[0].style.fontSize, size + 30) << "published during the gesture";
    EXPECT_EQ(fragmentOverlays()[0].style.fontSize, size) << "not synced during the gesture";
    dynamics().endVideoDynamicAdjustment();
    EXPECT_EQ(syncs, 1);
    // Thirty updates make one undo step, so the single undo below returns to the size before the
    // gesture and not to the step before the last.
    EXPECT_EQ(model.undoCount(), undos + 1);
    EXPECT_EQ(fragmentOverlays(), overlays());
    expectSound();
    model.undo();
    EXPECT_EQ(overlays()[0].style.fontSize, size);
    dynamics().endVideoDynamicAdjustment();
    EXPECT_EQ(syncs, 1) << "no gesture, no sync";
}

// ---------------------------------------------------------------------------------------------
// Removing

TEST_F(VideoDynamicEditingTest, RemovingHandsTheSelectionToTheFirstOverlayLeft) {
    const VideoDynamicOverlay a = overlayOf(1, 2);
    const VideoDynamicOverlay b = overlayOf(3, 4);
    const VideoDynamicOverlay c = overlayOf(5, 6);
    arrange({a, b, c});
    // The middle overlay is selected because its removal tells the first one left, a, from the
    // next neighbour, c.
    dynamics().selectVideoDynamic(b.id);
    check.roundTrip([&] { dynamics().removeVideoDynamic(b.id); },
                    [&](const Overlays& after) {
                        EXPECT_EQ(after, (Overlays{a, c}));
                        EXPECT_EQ(dynamics().selectedVideoDynamicID(), a.id);
                        EXPECT_TRUE(dynamics().isEditingVideoDynamic);
                    });
    // Delete on the timeline removes the selected overlay.
    ASSERT_EQ(dynamics().selectedVideoDynamicID(), a.id);
    // The general timeline command has to find the overlay through the selection and report that
    // it removed something.
    check.roundTrip([&] { EXPECT_TRUE(model.baseTrack().removeSelectedTimelineItem()); },
                    [&](const Overlays& after) { EXPECT_EQ(after, (Overlays{c})); });
    settle();
    dynamics().selectVideoDynamic(c.id);
    check.roundTrip([&] { dynamics().removeVideoDynamic(c.id); },
                    [&](const Overlays& after) {
                        EXPECT_TRUE(after.empty());
                        // With no overlay left to take over, the selection is cleared and not left
                        // pointing at the removed id.
                        EXPECT_EQ(model.timelineSelection.get(), std::nullopt);
                        EXPECT_FALSE(dynamics().isEditingVideoDynamic);
                    });
    check.expectRefused([&] { dynamics().removeVideoDynamic(a.id); }, "gone");
}

// ---------------------------------------------------------------------------------------------
// Derived state

TEST_F(VideoDynamicEditingTest, AnOverlayCountsWhenItOverlapsTheOpenRange) {
    setRange(10, 20);
    VideoDynamicOverlay disabled = overlayOf(12, 15);
    disabled.enabled = false;
    struct Case {
        const char* what;
        Overlays list;
        bool audioOnly;
        bool has;
    };
    // An overlay counts if it is enabled and shares more than a boundary point with 10–20: one
    // ending at 10 does not count, one from 9.999 to 12 does. In the last row a disabled overlay
    // must not hide the enabled one beside it.
    const Case cases[] = {
        {"none", {}, false, false},
        {"audio only", {overlayOf(12, 15)}, true, false},
        {"disabled", {disabled}, false, false},
        {"touching IN", {overlayOf(5, 10)}, false, false},
        {"touching OUT", {overlayOf(20, 25)}, false, false},
        {"overlapping", {overlayOf(9.999, 12)}, false, true},
        {"around", {overlayOf(5, 25), disabled}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        arrange(c.list);
        // Set for every row, so the audio-only state of one case does not carry over into the
        // next.
        model.storeSelectionAudioOnly(c.audioOnly);
        EXPECT_EQ(dynamics().hasVideoDynamic(), c.has);
    }
}

// ---------------------------------------------------------------------------------------------
// The project

// A stopwatch over 10–30 s cut by a main-track edit goes on showing the uncut values, also after
// saving and opening the project again; undo brings the uncut overlay back.
TEST_F(VideoDynamicEditingTest, ACutStopwatchKeepsItsValuesThroughTheEditAndTheProjectFile) {
    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/dynamic-editing-XXXXXX")};
    ASSERT_TRUE(folder.isValid());
    // The Cyrillic name takes a non-ASCII path through saving and opening.
    const QString project = folder.filePath(QStringLiteral("Секундомер.morvane"));
    // Lies behind the part removed later, so it stays in one piece and only the stopwatch is
    // divided.
    VideoDynamicOverlay counter = overlayOf(40, 44);
    counter.kind = VideoDynamicKind::counter;
    counter.fromValue = -5;
    counter.toValue = 5;
    counter.decimals = 1;
    arrange({overlayOf(10, 30), counter});
    const QUuid stopwatch = overlays()[0].id;
    // What the overlay shown at `time` shows.
    const auto shownAt = [&](double time) {
        for (const VideoDynamicOverlay& overlay : overlays())
            if (overlay.isActive(time))
                return overlay.displayText(time);
        return QString();
    };
    EXPECT_EQ(shownAt(15), QStringLiteral("00:00:05"));

    // Splitting at 15 and 18 leaves a middle span of three seconds, which is then removed to cut
    // the stopwatch.
    for (const double cut : {15.0, 18.0}) {
        model.storeCurrentTime(cut);
        model.baseTrack().splitBaseVideoAtPlayhead();
        settle();
    }
    const auto spans = model.baseTimeline.get()->spans;
    ASSERT_EQ(spans.size(), 3u);
    model.setSelectedTimelineID(spans[1].id, Kind::base);
    ASSERT_TRUE(model.baseTrack().removeSelectedTimelineItem());
    settle();
    ASSERT_EQ(overlays().size(), 3u) << "the stopwatch in two pieces";
    // New 15 s is old 18 s, where the uncut stopwatch showed 18 − 10 = 8. Just before the cut
    // nothing has moved: 14.9 − 10 = 4.9, shown as 4. A piece that began its own clock would show
    // 0 at 15.
    EXPECT_EQ(shownAt(15), QStringLiteral("00:00:08"));
    EXPECT_EQ(shownAt(14.9), QStringLiteral("00:00:04"));
    model.undo();
    settle();
    EXPECT_EQ(shownAt(15), QStringLiteral("00:00:05")) << "the part is back";
    model.redo();
    settle();
    EXPECT_EQ(shownAt(15), QStringLiteral("00:00:08"));

    // A third overlay and a trim of the second piece: the piece keeps its clock.
    dynamics().addVideoDynamic(VideoDynamicKind::countdown);
    settle();
    // A copy, so the iterator found in it stays valid while the range change below alters the
    // model's list.
    const Overlays now = overlays();
    const auto piece = std::find_if(now.begin(), now.end(), [&](const VideoDynamicOverlay& o) {
        // The second piece starts at the cut and has an id of its own; the id test keeps the uncut
        // stopwatch's id from matching.
        return o.start == 15 && o.id != stopwatch;
    });
    ASSERT_NE(piece, now.end());
    dynamics().setVideoDynamicRange(piece->id, piece->start + 2, piece->end);
    settle();
    // The piece's clock starts at 10 − 3 = 7, and trimming its left edge from 15 to 17 leaves that
    // alone, so 17 shows 17 − 7 = 10. Had the trim moved the clock along, it would still show 8.
    EXPECT_EQ(shownAt(17), QStringLiteral("00:00:10"));

    // Answers the file dialog with the test's path, so saving runs without a user.
    model.dialogs.chooseSaveFile = [&](const QString&, const QString&) { return project; };
    model.saveProject(true);
    ASSERT_FALSE(model.isProjectDirty);
    // A second model knows nothing but the file, so whatever matches below was really stored.
    EditorViewModel reopened{test::editorOptions()};
    ASSERT_TRUE(test::openAndLoad(reopened, project));
    // Loading goes on after the project is opened, so the comparison waits until the model is
    // idle.
    ASSERT_TRUE(waitUntil([&] { return !reopened.isBusy(); }));
    EXPECT_EQ(reopened.selectionValue(FeatureTable::entry<VideoDynamicOverlay>()).vector(),
              overlays());
    EXPECT_EQ(reopened.segments.get()[0].videoDynamics.vector(), fragmentOverlays());
    EXPECT_EQ(reopened.baseTimeline.get(), model.baseTimeline.get());
    // Opening a project is no edit and must leave nothing to undo.
    EXPECT_EQ(reopened.undoCount(), 0u);
    EXPECT_EQ(reopened.checkInvariants(), QStringList());
    expectSound();
}

} // namespace
} // namespace morvane
