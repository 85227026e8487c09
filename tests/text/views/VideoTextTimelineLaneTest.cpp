/*
 * Checks how texts become titled bars on the timeline lane and how clicks and drags on those bars
 * change the model. The fixture plays the panel's part: it takes the lane's registration, packs
 * the items into rows through its own cache and hands the rows to the lane. A test therefore has
 * to call refresh after a change whose effect on the rows it wants to see. Pointer positions are
 * taken from the bars themselves, and the results are read from the stored texts, the selection
 * and the undo count.
 */
#include "text/views/VideoTextTimelineLane.h"

#include "TextViewsFixture.h"
#include "controls/EffectTimelineInterval.h"
#include "controls/PointerEvents.h"
#include "timeline/views/TimelineLaneRows.h"

#include <memory>

namespace morvane {
namespace {

TEST(VideoTextTimelineLaneTitle, TheTextOnOneLineOrItsPlace) {
    // Sixty letters of one kind and forty of another, so the expected title has sixty of the first
    // and twenty of the second.
    const QString hundred = QString(60, QChar(u'а')) + QString(40, QChar(u'б'));
    // The emoji is the 80th character a reader sees but takes four UTF-16 units, two for the hand
    // and two for the skin tone. Cutting after 80 units would leave half a surrogate pair; the
    // title must keep the whole emoji and drop just the final letter.
    const QString emoji =
        QString(79, QChar(u'x')) + QStringLiteral("👍🏽") + QStringLiteral("y");
    const struct {
        const char* name;
        QString text;
        // The place is used only when nothing but white space is left of the text: number 3 gives
        // the numbered title, while number 2 beside real words is ignored.
        int number;
        QString expected;
    } cases[] = {
        {"only spaces and line breaks, the third", QStringLiteral("  \n \n\t "), 3,
         QStringLiteral("Текст 3")},
        {"two lines joined by one space", QStringLiteral("Первая\nвторая"), 1,
         QStringLiteral("Первая вторая")},
        {"white space at the ends dropped", QStringLiteral("\n  Привет  \n"), 2,
         QStringLiteral("Привет")},
        {"100 characters show their first 80", hundred, 1, hundred.left(80)},
        {"a skin-toned emoji is one character", emoji, 1,
         QString(79, QChar(u'x')) + QStringLiteral("👍🏽")},
        {"empty", QString(), 1, QStringLiteral("Текст 1")},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        VideoTextOverlay text;
        text.text = each.text;
        EXPECT_EQ(VideoTextTimelineLane::title(text, each.number), each.expected);
    }
}

// The lane on the 8 s editor, 800 points wide (100 points a second), with the rows the panel
// would pass: its own row cache and the lane's gesture.
class VideoTextTimelineLaneTest : public test::TextViewsFixture {
protected:
    void SetUp() override {
        TextViewsFixture::SetUp();
        if (HasFatalFailure())
            return;
        lane = std::make_unique<VideoTextTimelineLane>(model, texts());
        lane->resize(800, 200);
        lane->show();
    }
    void TearDown() override { lane.reset(); }

    void show(std::vector<VideoTextOverlay> list) {
        store(std::move(list));
        refresh();
    }
    // Repeats the panel's update. The cache is also told whether the lane's own gesture is
    // running, found by the gesture name in the registration. The height is asked for last,
    // because it is worked out from the rows the cache has just produced.
    void refresh() {
        const TimelineLane registered = VideoTextTimelineLane::registration(model, texts());
        const bool adjusting =
            model.activity().active(EditorActivity::Kind::gesture).contains(registered.gesture);
        lane->setRows(rowCache.update(registered.items(model), registered.packing, adjusting));
        height = registered.height(model, rowCache.rows());
    }

    std::unique_ptr<VideoTextTimelineLane> lane;
    TimelineLaneRows rowCache;
    double height = 0;
};

TEST_F(VideoTextTimelineLaneTest, BarsPackedIntoRowsWithTheSelectedOnTop) {
    // Without texts the lane takes no space at all, not even that of an empty row.
    show({});
    EXPECT_EQ(height, 0);
    const TimelineLane registered = VideoTextTimelineLane::registration(model, texts());
    EXPECT_EQ(registered.kind, QStringLiteral("text"));
    EXPECT_EQ(registered.gesture, QStringLiteral("isAdjustingVideoText"));

    VideoTextOverlay paused = textOf(2, 1, 4, QStringLiteral("Второй"));
    paused.enabled = false;
    show({textOf(1, 0, 3, QStringLiteral("Первый")), paused,
          textOf(3, 3, 5, QStringLiteral("Третий"))});
    // The second text, 1–4 s, overlaps the first, 0–3 s, and goes to a new row although it is
    // disabled. The third starts at 3 s, exactly where the first ends, and shares its row:
    // touching ends do not count as an overlap.
    ASSERT_EQ(rowCache.rows(), (TimelineLane::Rows{{id(1), id(3)}, {id(2)}}));
    EXPECT_EQ(height, 24 + 4 + 24);
    // The second row begins below the first one's 24 points and the gap of 4, at y = 28, and spans
    // the lane's full width.
    EXPECT_EQ(lane->rowWidgets()[1]->geometry(), QRect(0, 28, 800, 24));
    EXPECT_EQ(lane->rowWidgets()[1]->accessibleName(), QStringLiteral("Дорожка текста 2"));
    EXPECT_EQ(lane->accessibleName(), QStringLiteral("Дорожки текста"));
    const EffectTimelineInterval::Parameters& second = lane->bar(id(2))->parameters();
    EXPECT_EQ(second.title, QStringLiteral("Второй"));
    EXPECT_EQ(second.icon, QStringLiteral("textformat"));
    EXPECT_FALSE(second.enabled);
    // The bar gets the length of the whole video, not that of its text. One frame is the shortest
    // a text may become.
    EXPECT_DOUBLE_EQ(second.duration, model.duration());
    EXPECT_DOUBLE_EQ(second.minimumDuration, model.frameDuration());
    EXPECT_DOUBLE_EQ(second.height, 24);

    // Two bars overlapping on one row: the selected one is drawn above the other.
    lane->setRows({{id(1), id(2)}});
    texts().setSelectedVideoTextID(id(1));
    settle();
    lane->setRows({{id(1), id(2)}});
    EXPECT_TRUE(lane->bar(id(1))->parameters().selected);
    // Qt paints sibling widgets in the order of their parent's children, so a higher index means
    // drawn on top.
    const QObjectList& order = lane->bar(id(1))->parentWidget()->children();
    EXPECT_GT(order.indexOf(lane->bar(id(1))), order.indexOf(lane->bar(id(2))));

    // A row naming a removed text draws the others only.
    lane->setRows({{QUuid::createUuid(), id(3)}});
    EXPECT_TRUE(lane->bar(id(3)));
    EXPECT_FALSE(lane->bar(id(1)));
    int shown = 0;
    // Bars from earlier rows may still exist as hidden children, so only those not hidden are
    // counted.
    for (EffectTimelineInterval* each : lane->findChildren<EffectTimelineInterval*>())
        shown += each->isHidden() ? 0 : 1;
    EXPECT_EQ(shown, 1);
}

TEST_F(VideoTextTimelineLaneTest, AClickEndsTextEntryThenSelects) {
    show({textOf(1, 0, 3, QStringLiteral("Первый")), textOf(2, 4, 6, QStringLiteral("Второй"))});
    EffectTimelineInterval* bar = lane->bar(id(2));
    ASSERT_TRUE(bar);
    const std::size_t undos = model.undoCount();
    // The middle of the bar is away from the grips at its ends, so the press is on the body.
    const QPointF middle = bar->barRect().center();
    test::press(*bar, middle);
    test::release(*bar, middle);
    settle();
    EXPECT_EQ(texts().selectedVideoTextID(), id(2));
    // Fatal on failure, because the next line reads the first recorded entry.
    ASSERT_EQ(finishes, 1);
    EXPECT_NE(selectedAtFinish[0], id(2)) << "entry ends before the selection changes";
    EXPECT_EQ(model.undoCount(), undos) << "a click changes no text";
}

TEST_F(VideoTextTimelineLaneTest, AnEndDragIsOneUndoStepAndThePlayheadShowsTheEdge) {
    show({textOf(1, 1, 3, QStringLiteral("Первый"))});
    texts().setSelectedVideoTextID(id(1));
    settle();
    refresh();
    EffectTimelineInterval* bar = lane->bar(id(1));
    ASSERT_TRUE(bar);
    const std::size_t undos = model.undoCount();
    // The argument +1 picks the grip at the end of the bar; the start has to stay at 1 s
    // throughout the drag.
    const QPointF grip = bar->gripRect(+1).center();
    test::press(*bar, grip);
    // At 100 points a second the drag ends 100 points from the press, which moves the end from 3 s
    // to 4 s. Offsets count from the press; adding up 50 and 100 would give 4.5 s.
    test::move(*bar, grip + QPointF(50, 0));
    // The panel would refresh its rows in the middle of a drag too. The test goes on using the
    // same bar pointer, so the lane must keep that widget alive while its rows are set again.
    refresh();
    test::move(*bar, grip + QPointF(100, 0));
    refresh();
    EXPECT_EQ(rowCache.rows(), (TimelineLane::Rows{{id(1)}}));
    test::release(*bar, grip + QPointF(100, 0));
    settle();
    refresh();
    EXPECT_NEAR(stored(1).start, 1, 1e-9);
    // One frame of tolerance leaves room for the end to land on a frame boundary.
    EXPECT_NEAR(stored(1).end, 4, model.frameDuration());
    EXPECT_EQ(model.undoCount(), undos + 1);
    EXPECT_FALSE(texts().isAdjustingVideoText);
    // The playhead follows the dragged edge and stays there after the release, so the preview
    // shows the moment where the text ends.
    EXPECT_NEAR(model.currentTime.get(), stored(1).end, model.frameDuration() + 1e-9);
    model.undo();
    settle();
    EXPECT_NEAR(stored(1).end, 3, 1e-9);
}

TEST_F(VideoTextTimelineLaneTest, WhileTheEditorIsBusyTheLaneIgnoresInput) {
    show({textOf(1, 1, 3, QStringLiteral("Первый"))});
    setBusy(true);
    refresh();
    EXPECT_FALSE(lane->isEnabled());
    EffectTimelineInterval* bar = lane->bar(id(1));
    ASSERT_TRUE(bar);
    const QPointF middle = bar->barRect().center();
    // Input to a disabled widget is dropped by the application, as a real click would be.
    QTest::mouseClick(bar, Qt::LeftButton, {}, middle.toPoint());
    QTest::mousePress(bar, Qt::LeftButton, {}, middle.toPoint());
    // On an enabled lane the click would select the text and this drag of 100 points would move
    // its start from 1 s to 2 s.
    QTest::mouseMove(bar, (middle + QPointF(100, 0)).toPoint());
    QTest::mouseRelease(bar, Qt::LeftButton, {}, (middle + QPointF(100, 0)).toPoint());
    setBusy(false);
    // Nothing was selected before the clicks, so an empty selection shows that none of them
    // arrived.
    EXPECT_FALSE(texts().selectedVideoTextID());
    EXPECT_NEAR(stored(1).start, 1, 1e-9);
}

} // namespace
} // namespace morvane
