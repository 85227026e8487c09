/*
 * Drags an effect's bar and its two grips on a timeline lane, steps them as assistive technology
 * would, and checks the ranges reported in seconds. The bar reports a new range through onChange
 * but keeps its own parameters until setParameters is called, so successive gestures in the
 * fixture all start from 2 s to 4 s. onEditingChanged brackets a gesture that changes something,
 * and a plain click just selects and moves the focus. The remaining tests cover degenerate lanes,
 * the geometry of bar and grips, and the picture the bar keeps between repaints.
 */
#include "controls/EffectTimelineInterval.h"

#include "PointerEvents.h"

#include <gtest/gtest.h>

#include <QImage>

#include <utility>
#include <vector>

using namespace morvane;
using namespace morvane::test;

namespace {

// A 10 s lane 1000 points wide with an effect from 2 s to 4 s; one second is 100 points.
struct IntervalFixture : ::testing::Test {
    EffectTimelineInterval bar{
        {QStringLiteral("Размытие"), QStringLiteral("drop.halffull"), 2, 4, 10, 1000, true, true}};
    std::vector<std::pair<double, double>> changes;
    int selects = 0;
    std::vector<bool> focus;
    EditingLog editing;

    void SetUp() override {
        bar.onSelect = [this] { ++selects; };
        bar.onChange = [this](double start, double end) { changes.emplace_back(start, end); };
        bar.onEditingChanged = [this](bool began) { editing(began); };
        bar.focusTimeline = [this](bool deletion) { focus.push_back(deletion); };
        bar.show();
    }

    // Drags sideways by dx points and returns the last range reported during that drag. Earlier
    // reports are cleared first, and (-1, -1) stands for no report, as back() needs a vector that
    // is not empty.
    std::pair<double, double> dragFrom(QPointF from, double dx) {
        changes.clear();
        drag(bar, from, from + QPointF(dx, 0));
        EXPECT_FALSE(changes.empty());
        return changes.empty() ? std::pair{-1.0, -1.0} : changes.back();
    }
};

TEST_F(IntervalFixture, AMovementUnderTwoPointsIsAClick) {
    press(bar, {300, 12});
    // 1.5 points stay under the threshold, so no bracket opens and no range is reported, while the
    // selection and the focus request still come once each.
    move(bar, {301.5, 12});
    release(bar, {301.5, 12});
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(editing.began, 0);
    EXPECT_EQ(selects, 1);
    EXPECT_EQ(focus, (std::vector<bool>{true}));
}

TEST_F(IntervalFixture, GripsClampToTheLaneAndTheMinimumLength) {
    // The grips can be measured once for all five drags, because nothing writes the reported
    // ranges back and the bar stays where it is.
    const QPointF startGrip = bar.gripRect(-1).center();
    const QPointF endGrip = bar.gripRect(1).center();
    EXPECT_EQ(dragFrom(startGrip, 150), (std::pair{2.0 + 1.5, 4.0}));
    // The start stops one minimum length, 1/30 s, before the end: 4 - 1/30 is about 3.967. The end
    // that is not dragged keeps its value.
    EXPECT_EQ(dragFrom(startGrip, 5000), (std::pair{4.0 - 1.0 / 30, 4.0}));
    EXPECT_EQ(dragFrom(startGrip, -5000), (std::pair{0.0, 4.0}));
    EXPECT_EQ(dragFrom(endGrip, -5000), (std::pair{2.0, 2.0 + 1.0 / 30}));
    EXPECT_EQ(dragFrom(endGrip, 5000), (std::pair{2.0, 10.0}));
    EXPECT_EQ(editing.began, 5);
    EXPECT_EQ(editing.ended, 5);
    EXPECT_FALSE(editing.nested);
}

TEST_F(IntervalFixture, MovingTheBarKeepsItsLength) {
    EXPECT_EQ(dragFrom({300, 12}, 100), (std::pair{3.0, 5.0}));
    // 5000 points would be 50 s. The shift as a whole is limited, to -2 s here and to +6 s below,
    // so the bar stops at the lane's edge with its 2 s intact.
    EXPECT_EQ(dragFrom({300, 12}, -5000), (std::pair{0.0, 2.0}));
    EXPECT_EQ(dragFrom({300, 12}, 5000), (std::pair{8.0, 10.0}));
    // Every call is computed from the range at the start of the gesture.
    changes.clear();
    press(bar, {300, 12});
    move(bar, {400, 12});
    // 50 points from the press at 300 make 0.5 s, giving 2.5 to 4.5. Adding to the range reported
    // at 400 would give a different result.
    move(bar, {350, 12});
    release(bar, {350, 12});
    EXPECT_EQ(changes.back(), (std::pair{2.5, 4.5}));
}

TEST_F(IntervalFixture, PressesOutsideTheBarPassToTheLane) {
    // The bar covers 200 to 400 points, so a press at 800 misses it, and the movement that follows
    // must not start a gesture either.
    press(bar, {800, 12});
    move(bar, {900, 12});
    release(bar, {900, 12});
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(selects, 0);
}

TEST_F(IntervalFixture, HidingDuringADragEndsTheGestureOnce) {
    press(bar, {300, 12});
    move(bar, {320, 12});
    // The 20 points moved have already opened the bracket. Hiding must close it, since a hidden
    // bar may get no release, and a release that does arrive must not close it again.
    bar.hide();
    EXPECT_EQ(editing.began, 1);
    EXPECT_EQ(editing.ended, 1);
    release(bar, {320, 12});
    EXPECT_EQ(editing.ended, 1);
}

TEST_F(IntervalFixture, AssistiveStepsMoveAGripByTheMinimumLength) {
    // The first argument names the grip, -1 for the start and 1 for the end, and the second is
    // true for a step towards later times.
    bar.accessibilityAdjust(1, true);
    EXPECT_EQ(changes.back(), (std::pair{2.0, 4.0 + 1.0 / 30}));
    auto parameters = bar.parameters();
    parameters.start = 0.01;
    bar.setParameters(parameters);
    bar.accessibilityAdjust(-1, false);
    // 0.01 - 1/30 is below zero and is clamped to 0. The end is 4 again, because the first step
    // was reported but not written into the parameters.
    EXPECT_EQ(changes.back(), (std::pair{0.0, 4.0}));
    // Each step also selects the effect and forms a complete bracket of its own.
    EXPECT_EQ(selects, 2);
    EXPECT_EQ(editing.began, 2);
    EXPECT_EQ(editing.ended, 2);
}

TEST(EffectTimelineInterval, DerivedValuesAndLabel) {
    EffectTimelineInterval bar(
        {QStringLiteral("Title"), QStringLiteral("textformat"), 1.5, 3, 0, 0.5, false, false});
    // A lane of zero duration counts as 0.001 s, which keeps the conversion between time and
    // points from dividing by zero. The minimum length comes down from 1/30 s to the same value,
    // since it cannot exceed the lane.
    EXPECT_EQ(bar.effectiveDuration(), 0.001);
    EXPECT_EQ(bar.minimumLength(), 0.001);
    EXPECT_EQ(bar.accessibilityLabel(), QStringLiteral("Title, 00:00:01.500 — 00:00:03.000"));
    // A time beyond the lane is drawn at its right edge; the bar is at least 1 point wide.
    EXPECT_EQ(bar.barRect(), QRectF(0.5, 0, 1, 24));

    EffectTimelineInterval wide({QStringLiteral("T"), QStringLiteral("textformat"), 5, 5, 10, 100});
    // Start and end coincide at 5 s, so the computed width of 0 is raised to 1 point to keep the
    // bar visible.
    EXPECT_EQ(wide.barRect().width(), 1);
    // Grips stay 5 points from either edge of the lane.
    wide.setParameters({QStringLiteral("T"), QStringLiteral("textformat"), 0, 10, 10, 100});
    EXPECT_EQ(wide.gripRect(-1).center().x(), 5);
    EXPECT_EQ(wide.gripRect(1).center().x(), 95);
}

TEST(EffectTimelineInterval, AStepUsesTheMinimumDurationAndPlainTimelineFocus) {
    EffectTimelineInterval bar({QStringLiteral("T"), QStringLiteral("textformat"), 0, 0.5, 2, 0.5,
                                false, true, 0.1, QColor(), 24, 24, false});
    std::pair<double, double> last{-1, -1};
    bar.onChange = [&](double start, double end) { last = {start, end}; };
    std::vector<bool> focus;
    bar.focusTimeline = [&](bool deletion) { focus.push_back(deletion); };
    bar.accessibilityAdjust(1, true);
    // The step follows the minimum duration of 0.1 s given in the parameters, not 1/30 s: 0.5 +
    // 0.1 = 0.6.
    EXPECT_EQ(last, (std::pair{0.0, 0.6}));
    // The false that closes the parameter list arrives here as the argument. The fixture leaves
    // that parameter at its default and gets true.
    EXPECT_EQ(focus, (std::vector<bool>{false}));
}

// The bar keeps what it painted: a repaint after a change shows the change, and what it shows
// from its kept picture is what a bar made afresh with the same parameters paints.
TEST(EffectTimelineInterval, ARepaintShowsEveryChangeAndTheKeptPictureIsTheFreshOne) {
    const EffectTimelineInterval::Parameters plain{
        QStringLiteral("Музыка"), QStringLiteral("waveform"), 2, 4, 10, 400};
    EffectTimelineInterval bar(plain);
    const QImage first = bar.grab().toImage();
    EXPECT_EQ(bar.grab().toImage(), first) << "a repaint without a change";

    EffectTimelineInterval::Parameters selected = plain;
    selected.selected = true;
    EffectTimelineInterval::Parameters renamed = plain;
    renamed.title = QStringLiteral("Голос за кадром");
    EffectTimelineInterval::Parameters moved = plain;
    moved.start = 5;
    moved.end = 7;
    EffectTimelineInterval::Parameters tinted = plain;
    tinted.color = Qt::red;
    // The four variants alter the selection, the title, the position and the colour. A new
    // parameter that affects painting belongs here too, as a kept picture that ignores it would go
    // on showing the old state.
    for (const auto& changed : {selected, renamed, moved, tinted}) {
        bar.setParameters(changed);
        const QImage shown = bar.grab().toImage();
        EXPECT_NE(shown, first) << changed.title.toStdString();
        // A new bar has no kept picture, so what it paints serves as the reference.
        EXPECT_EQ(shown, EffectTimelineInterval(changed).grab().toImage())
            << changed.title.toStdString();
        // Going back to the plain parameters is a change as well: it must bring back the first
        // picture, and it gives the next variant the same starting point.
        bar.setParameters(plain);
        EXPECT_EQ(bar.grab().toImage(), first);
    }
}

} // namespace
