/*
 * Checks how timeline bars for dynamic overlays are packed into rows, and how pressing and
 * dragging those bars edits the overlays. Packing is first tested as a plain function from a list
 * to rows of ids. The fixture then repeats the panel's cycle around a real lane: read the items
 * through the lane's registration, run them through the row cache, pass the rows to the lane. That
 * refresh has to follow each change, because the cache decides from the open gesture whether rows
 * are held or packed again.
 */
#include "dynamic/views/VideoDynamicTimelineLane.h"

#include "DynamicViewsFixture.h"
#include "controls/EffectTimelineInterval.h"
#include "controls/PointerEvents.h"
#include "dynamic/views/VideoDynamicInspector.h"
#include "dynamic/views/VideoDynamicNumberField.h"
#include "timeline/views/TimelineLaneRows.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <memory>

namespace morvane {
namespace {

using test::numberedOverlay;

TEST(VideoDynamicTimelineLane, RowsTakeTheFirstRowThatFitsAndBreakTiesByIdText) {
    const auto ids = [](std::initializer_list<int> numbers) {
        std::vector<QUuid> made;
        for (const int n : numbers)
            made.push_back(numberedOverlay(n, 0, 0).id);
        return made;
    };
    // In the first case the bar from 3 to 6 overlaps the one from 0 to 5 and opens a second row.
    // The bar starting at 5 touches the end of the first without overlapping it, so it goes back
    // to the first row.
    const struct {
        const char* name;
        std::vector<VideoDynamicOverlay> overlays;
        TimelineLane::Rows rows;
    } cases[] = {
        {"a bar that starts where another ends shares its row",
         {numberedOverlay(1, 0, 5), numberedOverlay(2, 3, 6), numberedOverlay(3, 5, 8)},
         {ids({1, 3}), ids({2})}},
        {"the first row that fits, not the last",
         {numberedOverlay(1, 0, 2), numberedOverlay(2, 1, 10), numberedOverlay(3, 3, 4)},
         {ids({1, 3}), ids({2})}},
        {"equal bars: the smaller id text on top, whatever the list order",
         {numberedOverlay(9, 1, 2), numberedOverlay(4, 1, 2)},
         {ids({4}), ids({9})}},
        {"disabled overlays are packed alike",
         {[] {
              VideoDynamicOverlay off = numberedOverlay(1, 0, 4);
              off.enabled = false;
              return off;
          }(),
          numberedOverlay(2, 2, 3)},
         {ids({1}), ids({2})}},
        {"nothing", {}, {}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(VideoDynamicTimelineLane::rows(CowVector<VideoDynamicOverlay>(each.overlays)),
                  each.rows);
    }
    // The 3 extra points count only when there is a row; an empty lane takes no space at all.
    EXPECT_EQ(VideoDynamicTimelineLane::laneHeight(0), 0);
    // The panel reserves 28 points a row and 3 more.
    EXPECT_EQ(VideoDynamicTimelineLane::laneHeight(3), 3 * 28 + 3);
}

// The lane on a real editor over the 10 s fixture, 400 points wide (40 points a second). The
// rows come from the panel's own cache with the lane's gesture, as the panel passes them.
class VideoDynamicTimelineLaneTest : public test::DynamicViewsFixture {
protected:
    void SetUp() override {
        DynamicViewsFixture::SetUp();
        if (HasFatalFailure())
            return;
        lane = std::make_unique<VideoDynamicTimelineLane>(model, dynamics());
        lane->resize(400, 120);
        lane->show();
    }
    void TearDown() override { lane.reset(); }

    void arrange(std::vector<VideoDynamicOverlay> list) {
        store(std::move(list));
        refresh();
    }
    // What the panel does on each refresh.
    void refresh() {
        const TimelineLane registered = VideoDynamicTimelineLane::registration(model, dynamics());
        // True while the lane's own gesture is among the active ones. The cache then keeps the
        // rows it has, so a dragged bar does not jump to another row under the pointer.
        const bool adjusting =
            model.activity().active(EditorActivity::Kind::gesture).contains(registered.gesture);
        lane->setRows(rowCache.update(registered.items(model), registered.packing, adjusting));
        // Taken from the cached rows rather than from a fresh packing, so the height stays in step
        // with what the lane was given.
        height = registered.height(model, rowCache.rows());
    }
    // Presses the bar of `overlay` at `at`, moves by `by` points in two steps with the panel's
    // refresh after each, and lets go.
    void drag(const VideoDynamicOverlay& overlay, QPointF at, double by) {
        // The reference is kept across the refreshes below, so the lane has to keep the same bar
        // widget while its rows are set again in the middle of a drag.
        EffectTimelineInterval& bar = *lane->bar(overlay.id);
        test::press(bar, at);
        test::move(bar, at + QPointF(by / 2, 0));
        refresh();
        test::move(bar, at + QPointF(by, 0));
        refresh();
        // Copied before the release, because the refresh at the end packs the rows anew.
        rowsDuringDrag = rowCache.rows();
        test::release(bar, at + QPointF(by, 0));
        // The release has to be worked through first; a refresh while the gesture still counted as
        // active would hold the old rows.
        settle();
        refresh();
    }

    std::unique_ptr<VideoDynamicTimelineLane> lane;
    TimelineLaneRows rowCache;
    TimelineLane::Rows rowsDuringDrag;
    double height = 0;
};

TEST_F(VideoDynamicTimelineLaneTest, BarsShowTheKindInRowsWithTheSelectedOneOnTop) {
    arrange({});
    EXPECT_EQ(height, 0) << "no overlays, no lane";
    EXPECT_FALSE(lane->findChild<EffectTimelineInterval*>());

    const VideoDynamicOverlay a = numberedOverlay(1, 0, 5);
    const VideoDynamicOverlay b = numberedOverlay(2, 3, 6, VideoDynamicKind::countdown);
    VideoDynamicOverlay c = numberedOverlay(3, 5, 8, VideoDynamicKind::counter);
    c.enabled = false;
    const VideoDynamicOverlay d = numberedOverlay(4, 4, 9);
    // Taken by start time, a opens the first row, b (from 3) the second and d (from 4) the third;
    // c starts at 5, where a ends, and joins the first row. c is disabled but takes its place like
    // the others.
    arrange({a, b, c, d});
    ASSERT_EQ(rowCache.rows().size(), 3u);
    EXPECT_EQ(height, 3 * 28 + 3);
    // Rows are 24 points high with 3 between them, so the third spans 54 to 78, less than the 87
    // points reserved. `bottom()` of a QRect is its last row of points, hence the 1 added.
    EXPECT_EQ(lane->rowWidgets()[2]->geometry().bottom() + 1, 78) << "three rows are 78 points";
    EXPECT_EQ(lane->accessibleName(), QStringLiteral("Дорожки секундомеров и счётчиков"));
    ASSERT_EQ(lane->rowWidgets().size(), 3u);
    EXPECT_EQ(lane->rowWidgets()[2]->accessibleName(), QStringLiteral("Дорожка счётчика 3"));
    EXPECT_EQ(lane->rowWidgets()[1]->geometry(), QRect(0, 27, 400, 24));

    ASSERT_TRUE(lane->bar(c.id));
    const EffectTimelineInterval::Parameters& bar = lane->bar(c.id)->parameters();
    EXPECT_EQ(bar.title, title(VideoDynamicKind::counter));
    EXPECT_EQ(bar.icon, icon(VideoDynamicKind::counter));
    EXPECT_EQ(lane->bar(b.id)->parameters().title, title(VideoDynamicKind::countdown));
    EXPECT_DOUBLE_EQ(bar.start, 5);
    EXPECT_DOUBLE_EQ(bar.end, 8);
    // The length of the whole video, not of the overlay: with the width of 400 it gives the bar
    // its scale of 40 points a second.
    EXPECT_DOUBLE_EQ(bar.duration, model.duration());
    EXPECT_DOUBLE_EQ(bar.width, 400);
    EXPECT_FALSE(bar.enabled);
    EXPECT_DOUBLE_EQ(bar.minimumDuration, model.frameDuration());
    EXPECT_DOUBLE_EQ(bar.height, 24);

    // A click on a bar selects its overlay and draws it above its row's other bars.
    EffectTimelineInterval& first = *lane->bar(a.id);
    const QPointF middle = first.barRect().center();
    const std::size_t undos = model.undoCount();
    test::press(first, middle);
    test::release(first, middle);
    settle();
    refresh();
    EXPECT_EQ(dynamics().selectedVideoDynamicID(), a.id);
    EXPECT_TRUE(dynamics().isEditingVideoDynamic.get());
    EXPECT_EQ(model.undoCount(), undos) << "a click is no edit";
    EXPECT_TRUE(lane->bar(a.id)->parameters().selected);
    QWidget* row = lane->bar(a.id)->parentWidget();
    // Qt paints later children over earlier ones, so the last place in the list means on top.
    EXPECT_EQ(row->children().indexOf(lane->bar(a.id)), row->children().size() - 1);

    // A row naming an overlay that has gone draws the others.
    lane->setRows({{QUuid::createUuid(), c.id}, {b.id}});
    EXPECT_TRUE(lane->bar(c.id));
    EXPECT_TRUE(lane->bar(b.id));
    EXPECT_FALSE(lane->bar(a.id));
}

TEST_F(VideoDynamicTimelineLaneTest, ADraggedBarKeepsItsRowUntilReleasedAndIsOneUndoStep) {
    const VideoDynamicOverlay moving = numberedOverlay(1, 0, 5);
    const VideoDynamicOverlay next = numberedOverlay(2, 5, 8);
    arrange({moving, next});
    ASSERT_EQ(rowCache.rows(), (TimelineLane::Rows{{moving.id, next.id}}));
    const std::size_t undos = model.undoCount();

    // One second is 40 points.
    drag(moving, lane->bar(moving.id)->barRect().center(), 40);
    EXPECT_EQ(rowsDuringDrag, (TimelineLane::Rows{{moving.id, next.id}}))
        << "the rows stay while the bar overlaps its neighbour";
    EXPECT_EQ(rowCache.rows(), (TimelineLane::Rows{{moving.id}, {next.id}}))
        << "packed again once released";
    EXPECT_NEAR(stored(moving.id).start, 1, 1e-9);
    EXPECT_NEAR(stored(moving.id).end, 6, 1e-9);
    EXPECT_FALSE(dynamics().isAdjustingVideoDynamic.get());
    EXPECT_EQ(model.undoCount(), undos + 1);
    model.undo();
    settle();
    EXPECT_EQ(stored(moving.id), moving);
}

TEST_F(VideoDynamicTimelineLaneTest, AMoveCarriesTheClockAlongAndATrimLeavesIt) {
    VideoDynamicOverlay clocked = numberedOverlay(1, 2, 6);
    clocked.clockStart = 1;
    clocked.clockEnd = 8;
    arrange({clocked});
    const QRectF strip = lane->bar(clocked.id)->barRect();

    // The body by 1 s (40 points) to the right: the clock moves by the same second.
    drag(clocked, strip.center(), 40);
    VideoDynamicOverlay moved = stored(clocked.id);
    EXPECT_NEAR(moved.start, 3, 1e-9);
    EXPECT_NEAR(moved.end, 7, 1e-9);
    ASSERT_TRUE(moved.clockStart && moved.clockEnd);
    EXPECT_NEAR(*moved.clockStart, 2, 1e-9);
    EXPECT_NEAR(*moved.clockEnd, 9, 1e-9);

    // The end grip 1 s to the left: the clock stays.
    const QRectF grip = lane->bar(clocked.id)->gripRect(1);
    drag(moved, grip.center(), -40);
    const VideoDynamicOverlay trimmed = stored(clocked.id);
    EXPECT_NEAR(trimmed.start, 3, 1e-9);
    EXPECT_NEAR(trimmed.end, 6, 1e-9);
    // Compared exactly, not within a tolerance: a trim must not write the clock at all.
    EXPECT_EQ(trimmed.clockStart, moved.clockStart);
    EXPECT_EQ(trimmed.clockEnd, moved.clockEnd);
}

TEST_F(VideoDynamicTimelineLaneTest, AClickWhileANumberIsTypedCommitsItFirst) {
    VideoDynamicOverlay counter = numberedOverlay(1, 0, 4, VideoDynamicKind::counter);
    counter.fromValue = 3;
    const VideoDynamicOverlay other = numberedOverlay(2, 5, 8);
    arrange({counter, other});
    // Built on the same model and dynamics as the lane, which is how a click in the lane can reach
    // an edit open in the inspector.
    VideoDynamicInspector inspector(model, dynamics());
    inspector.resize(340, 1600);
    inspector.show();
    // The text field gets the keyboard focus only in an active window, and without the focus
    // typing would open no adjustment.
    QApplication::setActiveWindow(&inspector);
    dynamics().selectVideoDynamic(counter.id);
    settle();
    refresh();

    const std::size_t undos = model.undoCount();
    QLineEdit& typed = inspector.fromField().textField();
    typed.setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    typed.selectAll();
    QTest::keyClicks(&typed, QStringLiteral("12"));
    // Without an open adjustment at this point, the click below would have nothing to commit and
    // the test would prove nothing.
    ASSERT_TRUE(dynamics().isAdjustingVideoDynamic.get());

    EffectTimelineInterval& bar = *lane->bar(other.id);
    test::press(bar, bar.barRect().center());
    test::release(bar, bar.barRect().center());
    settle();
    EXPECT_EQ(stored(counter.id).fromValue, 12);
    EXPECT_EQ(dynamics().selectedVideoDynamicID(), other.id);
    EXPECT_FALSE(dynamics().isAdjustingVideoDynamic.get());
    // Two keystrokes, their commit and the click on the other bar add up to a single undo step.
    EXPECT_EQ(model.undoCount(), undos + 1);
    EXPECT_FALSE(inspector.fromField().isEditing());
}

TEST_F(VideoDynamicTimelineLaneTest, ABusyEditorIgnoresTheLane) {
    const VideoDynamicOverlay overlay = numberedOverlay(1, 1, 4);
    arrange({overlay});
    busy = true;
    // The refresh comes after the flag, so the lane is given its rows while the editor is already
    // busy.
    refresh();
    EXPECT_FALSE(lane->isEnabled());
    EffectTimelineInterval& bar = *lane->bar(overlay.id);
    const QPointF middle = bar.barRect().center();
    // A drag and a click are both tried because they would leave different traces: a shift of one
    // second in the stored overlay, or a selection.
    test::drag(bar, middle, middle + QPointF(40, 0));
    test::press(bar, middle);
    test::release(bar, middle);
    EXPECT_EQ(stored(overlay.id), overlay);
    EXPECT_FALSE(dynamics().selectedVideoDynamicID());
    busy = false;
}

} // namespace
} // namespace morvane
