/*
 * Checks the blur lane of the timeline, from its pure helpers for titles and key mark positions to
 * the widget drawn over a real editor. The fixture plays the panel's part: it stores regions,
 * builds a fresh lane registration, packs its items into rows through a cache and hands those rows
 * to the widget. Nothing in the fixture does this by itself, so a test refreshes after a change
 * before it looks at the bars. Pointer input then runs the other way, from a bar or mark back into
 * the stored regions, the selection, the playhead and the undo count.
 */
#include "blur/views/VideoBlurTimelineLane.h"

#include "blur/editing/BlurEditingFixture.h"
#include "controls/EffectTimelineInterval.h"
#include "controls/PointerEvents.h"
#include "editor/EditorActivity.h"
#include "support/EventLoop.h"
#include "timeline/views/TimelineLaneRows.h"

#include <QToolButton>

#include <memory>

namespace morvane {
namespace {

using test::waitUntil;

// A blank name counts as no name. The fallback depends first on whether blur is on, and only with
// it off on inversion; a real name is trimmed and wins over both flags. The 3 is the place handed
// in by the caller, not something read from the region.
TEST(VideoBlurTimelineLane, DefaultTitlesFollowTheListPlaceAndWhatTheRegionDoes) {
    const struct {
        const char* name;
        std::optional<QString> title;
        bool blurEnabled;
        bool inverted;
        QString expected;
    } cases[] = {
        {"unnamed blur", std::nullopt, true, false, QStringLiteral("Размытие 3")},
        {"a name of spaces", QStringLiteral("  \n"), true, false, QStringLiteral("Размытие 3")},
        {"colour correction of the object", std::nullopt, false, false,
         QStringLiteral("Коррекция объекта 3")},
        {"colour correction of the background", std::nullopt, false, true,
         QStringLiteral("Коррекция фона 3")},
        {"a padded name", QStringLiteral(" Лицо "), false, true, QStringLiteral("Лицо")},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        VideoBlurRegion region;
        region.name = each.title;
        region.blurEnabled = each.blurEnabled;
        region.inverted = each.inverted;
        EXPECT_EQ(VideoBlurTimelineLane::title(region, 3), each.expected);
    }
}

// The expected position is time / duration × width, held between 7 and width − 7: 1.5 / 3 × 300 =
// 150, while 3 s would give 300 and stops at 293. On a lane 10 points wide the upper limit would
// be 3, below the lower one, and the lower one wins.
TEST(VideoBlurTimelineLane, KeyMarksStaySevenPointsInsideTheLane) {
    const struct {
        double time, width, duration, x;
    } cases[] = {
        {0, 300, 3, 7},        // the start
        {3, 300, 3, 293},      // the end of the timeline
        {1.5, 300, 3, 150},    // its time
        {0.0005, 300, 0, 150}, // no duration: 0.001 s is the lane
        {1, 300, 0, 293},      // … and the mark stays inside
        {1, 10, 3, 7},         // a lane narrower than 14 points
    };
    for (const auto& each : cases)
        EXPECT_DOUBLE_EQ(VideoBlurTimelineLane::markX(each.time, each.width, each.duration), each.x)
            << each.time << " s on " << each.width << " points for " << each.duration << " s";
}

// The lane on a real editor with the standard 3 s fixture, 300 points wide (100 points a
// second). The rows come from the panel's own cache with the lane's gesture, as the panel
// passes them; a test job makes the editor busy on demand.
class VideoBlurTimelineLaneTest : public test::BlurEditingFixture {
protected:
    void SetUp() override {
        BlurEditingFixture::SetUp();
        // A fatal assertion in the base only returns from the base's own function, so without this
        // check the lane would be built on a half-prepared editor.
        if (HasFatalFailure())
            return;
        model.activity().add(EditorActivity::Kind::job, QStringLiteral("testJob"),
                             [this] { return busy; });
        lane = std::make_unique<VideoBlurTimelineLane>(model, blur());
        lane->resize(300, 120);
        // Qt reports a child as visible only when its ancestors are shown, which the check on the
        // key marks relies on.
        lane->show();
    }

    void arrange(std::vector<VideoBlurRegion> list) {
        storeRegions(std::move(list));
        refresh();
    }
    // What the panel does on each refresh.
    void refresh() {
        const TimelineLane registered = VideoBlurTimelineLane::registration(model, blur());
        // The cache is told whether this lane's own gesture is running; a gesture of another kind
        // doesn't count.
        const bool adjusting =
            model.activity().active(EditorActivity::Kind::gesture).contains(registered.gesture);
        lane->setRows(rowCache.update(registered.items(model), registered.packing, adjusting));
        // Has to follow the update above, since the height is worked out from the rows just
        // packed.
        height = registered.height(model, rowCache.rows());
    }
    static VideoBlurRegion over(double start, double end) {
        VideoBlurRegion r = region();
        r.start = start;
        r.end = end;
        return r;
    }
    VideoBlurRegion stored(const VideoBlurRegion& region) {
        for (const VideoBlurRegion& each : blur().selectionBlurRegions())
            if (each.id == region.id)
                return each;
        // Fails the test without stopping it: a function that returns a value can't use a fatal
        // assertion, so the caller goes on with a default region.
        ADD_FAILURE() << "no region";
        return {};
    }

    bool busy = false;
    // Declared in the derived fixture, so it is destroyed before the base's editor, which it was
    // built on.
    std::unique_ptr<VideoBlurTimelineLane> lane;
    TimelineLaneRows rowCache;
    double height = 0;
};

TEST_F(VideoBlurTimelineLaneTest, RowsOfBarsTitledByTheListPlaceTheSelectedOneOnTop) {
    arrange({});
    EXPECT_EQ(height, 0);
    EXPECT_FALSE(lane->findChild<EffectTimelineInterval*>());

    const VideoBlurRegion first = over(0, 1);
    const VideoBlurRegion second = over(0.5, 1.5);
    const VideoBlurRegion third = over(1.5, 2.5);
    arrange({first, second, third});
    // The first two overlap between 0.5 and 1 s and need separate rows; the third starts at 1.5 s,
    // after the first has ended, and shares its row. Its title still says 3, because numbering
    // goes by the list and not by the row.
    ASSERT_EQ(rowCache.rows(), (TimelineLane::Rows{{first.id, third.id}, {second.id}}));
    EXPECT_EQ(height, 2 * 28 + 3);
    EXPECT_EQ(lane->accessibleName(), QStringLiteral("Дорожки размытия"));
    ASSERT_TRUE(lane->bar(third.id));
    EXPECT_EQ(lane->bar(second.id)->parentWidget()->accessibleName(),
              QStringLiteral("Дорожка размытия 2"));
    const EffectTimelineInterval::Parameters& bar = lane->bar(third.id)->parameters();
    EXPECT_EQ(bar.title, QStringLiteral("Размытие 3"));
    EXPECT_EQ(bar.icon, QStringLiteral("drop.halffull"));
    EXPECT_DOUBLE_EQ(bar.start, 1.5);
    EXPECT_DOUBLE_EQ(bar.end, 2.5);
    EXPECT_DOUBLE_EQ(bar.width, 300);
    EXPECT_DOUBLE_EQ(bar.height, 24);
    EXPECT_DOUBLE_EQ(bar.minimumDuration, model.frameDuration());

    blur().selectBlurRegion(first.id);
    refresh();
    QWidget* row = lane->bar(first.id)->parentWidget();
    // Qt paints siblings in the order of the children list, so the last child lies on top.
    EXPECT_EQ(row->children().indexOf(lane->bar(first.id)), row->children().size() - 1);
    EXPECT_TRUE(lane->bar(first.id)->parameters().selected);

    // A row naming a region no longer in the list draws the others.
    lane->setRows({{QUuid::createUuid(), third.id}, {second.id}});
    EXPECT_TRUE(lane->bar(third.id));
    EXPECT_TRUE(lane->bar(second.id));
    EXPECT_FALSE(lane->bar(first.id));
}

TEST_F(VideoBlurTimelineLaneTest, KeysInsideTheRangeAreMarkedAndAMarkTakesThePlayheadToItsKey) {
    VideoBlurRegion keyed = over(1, 2.5);
    // The range is 1 to 2.5 s, closed at the start and open at the end: the key at 1.0 gets a mark
    // and the one at 2.5 doesn't.
    for (const double time : {1.0, 2.0, 2.5})
        keyed.manualKeys.mutate().push_back({QUuid::createUuid(), time, keyed.box});
    arrange({over(0, 0.5), keyed});
    const std::vector<QToolButton*> marks = lane->marks();
    ASSERT_EQ(marks.size(), 2u) << "a key at the end is not marked";
    EXPECT_EQ(marks[0]->accessibleName(), QStringLiteral("Ручной ключ: 00:00:01.000"));
    EXPECT_EQ(marks[1]->accessibleName(), QStringLiteral("Ручной ключ: 00:00:02.000"));
    // At 100 points a second the key at 1 s sits at 100; a mark 14 points wide centred there
    // begins at 93.
    EXPECT_EQ(marks[0]->geometry(), QRect(93, 0, 14, 24));
    EXPECT_EQ(marks[1]->geometry(), QRect(193, 0, 14, 24));
    EXPECT_EQ(marks[1]->parentWidget(), lane->bar(keyed.id)->parentWidget());
    EXPECT_TRUE(marks[1]->isVisible());

    marks[1]->pressed();
    EXPECT_EQ(blur().selectedBlurRegionID(), keyed.id);
    // The playhead is waited for, as the seek need not be finished when the press returns.
    EXPECT_TRUE(waitUntil([&] { return std::abs(model.currentTime - 2.0) < 1e-6; }));

    // Fewer keys, fewer marks.
    keyed.manualKeys.mutate().erase(keyed.manualKeys.mutate().begin());
    // The key at 1.0 is gone; of those left, 2.0 is marked and 2.5 still falls on the end.
    arrange({keyed});
    EXPECT_EQ(lane->marks().size(), 1u);
}

TEST_F(VideoBlurTimelineLaneTest, ADragOfABarIsOneUndoStepAndNothingReactsWhileBusy) {
    const VideoBlurRegion region = over(0.5, 1.5);
    arrange({region});
    // The reference is used across refreshes in mid-drag, so the lane must keep the same bar
    // widget for a region.
    EffectTimelineInterval& bar = *lane->bar(region.id);
    const std::size_t undos = model.undoCount();
    const QPointF from = bar.barRect().center();
    test::press(bar, from);
    test::move(bar, from + QPointF(25, 0));
    refresh();
    test::move(bar, from + QPointF(50, 0));
    refresh();
    test::release(bar, from + QPointF(50, 0));
    refresh();
    EXPECT_EQ(blur().selectedBlurRegionID(), region.id);
    // 50 points from the press are 0.5 s. The second move counts from the press, not from the
    // first move, or the start would land at 1.25.
    EXPECT_NEAR(stored(region).start, 1.0, 1e-9);
    EXPECT_NEAR(stored(region).end, 2.0, 1e-9);
    EXPECT_EQ(model.undoCount(), undos + 1);
    model.undo();
    EXPECT_EQ(stored(region), region);

    busy = true;
    refresh();
    // The earlier drag left the region selected; clearing that lets the last check show that a
    // drag while busy doesn't select either.
    blur().setSelectedBlurRegionID(std::nullopt);
    EXPECT_FALSE(lane->isEnabled());
    test::drag(*lane->bar(region.id), from, from + QPointF(50, 0));
    EXPECT_EQ(stored(region), region);
    EXPECT_FALSE(blur().selectedBlurRegionID());
}

} // namespace
} // namespace morvane
