/*
 * Exercises the two webcam lanes of the timeline: one marks stretches without camera footage, the
 * other shows reveals as draggable bars. The first two tests feed plain values to static helpers
 * and compare geometry and text. The rest build a lane over a real editor model, send mouse or
 * accessibility input to the widgets, then read the outcome back from the model. Lane widths are
 * chosen against the 60 s fixture, so seconds convert to points by a simple factor: 600 points
 * give 10 points per second.
 */
#include "webcam/views/WebcamCoverageTimeline.h"
#include "webcam/views/WebcamRevealTimeline.h"

#include "controls/EditorTheme.h"
#include "controls/EffectTimelineInterval.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "media/editing/VideoMediaEditing.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "webcam/WebcamTrack.h"
#include "webcam/editing/WebcamRecordingEditing.h"

#include <QAccessible>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace morvane {
namespace {

using test::waitUntil;

// A mark's x is start / duration * width, and its width is the stretch length on the same scale,
// raised to at least 2 points. For the stretch 5–5 on 1000 points over 10 s, x is 5 / 10 * 1000 =
// 500 and the zero length becomes 2. The reversed stretch 2–1 would come out negative, and the
// same minimum catches it.
TEST(WebcamCoverageMark, PlacesAndSizesMarksOnAnyTimeline) {
    struct Case {
        double start, end, width, duration;
        double x, markWidth;
        bool symbol;
    };
    for (const Case& c : std::vector<Case>{
             // No timeline yet: the 1 ms floor keeps everything finite.
             {0, 0, 500, 0, 0, 2, false},
             // An empty stretch still shows as a 2-point mark at its start.
             {5, 5, 1000, 10, 500, 2, false},
             {2, 1, 1000, 10, 200, 2, false},
             // 28 points carry nothing; 28.5 carry the symbol.
             {0, 1, 28, 1, 0, 28, false},
             {0, 1, 28.5, 1, 0, 28.5, true},
             {0, 10, 600, 10, 0, 600, true},
         }) {
        const WebcamCoverageTimeline::Mark mark =
            WebcamCoverageTimeline::mark({c.start, c.end}, c.width, 15, c.duration);
        SCOPED_TRACE(c.start);
        EXPECT_TRUE(std::isfinite(mark.rect.x()) && std::isfinite(mark.rect.width()));
        EXPECT_NEAR(mark.rect.x(), c.x, 1e-9);
        EXPECT_NEAR(mark.rect.width(), c.markWidth, 1e-9);
        EXPECT_EQ(mark.rect.height(), 15);
        EXPECT_EQ(mark.showsSymbol, c.symbol);
    }
    // The label carries seconds over into minutes and keeps three decimals: 62.25 s reads
    // 00:01:02.250.
    EXPECT_EQ(WebcamCoverageTimeline::markLabel({1.5, 62.25}),
              QStringLiteral("Нет совпадения камеры с 00:00:01.500 до 00:01:02.250"));
}

// A coverage of 0.625 is 62.5 %, which rounds up to 63. The last row repeats that coverage with a
// full-frame presentation to show that the percentage then drops out of the title.
TEST(WebcamRevealTitle, ShowsTheCoverageInWholePercentOrTheFullFrame) {
    struct Case {
        WebcamPresentation presentation;
        double coverage;
        const char* title;
    };
    for (const Case& c : std::vector<Case>{
             {WebcamPresentation::expanded, 0.625, "Камера · 63 %"},
             {WebcamPresentation::expanded, 0.4, "Камера · 40 %"},
             {WebcamPresentation::expanded, 0.95, "Камера · 95 %"},
             {WebcamPresentation::fullFrame, 0.625, "Камера · весь экран"},
         }) {
        WebcamReveal reveal{.presentation = c.presentation, .coverage = c.coverage};
        EXPECT_EQ(WebcamRevealTimeline::title(reveal), QString::fromUtf8(c.title));
    }
}

// The lanes offscreen over a real editor with the 60 s fixture open: a webcam recording with
// pieces over 0–10 and 10.5–40 s (so gaps over 10–10.5 and 40–60 s), and reveals over 2–4 s
// (62.5 %) and 20–30 s (full frame).
class WebcamTimelineLanesTest : public ::testing::Test {
protected:
    // Waits for the model to go idle after loading, so the track and overlays are stored into a
    // settled document. The ASSERT checks stop the setup early, because times and positions in the
    // tests depend on the loaded fixture's length.
    void SetUp() override {
        ASSERT_TRUE(test::openAndLoad(model, test::MediaFixtures::minute()));
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
        recording = WebcamTrack{.id = QUuid::createUuid(),
                                .sourcePath = QStringLiteral("/media/камера.mov"),
                                .sourceDuration = 100,
                                .sourceWidth = 640,
                                .sourceHeight = 480,
                                .sourceIdentity = QStringLiteral("camera")};
        small = WebcamReveal{.id = QUuid::createUuid(),
                             .start = 2,
                             .end = 4,
                             .coverage = 0.625,
                             .rampIn = 0.3,
                             .rampOut = 0.5};
        // The coverage of 0.8 differs from the small reveal's and must not surface in the title,
        // since this reveal is full frame.
        whole = WebcamReveal{.id = QUuid::createUuid(),
                             .start = 20,
                             .end = 30,
                             .presentation = WebcamPresentation::fullFrame,
                             .coverage = 0.8,
                             .rampIn = 0.45,
                             .rampOut = 0.45};
        VideoMediaOverlay first = recording.overlay(0, 10, 0);
        first.webcamReveals = std::vector{small};
        VideoMediaOverlay second = recording.overlay(10.5, 40, 10.5);
        second.webcamReveals = std::vector{whole};
        model.storeWebcamTrack(recording);
        model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                                  CowVector<VideoMediaOverlay>(std::vector{first, second}));
    }

    WebcamRecordingEditing& webcam() {
        return model.componentRegistry().get<WebcamRecordingEditing>();
    }
    VideoMediaEditing& media() { return model.componentRegistry().get<VideoMediaEditing>(); }

    EditorViewModel model{test::editorOptions()};
    WebcamTrack recording;
    // Copies of what SetUp stored. Tests use their ids to find bars and selections, and compare
    // their values with the model after an edit.
    WebcamReveal small, whole;
};

// At 10 points per second the gap 10–10.5 s lies at x 100 with width 5, too narrow for the symbol,
// while 40–60 s is 200 points wide and shows it.
TEST_F(WebcamTimelineLanesTest, TheCoverageLaneMarksEachGapAndAClickLeadsThere) {
    WebcamCoverageTimeline lane(model, webcam());
    lane.resize(600, 15);
    lane.show();
    ASSERT_EQ(lane.marks().size(), 2u);
    EXPECT_EQ(lane.toolTip(), WebcamCoverageTimeline::helpText);
    EXPECT_NEAR(lane.marks()[0].rect.x(), 100, 1e-9);
    EXPECT_NEAR(lane.marks()[0].rect.width(), 5, 1e-9);
    EXPECT_FALSE(lane.marks()[0].showsSymbol);
    EXPECT_TRUE(lane.marks()[1].showsSymbol);

    // Assistive tools see one button per gap.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&lane);
    ASSERT_NE(face, nullptr);
    ASSERT_EQ(face->childCount(), 2);
    EXPECT_EQ(face->child(0)->text(QAccessible::Name),
              QStringLiteral("Нет совпадения камеры с 00:00:10.000 до 00:00:10.500"));
    EXPECT_EQ(face->child(1)->role(), QAccessible::Button);
    EXPECT_EQ(face->indexOfChild(face->child(1)), 1);

    // Selects a reveal and opens another inspector section first, so that the click has something
    // to clear and something to switch; otherwise the checks below could pass without any effect.
    webcam().selectWebcamReveal(small.id);
    ASSERT_TRUE(model.timelineSelection.get());
    model.showInspectorSection(InspectorSection::segments);
    QTest::mouseClick(&lane, Qt::LeftButton, {}, QPoint(102, 7));
    // The click at x 102 corresponds to 10.2 s, yet the playhead goes to 10: a mark leads to the
    // start of its gap, not to the point under the mouse.
    EXPECT_DOUBLE_EQ(model.currentTime, 10);
    EXPECT_FALSE(model.timelineSelection.get());
    EXPECT_EQ(model.activeInspectorKey.get(), InspectorSection::media);
    // Outside the marks a click does nothing.
    QTest::mouseClick(&lane, Qt::LeftButton, {}, QPoint(300, 7));
    EXPECT_DOUBLE_EQ(model.currentTime, 10);
    // The assistive press does what a click does.
    face->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_DOUBLE_EQ(model.currentTime, 40);

    // Covered whole: no marks, the help stays.
    std::vector<VideoMediaOverlay> all{recording.overlay(0, 60, 0)};
    model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                              CowVector<VideoMediaOverlay>(all));
    // Lets queued updates run before the marks are read again. The accessibility interface fetched
    // earlier stays in use and has to report the new count of zero.
    QCoreApplication::processEvents();
    EXPECT_TRUE(lane.marks().empty());
    EXPECT_EQ(face->childCount(), 0);
    EXPECT_EQ(lane.toolTip(), WebcamCoverageTimeline::helpText);
}

// Piece k covers the second half of its 10 ms slot, so a 5 ms gap precedes every piece: 4096 gaps,
// plus the tail from 40.96 to 60 s, make 4097.
TEST_F(WebcamTimelineLanesTest, ThousandsOfGapsStayOneWidget) {
    std::vector<VideoMediaOverlay> pieces;
    for (int k = 0; k < 4096; ++k)
        pieces.push_back(recording.overlay(k * 0.01 + 0.005, k * 0.01 + 0.01, 0));
    model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                              CowVector<VideoMediaOverlay>(std::move(pieces)));
    WebcamCoverageTimeline lane(model, webcam());
    lane.resize(1200, 15);
    lane.show();
    ASSERT_EQ(lane.marks().size(), 4097u);
    EXPECT_TRUE(lane.findChildren<QWidget*>().empty());
    // The marks of 5 ms lie 0.2 points apart, each 2 points wide: the one drawn last wins.
    const QPointF point = lane.marks()[2000].rect.center();
    // At 20 points per second mark 2000 starts at x 400 and its centre is 401. Later marks,
    // starting 0.2 points apart, cover that point too, so the hit may have a higher index but not
    // a lower one.
    const std::optional<std::size_t> hit = lane.markAt(point);
    ASSERT_TRUE(hit);
    EXPECT_TRUE(lane.marks()[*hit].rect.contains(point));
    EXPECT_GE(*hit, 2000u);
    // x 1000 is 50 s, inside the long tail gap, whose index is 4096. The next check uses y 20,
    // below the 15-point lane.
    EXPECT_EQ(lane.markAt(QPointF(1000, 7)), 4096u);
    EXPECT_FALSE(lane.markAt(QPointF(1000, 20)));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&lane)->childCount(), 4097);
}

TEST_F(WebcamTimelineLanesTest, TheRevealLaneDrawsPurpleBarsThatOnlyMoveTheirReveal) {
    WebcamRevealTimeline lane(model, webcam(), media());
    lane.resize(600, 24);
    lane.show();
    EffectTimelineInterval* bar = lane.bar(small.id);
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(lane.bar(whole.id), nullptr);
    EXPECT_EQ(bar->parameters().title, QStringLiteral("Камера · 63 %"));
    EXPECT_EQ(lane.bar(whole.id)->parameters().title, QStringLiteral("Камера · весь экран"));
    EXPECT_EQ(bar->parameters().color, EditorTheme::systemPurple());
    EXPECT_EQ(bar->parameters().minimumDuration, model.frameDuration());
    EXPECT_FALSE(bar->parameters().selected);

    // A click selects that reveal only.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->barRect().center().toPoint());
    // Bar parameters are read after pending events have run, so the lane can pass the new
    // selection on to its bars.
    QCoreApplication::processEvents();
    EXPECT_EQ(webcam().selectedWebcamRevealID(), small.id);
    EXPECT_TRUE(lane.bar(small.id)->parameters().selected);
    EXPECT_FALSE(lane.bar(whole.id)->parameters().selected);

    // A drag of the body by 20 points (2 s) moves it as one undo step and nothing else changes.
    const std::size_t steps = model.undoCount();
    const QPoint from = bar->barRect().center().toPoint();
    QTest::mousePress(bar, Qt::LeftButton, {}, from);
    // Several moves of 5 points imitate a real drag; the intermediate positions must not add undo
    // steps of their own.
    for (int dx = 5; dx <= 20; dx += 5)
        QTest::mouseMove(bar, from + QPoint(dx, 0));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, from + QPoint(20, 0));
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    // Relies on the reveal staying selected through the drag. Its start goes from 2 to 4 and its
    // end from 4 to 6, so the length of 2 s is kept.
    const WebcamReveal moved = *webcam().selectedWebcamReveal();
    EXPECT_NEAR(moved.start, 4, 1e-9);
    EXPECT_NEAR(moved.end, 6, 1e-9);
    EXPECT_EQ(moved.presentation, small.presentation);
    EXPECT_EQ(moved.coverage, small.coverage);
    EXPECT_EQ(moved.rampIn, small.rampIn);
    EXPECT_EQ(moved.rampOut, small.rampOut);
    EXPECT_EQ(model.undoCount(), steps + 1);
    // The adjustment opened by the drag must be closed once the button is released.
    EXPECT_FALSE(media().isAdjustingVideoMedia);
}

} // namespace
} // namespace morvane
