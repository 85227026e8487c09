/*
 * Checks how a scroll area keeps a moving playhead in view. The fixture's tests call update() with
 * the cursor, the playing flag, a frame-step number and the source path, then read the scroll bar
 * once events have run, because the scroll is carried out later. What an update does depends on
 * the ones before it, so their order matters. The last test checks the underlying calculation,
 * TimelineViewportFollow::origin(), without a widget.
 */
#include "timeline/views/TimelineViewportFollower.h"
#include "timeline/views/TimelineViewportFollow.h"

#include "support/EventLoop.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace morvane {
namespace {

// A 500-point view on 3,000 points of content.
class TimelineViewportFollowerTest : public ::testing::Test {
protected:
    void SetUp() override {
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area.setWidget(new QWidget);
        area.widget()->resize(3000, 50);
        // The frame takes its width on both sides, so it is added to leave a viewport of exactly
        // 500, the width keepsInView() counts with.
        area.resize(500 + area.frameWidth() * 2, 120);
        area.show();
        test::runEventsFor(10);
        ASSERT_EQ(area.viewport()->width(), 500);
    }

    // Runs events before reading, since a scroll asked for by update() is still pending when it
    // returns.
    int origin() {
        test::runEventsFor(5);
        return area.horizontalScrollBar()->value();
    }
    // Inside the view, at least 18 % of its width from either edge.
    bool keepsInView(double cursor) {
        // With the origin at 0 the cursor may lie from 89 to 411: 90 and 410, widened by one
        // because the scroll bar holds whole numbers.
        const double left = origin();
        return cursor >= left + 0.18 * 500 - 1 && cursor <= left + 0.82 * 500 + 1;
    }

    QScrollArea area;
    TimelineViewportFollower follower{area};
};

TEST_F(TimelineViewportFollowerTest, PausedItScrollsOnlyForAFrameStep) {
    // The first update gives the step number to compare with. In the second the cursor moves but
    // the number stays 0, so nothing scrolls.
    follower.update(2500, false, 0, QStringLiteral("/a.mp4"));
    follower.update(2600, false, 0, QStringLiteral("/a.mp4"));
    EXPECT_EQ(origin(), 0);
    // A frame step brings the playhead into view once.
    follower.update(2500, false, 1, QStringLiteral("/a.mp4"));
    EXPECT_TRUE(keepsInView(2500));
}

TEST_F(TimelineViewportFollowerTest, PlaybackIsFollowedAndStoppingDropsThePendingScroll) {
    for (double cursor = 600; cursor <= 1400; cursor += 200) {
        follower.update(cursor, true, 0, QStringLiteral("/a.mp4"));
        EXPECT_TRUE(keepsInView(cursor)) << cursor;
    }
    const int followed = origin();
    // Playback stops within the same turn as a last tick: the view does not jump to it.
    follower.update(2800, true, 0, QStringLiteral("/a.mp4"));
    // No events run between the two updates, so the first one's scroll is still waiting when
    // playback stops.
    follower.update(2800, false, 0, QStringLiteral("/a.mp4"));
    EXPECT_EQ(origin(), followed);
}

TEST_F(TimelineViewportFollowerTest, AScrollByTheUserSuspendsFollowingForAMoment) {
    follower.update(600, true, 0, QStringLiteral("/a.mp4"));
    const int followed = origin();
    // triggerAction() acts like a user's click on the bar and emits actionTriggered(), which a
    // plain setValue() does not.
    area.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    const int scrolled = origin();
    EXPECT_NE(scrolled, followed);
    follower.update(1500, true, 0, QStringLiteral("/a.mp4"));
    EXPECT_EQ(origin(), scrolled);
    // Outlasts the pause in following; the same update that was ignored before now scrolls.
    test::runEventsFor(500);
    follower.update(1500, true, 0, QStringLiteral("/a.mp4"));
    EXPECT_TRUE(keepsInView(1500));
}

TEST_F(TimelineViewportFollowerTest, ANewSourceStartsAfresh) {
    follower.update(600, false, 4, QStringLiteral("/a.mp4"));
    // The first update for another file has no previous step to compare with.
    follower.update(2500, false, 5, QStringLiteral("/b.mp4"));
    EXPECT_EQ(origin(), 0);
}

TEST(TimelineViewportFollowTest, TheTimelineFollowsThePlayheadWithAMargin) {
    struct Case {
        double cursor, origin, viewport, document, expected;
    };
    // The margin is 18 %, so a 1000 wide view lets the cursor reach 820: at 950 the origin becomes
    // 950 - 820 = 130. For 4990 that gives 4170, cut to the last origin, 5000 - 1000 = 4000. At
    // 100 the left margin would give -80, cut to 0. Content narrower than the view stays at 0, and
    // a cursor that is not a number leaves the origin as it was.
    for (const Case& c :
         {Case{50, 0, 1000, 5000, 0}, Case{950, 0, 1000, 5000, 130}, Case{500, 0, 1000, 5000, 0},
          Case{4990, 3900, 1000, 5000, 4000}, Case{950, 0, 1000, 800, 0},
          Case{100, 300, 1000, 5000, 0}, Case{std::nan(""), 7, 1000, 5000, 7}})
        EXPECT_NEAR(TimelineViewportFollow::origin(c.cursor, c.origin, c.viewport, c.document),
                    c.expected, 1e-9)
            << c.cursor;
}

} // namespace
} // namespace morvane
