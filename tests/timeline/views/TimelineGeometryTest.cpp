#include "timeline/views/TimelineGeometry.h"

#include "timeline/TimelineVisibleRange.h"
#include "timeline/views/TimelineLabelGeometry.h"
#include "timeline/views/TimelineLaneRows.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <vector>

namespace morvane {
namespace {

namespace G = TimelineGeometry;

const auto identity = [](double authored) { return authored; };

TEST(TimelineGeometry, TimesMapToTheZoomedContentAndBackWithinItsEnds) {
    EXPECT_DOUBLE_EQ(G::x(25, 100, 800), 200);
    EXPECT_DOUBLE_EQ(G::x(-3, 100, 800), 0);
    EXPECT_DOUBLE_EQ(G::x(130, 100, 800), 800);
    // Nothing open: every time sits at 0 (the divisor is 0.001 s, not 0).
    EXPECT_DOUBLE_EQ(G::x(0, 0, 800), 0);
    EXPECT_DOUBLE_EQ(G::x(5, 0, 800), 800);
    EXPECT_DOUBLE_EQ(G::time(200, 800, 100), 25);
    EXPECT_DOUBLE_EQ(G::time(-50, 800, 100), 0);
    EXPECT_DOUBLE_EQ(G::time(900, 800, 100), 100);
    EXPECT_DOUBLE_EQ(G::time(10, 0, 100), 0);
}

TEST(TimelineGeometry, ZoomLimitsAndCommands) {
    struct Case {
        bool waveform;
        double duration;
        double maximum;
    };
    for (const Case& each : std::vector<Case>{{true, 60, 128},
                                              {true, 3600, 8192},
                                              {true, 10, 64},
                                              {false, 3600, 64},
                                              {true, 0.6, 64},
                                              {true, 1e9, 262144}})
        EXPECT_DOUBLE_EQ(G::maximumZoom(each.waveform, each.duration), each.maximum)
            << each.duration;

    EXPECT_DOUBLE_EQ(G::zoomedOut(1.5), 1);
    EXPECT_DOUBLE_EQ(G::zoomedOut(8), 4);
    EXPECT_DOUBLE_EQ(G::zoomedIn(4, 64), 8);
    EXPECT_DOUBLE_EQ(G::zoomedIn(48, 64), 64);
    // IN–OUT of 0.05 s counts as 0.1: floor(30 / 0.1 × 0.65) = 195, then the maximum.
    EXPECT_DOUBLE_EQ(G::fittingZoom(0.05, 30, 262144), 195);
    EXPECT_DOUBLE_EQ(G::fittingZoom(0.05, 30, 64), 64);
    EXPECT_DOUBLE_EQ(G::fittingZoom(30, 30, 64), 1);
    EXPECT_DOUBLE_EQ(G::contentWidth(800, 4), 3200);
    EXPECT_DOUBLE_EQ(G::contentWidth(0, 4), 1);
}

TEST(TimelineGeometry, AStoredWindowIsNarrowedToTheContentAndKeptInside) {
    EXPECT_EQ((TimelineVisibleRange{2400, 800}.clipped(800)), (TimelineVisibleRange{0, 800}));
    EXPECT_EQ((TimelineVisibleRange{3000, 800}.clipped(3200)), (TimelineVisibleRange{2400, 800}));
    EXPECT_EQ((TimelineVisibleRange{-5, 0}.clipped(3200)), (TimelineVisibleRange{0, 1}));
}

TEST(TimelineGeometry, RulerTicksDivideTheContentAndShowMillisecondsOnlyWhenClose) {
    // 60 s at zoom 1: every sixth of the timeline, whole seconds.
    const auto minute = G::rulerTicks(1, {0, 600}, 600, 60, identity);
    ASSERT_EQ(minute.ticks.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_DOUBLE_EQ(minute.ticks[i].authored, 10.0 * i);
        EXPECT_DOUBLE_EQ(minute.ticks[i].position, i / 6.0);
    }
    EXPECT_FALSE(minute.includeMilliseconds);

    const auto short3 = G::rulerTicks(1, {0, 600}, 600, 3, identity);
    ASSERT_EQ(short3.ticks.size(), 7u);
    EXPECT_DOUBLE_EQ(short3.ticks[1].authored, 0.5);
    EXPECT_TRUE(short3.includeMilliseconds);

    // Zoom 4: 24 divisions of 2400 points, only those in the window [600, 1200].
    const auto zoomed = G::rulerTicks(4, {600, 600}, 2400, 60, identity);
    ASSERT_EQ(zoomed.ticks.size(), 7u);
    EXPECT_DOUBLE_EQ(zoomed.ticks.front().authored, 15);
    EXPECT_DOUBLE_EQ(zoomed.ticks.front().position, 0);
    EXPECT_DOUBLE_EQ(zoomed.ticks.back().authored, 30);
    EXPECT_DOUBLE_EQ(zoomed.ticks.back().position, 1);

    // The output clock decides too: close output times ask for milliseconds.
    const auto slowed = G::rulerTicks(1, {0, 600}, 600, 60, [](double t) { return t / 20; });
    EXPECT_TRUE(slowed.includeMilliseconds);
}

TEST(TimelineGeometry, RulerLabelsNeverCrowdAndTheLastSitsAtTheRightSlot) {
    const std::vector<double> widths(7, 60);
    // Ticks every 100 points on 600: every label fits, the last right-aligned at 540.
    const std::vector<double> even{0, 1 / 6.0, 2 / 6.0, 3 / 6.0, 4 / 6.0, 5 / 6.0, 1};
    const auto all = G::placedLabels(even, widths, 600);
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all.front(), (G::PlacedLabel{0, 0}));
    // 500 + 60 + 10 > 540: the label before the last is left out; the last is placed.
    EXPECT_EQ(all.back(), (G::PlacedLabel{6, 540}));
    EXPECT_EQ(all[4].index, 4);

    // Labels 50 points apart on 60-point texts: the first, then every other one.
    const std::vector<double> tight{0, 50 / 600.0, 100 / 600.0, 150 / 600.0};
    const auto sparse = G::placedLabels(tight, std::vector<double>(4, 60), 600);
    ASSERT_EQ(sparse.size(), 2u);
    EXPECT_EQ(sparse[0].index, 0);
    EXPECT_EQ(sparse[1].index, 2);

    EXPECT_DOUBLE_EQ(G::tickX(1, 600), 599);
    EXPECT_DOUBLE_EQ(G::tickX(0.5, 600), 300);
}

TEST(TimelineGeometry, KeyframeMarksKeepTheirDistanceAndLabelOnlyWhereTheyFit) {
    // 0 s at x 5, the end at W − 5.
    const std::vector<double> ends{0, 100};
    const auto edge = G::keyframeMarks(ends, 100, 500);
    ASSERT_EQ(edge.size(), 2u);
    EXPECT_DOUBLE_EQ(edge[0].x, 5);
    EXPECT_DOUBLE_EQ(edge[1].x, 495);

    // Keyframes 5 points apart: every other one is drawn.
    std::vector<double> dense;
    for (int i = 0; i < 20; ++i)
        dense.push_back(10 + i);
    const auto drawn = G::keyframeMarks(dense, 100, 500);
    ASSERT_EQ(drawn.size(), 10u);
    for (std::size_t i = 0; i < drawn.size(); ++i)
        EXPECT_DOUBLE_EQ(drawn[i].time, 10 + 2.0 * i);
    // Labels 104 points apart at least: 50, 160, 270 … of the diamonds every 10 points.
    int labelled = 0;
    for (const auto& mark : drawn)
        labelled += mark.labelled;
    EXPECT_EQ(labelled, 1);

    // A strip narrower than 107 points has no room for a label.
    const std::vector<double> one{0};
    EXPECT_FALSE(G::keyframeMarks(one, 10, 106.9).front().labelled);
    EXPECT_TRUE(G::keyframeMarks(one, 10, 107).front().labelled);
}

TEST(TimelineGeometry, AKeyframeClickSnapsWithinTwelvePoints) {
    const std::vector<double> keyframes{10, 20};
    // 100 s on 1000 points: the keyframe at 10 s lies at x 100.
    EXPECT_DOUBLE_EQ(G::keyframeTarget(keyframes, 100, 1000, 112), 10);
    EXPECT_DOUBLE_EQ(G::keyframeTarget(keyframes, 100, 1000, 112.5), 11.25);
    // Equally near two keyframes: the earlier one.
    EXPECT_DOUBLE_EQ(G::keyframeTarget(keyframes, 100, 1000, 150), 15);
    const std::vector<double> close{10, 11};
    EXPECT_DOUBLE_EQ(G::keyframeTarget(close, 100, 1000, 105), 10);
    EXPECT_DOUBLE_EQ(G::keyframeTarget({}, 100, 1000, 250), 25);
}

TEST(TimelineGeometry, HandlesGripsCellsAndTheCursorStayInsideTheStrip) {
    EXPECT_DOUBLE_EQ(G::handleCentre(0, 500), 15);
    EXPECT_DOUBLE_EQ(G::handleCentre(500, 500), 485);
    EXPECT_DOUBLE_EQ(G::handleCentre(200, 500), 200);
    // Narrower than a handle: both handles centre at 15.
    EXPECT_DOUBLE_EQ(G::handleCentre(20, 20), 15);
    EXPECT_DOUBLE_EQ(G::gripCentre(0, 500), 5);
    EXPECT_DOUBLE_EQ(G::gripCentre(500, 500), 495);
    EXPECT_DOUBLE_EQ(G::thumbnailCellWidth(500, 10), 49);
    EXPECT_DOUBLE_EQ(G::thumbnailCellWidth(500, 1000), 1);
    EXPECT_DOUBLE_EQ(G::cursorLineX(600, 500), 498.5);
    EXPECT_DOUBLE_EQ(G::cursorHeadX(600, 500), 491);
    EXPECT_DOUBLE_EQ(G::cursorHeadX(2, 500), 0);
    EXPECT_DOUBLE_EQ(G::timelineAreaHeight(false, 0), 115.8);
    EXPECT_DOUBLE_EQ(G::timelineAreaHeight(true, 0), 146.8);
    EXPECT_DOUBLE_EQ(G::timelineAreaHeight(false, 400), 115.8 + 168);
    EXPECT_DOUBLE_EQ(G::trackTop(false), 30);
    EXPECT_DOUBLE_EQ(G::trackTop(true), 61);
}

TEST(TimelineGeometry, EffectLanesReserveTheirRowsHeights) {
    // A media lane with only a webcam recording and one reveal: 15 + 24 + 4 + 7.
    EXPECT_DOUBLE_EQ(G::mediaLaneHeight(0, true, true), 50);
    EXPECT_DOUBLE_EQ(G::mediaLaneHeight(0, false, true), 0);
    EXPECT_DOUBLE_EQ(G::mediaLaneHeight(2, false, false), 2 * 24 + 4 + 7);
    // Two auto-zoom rows, one of them tracked: 2 × 28 + 8 + 3.
    EXPECT_DOUBLE_EQ(G::autoZoomLaneHeight(2, 1), 67);
    EXPECT_DOUBLE_EQ(G::stackedLaneHeight(1), 31);
    EXPECT_DOUBLE_EQ(G::stackedLaneHeight(3), 3 * 24 + 2 * 4 + 7);
    EXPECT_DOUBLE_EQ(G::stackedLaneHeight(0), 0);
    EXPECT_DOUBLE_EQ(G::speedLaneHeight(2), 79);
    EXPECT_DOUBLE_EQ(G::dynamicLaneHeight(1), 31);
}

TEST(TimelineLaneRows, RowsStayPutDuringTheGestureAndArePackedAgainAfterIt) {
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    TimelineLaneRows rows;
    const auto apart = std::vector<TimelineIntervalLayout::Interval>{{a, 0, 2}, {b, 3, 5}};
    const auto overlapping = std::vector<TimelineIntervalLayout::Interval>{{a, 0, 4}, {b, 3, 5}};
    using Rows = TimelineLane::Rows;
    EXPECT_EQ(rows.update(apart, TimelineIntervalLayout::exactRows, false), (Rows{{a, b}}));
    // Dragged into an overlap: the bars keep the row of the drag's start.
    EXPECT_EQ(rows.update(overlapping, TimelineIntervalLayout::exactRows, true), (Rows{{a, b}}));
    // The drag ends: packed again, one bar per row.
    EXPECT_EQ(rows.update(overlapping, TimelineIntervalLayout::exactRows, false), (Rows{{a}, {b}}));
    // No cached rows to keep: a gesture on an empty lane packs what is there.
    TimelineLaneRows fresh;
    EXPECT_EQ(fresh.update(apart, TimelineIntervalLayout::exactRows, true), (Rows{{a, b}}));
    EXPECT_EQ(fresh.update({}, TimelineIntervalLayout::exactRows, false), Rows{});
}

TEST(TimelineGeometry, ALabelIsCutToTheRoomItHasButNeverBelowOnePoint) {
    const QString name = QStringLiteral("Очень длинное название части видео");
    const double natural = TimelineLabelGeometry::width(name, std::nullopt, 1000);
    EXPECT_GT(natural, 100);
    EXPECT_DOUBLE_EQ(TimelineLabelGeometry::width(name, std::nullopt, 40), 40);
    EXPECT_DOUBLE_EQ(TimelineLabelGeometry::width(name, std::nullopt, -8), 1);
    // A detail adds its width and 5 points.
    EXPECT_GT(TimelineLabelGeometry::width(name, QStringLiteral("00:00:01.000"), 1000),
              natural + 5);
}

} // namespace
} // namespace morvane
