/*
 * Checks the widgets of a tracked zoom in three groups: the strip that marks where the object was
 * lost, the sheet where a box is drawn on a still, and the block of controls that opens the sheet
 * and runs the analysis. The strip and the sheet are tested without an editor, largely through
 * static geometry functions. The controls sit in a real inspector over a real video, with a
 * scripted tracker whose `hold` flag keeps a run going while the test looks at it. Tests run the
 * event loop after storing a zoom and before reading the controls.
 */
#include "app/SelectionInspectorView.h"
#include "controls/LatticeProgressPanel.h"
#include "controls/PairedIconValueControl.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "support/MediaFixtures.h"
#include "tracking/TrackingProjection.h"
#include "zoom/editing/ScriptedObjectTracker.h"
#include "zoom/editing/TrackedZoomEditor.h"
#include "zoom/editing/VideoAutoZoomEditing.h"
#include "zoom/views/TrackedZoomControls.h"
#include "zoom/views/TrackedZoomReviewLane.h"
#include "zoom/views/TrackedZoomSetupView.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

namespace morvane {
namespace {

using test::waitUntil;

// Puts the samples into a region from `start` to `end`. The projection is left at its default, so
// a test that needs a path tied to the open source sets it afterwards, as `pathFor` does.
VideoAutoZoomTracking pathWithSamples(std::vector<ReframeSample> samples, double start,
                                      double end) {
    VideoAutoZoomTracking tracking;
    tracking.region.start = start;
    tracking.region.end = end;
    tracking.region.box = {0.4, 0.4, 0.2, 0.2};
    tracking.region.samples = CowVector<ReframeSample>(std::move(samples));
    return tracking;
}

// Places the object at the middle of the picture at time `t`; `confident` set to false means it
// was lost there.
ReframeSample sample(double t, bool confident) {
    return {t, 0.5, 0.5, confident, std::nullopt};
}

// ---------------------------------------------------------------------------------------------
// Review lane

TEST(TrackedZoomReviewLane, LostSamplesBecomeClippedJoinedSpans) {
    using Span = TrackedZoomReviewLane::Span;
    // The cases share a region of 0…8 s and vary the samples and the lane. A span runs from a lost
    // sample to the next confident one: with 2 and 3 lost and 4 found, the two lost stretches
    // touch and become {2, 4}.
    const struct {
        const char* name;
        std::vector<ReframeSample> samples;
        double laneStart, laneEnd;
        std::vector<Span> expected;
    } cases[] = {
        {"none lost", {sample(0, true), sample(1, true)}, 0, 10, {}},
        {"neighbours form one span",
         {sample(0, true), sample(2, false), sample(3, false), sample(4, true)},
         0,
         10,
         {{2, 4}}},
        {"the last runs to the region's end", {sample(0, true), sample(6, false)}, 0, 10, {{6, 8}}},
        {"clipped to the lane", {sample(1, false), sample(5, true)}, 2, 10, {{2, 5}}},
        {"outside the lane dropped", {sample(0, true), sample(9, false)}, 0, 4, {}},
        {"two separate spans",
         {sample(1, false), sample(2, true), sample(3, false), sample(4, true)},
         0,
         10,
         {{1, 2}, {3, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TrackedZoomReviewLane::lostSpans(pathWithSamples(c.samples, 0, 8), c.laneStart,
                                                   c.laneEnd),
                  c.expected);
    }
    // A default path gives no spans, rather than one lost span over the whole lane.
    EXPECT_TRUE(TrackedZoomReviewLane::lostSpans(VideoAutoZoomTracking{}, 0, 10).empty());
}

TEST(TrackedZoomReviewLane, BarsAreAtLeastTwoPointsAndAtMostAThousand) {
    using Span = TrackedZoomReviewLane::Span;
    // With 200 points for 10 s, a second is 20 points: {2, 4} starts at 40 and is 40 wide. The
    // span of 0.001 s would be 0.02 points wide, so it is widened to 2 and still starts at 100.
    const std::vector<QRectF> bars = TrackedZoomReviewLane::bars({{2, 4}, {5, 5.001}}, 10, 200);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0], QRectF(40, 0, 40, 4));
    EXPECT_EQ(bars[1], QRectF(100, 0, 2, 4));
    // A lane of no duration counts as 0.001 s.
    const std::vector<QRectF> zero = TrackedZoomReviewLane::bars({{0.0005, 0.001}}, 0, 100);
    ASSERT_EQ(zero.size(), 1u);
    // 0.0005 s is half of the 0.001 s that the lane counts as, so the bar starts at half of the
    // 100 points and fills the other half.
    EXPECT_DOUBLE_EQ(zero[0].x(), 50);
    EXPECT_DOUBLE_EQ(zero[0].width(), 50);

    std::vector<ReframeSample> samples;
    // Lost and confident samples alternate every 0.005 s, so no two losses touch and each makes
    // its own span. The last starts at 10 s, inside the region of 11 s. `lostSpans` returns all
    // 1001 of them; the limit of 1000 belongs to `bars`.
    for (int i = 0; i < 1001; ++i) {
        samples.push_back(sample(i * 0.01, false));
        samples.push_back(sample(i * 0.01 + 0.005, true));
    }
    const std::vector<Span> spans =
        TrackedZoomReviewLane::lostSpans(pathWithSamples(samples, 0, 11), 0, 11);
    EXPECT_EQ(spans.size(), 1001u);
    EXPECT_EQ(TrackedZoomReviewLane::bars(spans, 11, 500).size(), 1000u);
}

TEST(TrackedZoomReviewLane, TheStripPaintsOrangeWhereTheObjectWasLost) {
    TrackedZoomReviewLane lane;
    lane.resize(100, TrackedZoomReviewLane::height);
    // Lost from 5 to 7.5 s of 10 s, which on a strip 100 points wide is 50 to 75. The pixel at 60
    // lies inside that stretch and the one at 20 outside it.
    lane.setTracking(pathWithSamples({sample(0, true), sample(5, false), sample(7.5, true)}, 0, 10),
                     10, 0, 10);
    const QImage image = lane.grab().toImage();
    EXPECT_EQ(image.pixelColor(60, 2), QColor(255, 159, 10));
    EXPECT_NE(image.pixelColor(20, 2), QColor(255, 159, 10));
    // Mouse events have to reach the widget under the strip, so the strip must not take them.
    EXPECT_TRUE(lane.testAttribute(Qt::WA_TransparentForMouseEvents));
}

// ---------------------------------------------------------------------------------------------
// Set-up sheet

class TrackedZoomSetupViewTest : public ::testing::Test {
protected:
    // Opens the sheet on a plain grey still with no editor behind it; the two callbacks only
    // record the applied boxes and count the cancels.
    void SetUp() override {
        setup.image = QImage(320, 240, QImage::Format_RGB32);
        setup.image.fill(Qt::gray);
        setup.start = 2;
        setup.zoom.start = 2;
        setup.zoom.end = 8.5;
        setup.initialBox = {0.35, 0.25, 0.3, 0.5};
        sheet = std::make_unique<TrackedZoomSetupView>(
            setup, [this](SubjectBox box) { applied.push_back(box); }, [this] { ++cancels; });
        sheet->show();
        QCoreApplication::processEvents();
    }
    // The part of the canvas that the still covers. At 4:3 and a height of 390 it is 520 points
    // wide, with empty bands to its left and right.
    QRectF picture() {
        return TrackedZoomSetupView::fittedRect(QSizeF(sheet->canvas().size()),
                                                QSizeF(setup.image.size()));
    }
    // Turns fractions of the picture into whole canvas points. Rounding moves a point by up to
    // half a point, about 0.001 of 520, well inside the tolerance of 0.01 used below.
    QPoint at(double fx, double fy) {
        const QRectF r = picture();
        return QPointF(r.left() + fx * r.width(), r.top() + fy * r.height()).toPoint();
    }
    void drag(QPoint from, QPoint to) {
        QTest::mousePress(&sheet->canvas(), Qt::LeftButton, {}, from);
        // The move names the left button among the held buttons, so the canvas can tell a drag
        // from a hover. `sendEvent` delivers it before returning, so it is handled between the
        // press and the release.
        QMouseEvent move(QEvent::MouseMove, QPointF(to), sheet->canvas().mapToGlobal(QPointF(to)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&sheet->canvas(), &move);
        QTest::mouseRelease(&sheet->canvas(), Qt::LeftButton, {}, to);
    }

    TrackedZoomSetup setup;
    std::unique_ptr<TrackedZoomSetupView> sheet;
    std::vector<SubjectBox> applied;
    int cancels = 0;
};

TEST(TrackedZoomSetupViewRules, TheStillIsFittedAndCentred) {
    // The height is the limit here: at 390 high a 16:9 picture is about 693.3 wide, which leaves
    // about 53.3 points on each side of the 800.
    EXPECT_EQ(TrackedZoomSetupView::fittedRect({800, 390}, {1920, 1080}),
              QRectF(0.5 * (800 - 390 * 16.0 / 9), 0, 390 * 16.0 / 9, 390));
    EXPECT_EQ(TrackedZoomSetupView::fittedRect({692, 390}, {1080, 1920}),
              QRectF(0.5 * (692 - 390 * 9.0 / 16), 0, 390 * 9.0 / 16, 390));
    // A 4:1 picture is limited by the width instead: 692 / 4 = 173 high, with 108.5 points above
    // it.
    const QRectF wide = TrackedZoomSetupView::fittedRect({692, 390}, {4000, 1000});
    EXPECT_DOUBLE_EQ(wide.width(), 692);
    EXPECT_DOUBLE_EQ(wide.top(), (390 - 173) / 2.0);
    EXPECT_EQ(TrackedZoomSetupView::spanText(2, 8.5),
              QStringLiteral("00:00:02.000 — 00:00:08.500 · локально на компьютере"));
}

TEST(TrackedZoomSetupViewRules, ABoxIsClampedToThePictureAndTheSameInEveryDirection) {
    const QRectF image(100, 0, 400, 200);
    // The image starts at x = 100 and is 400 wide, so 200 becomes (200 − 100) / 400 = 0.25. Down
    // the height of 200, the points 50 and 150 become 0.25 and 0.75, hence a box height of 0.5.
    const SubjectBox down = TrackedZoomSetupView::boxBetween(image, {200, 50}, {300, 150});
    EXPECT_EQ(down, (SubjectBox{0.25, 0.25, 0.25, 0.5}));
    EXPECT_EQ(TrackedZoomSetupView::boxBetween(image, {300, 150}, {200, 50}), down);
    EXPECT_EQ(TrackedZoomSetupView::boxBetween(image, {300, 50}, {200, 150}), down);
    // The far point is clamped to the image's lower right corner at (500, 200), so the box runs
    // from 0.5 to 1 on both axes.
    EXPECT_EQ(TrackedZoomSetupView::boxBetween(image, {300, 100}, {900, 900}),
              (SubjectBox{0.5, 0.5, 0.5, 0.5}));
    EXPECT_EQ(TrackedZoomSetupView::boxBetween(image, {300, 100}, {-50, -80}),
              (SubjectBox{0, 0, 0.5, 0.5}));
    // A side of exactly 0.01 of the picture still passes. One side below that is enough to refuse
    // the box, however long the other is.
    EXPECT_TRUE(TrackedZoomSetupView::canApply({0.2, 0.2, 0.01, 0.01}));
    EXPECT_FALSE(TrackedZoomSetupView::canApply({0.2, 0.2, 0.0099, 0.5}));
    EXPECT_FALSE(TrackedZoomSetupView::canApply({0.2, 0.2, 0.5, 0.0099}));
}

TEST_F(TrackedZoomSetupViewTest, TheSheetIsSevenHundredFortyPointsWideWithTheProposedBox) {
    EXPECT_EQ(sheet->width(), 740);
    EXPECT_EQ(sheet->canvas().height(), 390);
    // The proposed box can be applied as it is, without drawing first.
    EXPECT_EQ(sheet->box(), setup.initialBox);
    EXPECT_TRUE(sheet->applyButton().isEnabled());
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("autozoom.track.span"))->text(),
              QStringLiteral("00:00:02.000 — 00:00:08.500 · локально на компьютере"));
}

TEST_F(TrackedZoomSetupViewTest, DraggingDrawsTheBoxAndApplyHandsItOn) {
    // Up and to the left gives the mirrored drag's box.
    drag(at(0.6, 0.7), at(0.2, 0.3));
    const SubjectBox upLeft = sheet->box();
    // Both drags round the same two corners to the same whole points, so the boxes are compared
    // for equality and not within a tolerance.
    drag(at(0.2, 0.3), at(0.6, 0.7));
    EXPECT_EQ(sheet->box(), upLeft);
    EXPECT_NEAR(upLeft.x, 0.2, 0.01);
    EXPECT_NEAR(upLeft.width, 0.4, 0.01);

    // Less than 2 points changes nothing.
    const QPoint start = at(0.5, 0.5);
    // A move by (1, 1) is about 1.4 points along the diagonal, so it stays under the limit and the
    // earlier box is kept.
    drag(start, start + QPoint(1, 1));
    EXPECT_EQ(sheet->box(), upLeft);

    // A click outside the picture draws nothing.
    drag(QPoint(2, 2), at(0.5, 0.5));
    // The drag ended inside the picture but was pressed outside it: where the press falls decides
    // whether a box is drawn.
    EXPECT_EQ(sheet->box(), upLeft);

    QTest::mouseClick(&sheet->applyButton(), Qt::LeftButton);
    // One click gives one call, with the box drawn last and not the one proposed at the start.
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0], upLeft);
}

TEST_F(TrackedZoomSetupViewTest, ATinyBoxCannotBeAppliedAndEscapeCancels) {
    // A drag of 3 points on a picture 520 points wide: under 0.01 of its width.
    const QPoint from = at(0.5, 0.2);
    // The drag is longer than 2 points, so it does replace the box. Its width is 3 / 520, about
    // 0.006, and its height 100 / 390, about 0.26; the width alone makes it too small.
    drag(from, from + QPoint(3, 100));
    EXPECT_LT(sheet->box().width, 0.01);
    EXPECT_FALSE(sheet->applyButton().isEnabled());
    // A disabled button ignores the click, so the apply callback must not have been called.
    QTest::mouseClick(&sheet->applyButton(), Qt::LeftButton);
    EXPECT_TRUE(applied.empty());
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
}

// ---------------------------------------------------------------------------------------------
// Controls

// An editor with a 20 s 320×240 video open, a full-frame zoom over 2…8 s and the controls of
// that zoom inside the inspector's auto-zoom section, all driven by a scripted tracker.
class TrackedZoomControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        source = folder.filePath(QStringLiteral("слежение.mp4"));
        const QString made = test::MediaFixtures::make(
            QStringLiteral("zoom-320x240-20s.mp4"),
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc2=size=320x240:rate=30:duration=20"), QStringLiteral("-c:v"),
             QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
        // Each test opens its own copy in the temporary folder, under a name outside ASCII.
        ASSERT_TRUE(QFile::copy(made, source));
        ASSERT_TRUE(test::openAndLoad(model, source));
        zoom.start = 2;
        zoom.end = 8;
        // The zoom has to be in the selection before the controls are built, as they are made for
        // its id.
        store({zoom});

        inspector = std::make_unique<SelectionInspectorView>(model);
        auto* section = new QWidget;
        auto* column = new QVBoxLayout(section);
        // Content above the block, so that the progress panel starts out of view.
        auto* filler = new QWidget(section);
        filler->setFixedHeight(1500);
        column->addWidget(filler);
        controls = new TrackedZoomControls(model, zoom.id, tracker, section);
        column->addWidget(controls);
        inspector->addSection(InspectorSection::autoZoom, section);
        model.showInspectorSection(InspectorSection::autoZoom);
        // The window's content view refreshes the sidebar; here the test does.
        inspector->refresh();
        inspector->resize(SelectionInspectorView::width, 600);
        inspector->show();
        QCoreApplication::processEvents();
    }
    // Deletes the widgets while the model and the tracker they work with still exist.
    void TearDown() override { inspector.reset(); }

    VideoAutoZoomEditing& zooms() { return model.componentRegistry().get<VideoAutoZoomEditing>(); }
    void store(std::vector<VideoAutoZoom> list) {
        model.storeSelectionValue(FeatureTable::entry<VideoAutoZoom>(),
                                  CowVector<VideoAutoZoom>(std::move(list)));
    }
    // Reads the zoom from the selection anew on each call, so a test sees what was stored last. If
    // the id is no longer there, a default zoom comes back.
    VideoAutoZoom current() {
        for (const VideoAutoZoom& z : zooms().selectionAutoZooms())
            if (z.id == zoom.id)
                return z;
        return {};
    }
    VideoAutoZoomTracking pathFor(std::vector<ReframeSample> samples) {
        VideoAutoZoomTracking tracking = pathWithSamples(std::move(samples), zoom.start, zoom.end);
        const std::optional<TrackingCanvasState> canvas =
            zooms().preZoomTrackingCanvas(std::nullopt);
        EXPECT_TRUE(canvas);
        // The current canvas serves as both arguments, so the path fits the source as it is open
        // now and the controls do not take it for stale.
        tracking.region.trackingProjection = TrackingProjection::make(*canvas, *canvas);
        return tracking;
    }
    // Searches all descendants of the block and gives null when either the name or the type does
    // not match.
    template <class T> T* child(const char* name) {
        return controls->findChild<T*>(QString::fromLatin1(name));
    }
    // Asks about visibility relative to the block, so a widget scrolled out of the inspector's
    // view still counts as shown. A missing widget counts as hidden.
    bool shown(const char* name) {
        QWidget* widget = child<QWidget>(name);
        return widget && widget->isVisibleTo(controls);
    }
    void settle() { test::runEventsFor(30); }

    QTemporaryDir folder;
    QString source;
    EditorViewModel model{test::editorOptions()};
    std::shared_ptr<test::ScriptedObjectTracker> tracker =
        std::make_shared<test::ScriptedObjectTracker>();
    std::unique_ptr<SelectionInspectorView> inspector;
    // Owned by the section widget it was created in, so it must not be used after `TearDown`.
    TrackedZoomControls* controls = nullptr;
    VideoAutoZoom zoom;
};

TEST_F(TrackedZoomControlsTest, TheBlockFollowsTheStatesOfTheZoomAndItsPath) {
    using State = TrackedZoomControls::State;
    EXPECT_EQ(controls->state(), State::none);
    EXPECT_TRUE(shown("autozoom.track"));
    EXPECT_EQ(child<QPushButton>("autozoom.track")->text(),
              QStringLiteral("Выбрать и отследить объект…"));
    EXPECT_FALSE(shown("autozoom.track.group"));
    EXPECT_FALSE(shown("autozoom.track.hint"));

    // The copy keeps the id of `zoom`, so storing it replaces the zoom that the controls were made
    // for and the same block goes on to show the new state.
    VideoAutoZoom tracked = zoom;
    tracked.tracking = pathFor({sample(2, true), sample(5, true)});
    store({tracked});
    settle();
    EXPECT_EQ(controls->state(), State::tracked);
    EXPECT_EQ(child<QPushButton>("autozoom.track")->text(), QStringLiteral("Отследить заново…"));
    EXPECT_TRUE(shown("autozoom.track.group"));
    EXPECT_FALSE(shown("autozoom.track.review"));
    EXPECT_FALSE(shown("autozoom.track.stale"));
    EXPECT_TRUE(child<QPushButton>("autozoom.track.continue")->isEnabled());

    // One unconfident sample among three is enough for the lost state. The review button then
    // moves the playhead to where the loss starts, 3.25 s.
    tracked.tracking = pathFor({sample(2, true), sample(3.25, false), sample(5, true)});
    store({tracked});
    settle();
    EXPECT_EQ(controls->state(), State::lost);
    ASSERT_TRUE(shown("autozoom.track.review"));
    child<QPushButton>("autozoom.track.review")->click();
    EXPECT_TRUE(waitUntil([&] { return std::abs(model.currentTime - 3.25) < 1e-6; }));

    // A path of files that are gone: stale, continuing is off, the rest stays usable.
    tracked.tracking->importedSourceIdentities = {{QStringLiteral("/нет.mp4"), QString(64, u'0')}};
    // The path still contains the lost sample from the step before, so this also checks that stale
    // comes before lost.
    store({tracked});
    settle();
    EXPECT_EQ(controls->state(), State::stale);
    EXPECT_TRUE(shown("autozoom.track.stale"));
    EXPECT_FALSE(child<QPushButton>("autozoom.track.continue")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("autozoom.track.remove")->isEnabled());
    EXPECT_TRUE(child<QCheckBox>("autozoom.track.smooth")->isEnabled());

    // A panel zoom shows the hint, and still its stored path.
    VideoAutoZoom panel = tracked;
    // The path is still the stale one; the panel scope comes before that as well, and the state is
    // unavailable.
    panel.scope = VideoAutoZoomScope::panel;
    panel.panelID = VideoAutoZoom::legacyTopPanelID;
    panel.viewport = SubjectBox{0, 0, 1, 0.5};
    store({panel});
    settle();
    EXPECT_EQ(controls->state(), State::unavailable);
    EXPECT_TRUE(shown("autozoom.track.hint"));
    EXPECT_FALSE(shown("autozoom.track"));
    EXPECT_TRUE(shown("autozoom.track.group"));
}

TEST_F(TrackedZoomControlsTest, SmoothingTargetAndRemovalGoThroughTheZoomCommands) {
    VideoAutoZoom tracked = zoom;
    tracked.tracking = pathFor({sample(2, true), sample(5, true)});
    store({tracked});
    settle();
    child<QCheckBox>("autozoom.track.smooth")->click();
    // Smoothing is on in a new path, so a single click turns it off.
    EXPECT_FALSE(current().tracking->smoothMotion);
    auto* position = child<PairedIconValueControl>("autozoom.track.position");
    ASSERT_TRUE(position);
    // Calls the callbacks in the order of a real gesture: editing begins, both values change,
    // editing ends. The results are read without running the event loop, so the commands have to
    // reach the model at once.
    position->onEditingChanged(true);
    position->onFirstChange(0.25);
    position->onSecondChange(0.75);
    position->onEditingChanged(false);
    EXPECT_EQ(current().tracking->targetX, 0.25);
    EXPECT_EQ(current().tracking->targetY, 0.75);
    child<QPushButton>("autozoom.track.remove")->click();
    EXPECT_FALSE(current().tracking);
    // The removal is in the model already; the block's own state is read after pending events have
    // run.
    settle();
    EXPECT_EQ(controls->state(), TrackedZoomControls::State::none);
}

TEST_F(TrackedZoomControlsTest, TrackingFromTheSheetShowsProgressScrollsToItAndStoresThePath) {
    QScrollBar& scroll = *inspector->scrollArea().verticalScrollBar();
    ASSERT_EQ(scroll.value(), 0);
    // `click()` works on a button that is out of view, so nothing needs scrolling before the run
    // starts and the scroll bar can still be at 0.
    child<QPushButton>("autozoom.track")->click();
    ASSERT_TRUE(waitUntil([&] { return controls->setupSheet() != nullptr; }));
    EXPECT_EQ(controls->state(), TrackedZoomControls::State::choosing);
    TrackedZoomSetupView* sheet = controls->setupSheet();
    EXPECT_TRUE(sheet->isVisible());

    // Set before the apply button is pressed; otherwise the run could end before the working state
    // and the progress panel are checked.
    tracker->hold = true;
    QTest::mouseClick(&sheet->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return controls->setupSheet() == nullptr; }));
    EXPECT_EQ(controls->state(), TrackedZoomControls::State::working);
    auto* panel = child<LatticeProgressPanel>("tracked-zoom-progress");
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible() && scroll.value() > 0; }, 5000))
        << panel->isVisible() << " " << scroll.value() << " " << scroll.maximum() << " "
        << panel->mapTo(inspector->scrollArea().widget(), QPoint(0, 0)).y();
    // In the viewport's coordinates both the top and the bottom of the panel must lie inside, so
    // the panel is in view as a whole and not just by an edge.
    const QPoint inView = panel->mapTo(inspector->scrollArea().viewport(), QPoint(0, 0));
    EXPECT_GE(inView.y(), 0);
    EXPECT_LE(inView.y() + panel->height(), inspector->scrollArea().viewport()->height());

    // Releasing the tracker lets the run finish, store the path and set the notice.
    tracker->hold = false;
    ASSERT_TRUE(waitUntil([&] { return !controls->editor().isWorking; }));
    settle();
    EXPECT_TRUE(current().tracking);
    EXPECT_EQ(child<QLabel>("autozoom.track.notice")->text(), TrackedZoomEditor::trackedNotice);
    EXPECT_TRUE(shown("autozoom.track.notice"));
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(TrackedZoomControlsTest, CancellingTheSheetOrThePanelStopsTheAnalysis) {
    child<QPushButton>("autozoom.track")->click();
    ASSERT_TRUE(waitUntil([&] { return controls->setupSheet() != nullptr; }));
    QTest::keyClick(controls->setupSheet(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return controls->setupSheet() == nullptr; }));
    // Escape has to end the choice in the editor too, not just close the sheet.
    EXPECT_FALSE(controls->editor().setup->has_value());

    child<QPushButton>("autozoom.track")->click();
    ASSERT_TRUE(waitUntil([&] { return controls->setupSheet() != nullptr; }));
    tracker->hold = true;
    QTest::mouseClick(&controls->setupSheet()->applyButton(), Qt::LeftButton);
    // Waits until the tracker has received the request, so that the cancel meets a run in the
    // middle of its work and not one still being prepared.
    ASSERT_TRUE(waitUntil([&] { return !tracker->taken().empty(); }));
    auto* panel = child<LatticeProgressPanel>("tracked-zoom-progress");
    panel->onCancel();
    // This turns false at once, while the worker is still held in the tracker. Only the model's
    // busy state tells when the worker has ended.
    EXPECT_FALSE(controls->editor().isWorking);
    tracker->hold = false;
    // The cancelled run ends on its worker, however long that takes on a loaded machine, and
    // nothing of it reaches the zoom; a new run may start only then.
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    // Gives a late result time to arrive, so that a path stored after the cancel would be noticed
    // by the next check.
    test::runEventsFor(200);
    EXPECT_FALSE(current().tracking);

    // Hiding the block stops a run too. A run held in the tracker, since the set-up's frame may
    // come at once from the picture on screen.
    child<QPushButton>("autozoom.track")->click();
    ASSERT_TRUE(waitUntil([&] { return controls->setupSheet() != nullptr; }));
    tracker->hold = true;
    // The cancelled run is still in the tracker's list, so the new one is recognised by the list
    // growing and not by its being non-empty.
    const std::size_t runs = tracker->taken().size();
    QTest::mouseClick(&controls->setupSheet()->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return tracker->taken().size() > runs; }));
    EXPECT_TRUE(controls->editor().isWorking);
    controls->hide();
    // No events are run after `hide()`, so hiding has to cancel the run directly.
    EXPECT_FALSE(controls->editor().isWorking);
    tracker->hold = false;
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    EXPECT_FALSE(current().tracking);
}

} // namespace
} // namespace morvane
