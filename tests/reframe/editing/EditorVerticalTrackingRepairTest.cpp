/*
 * Checks the edits that change a tracked path or the manual keys laid over it, for whole plans and
 * for single panels. A tracked piece is spliced into an old path and recorded as a repair, while a
 * manual correction writes a key and cuts the repairs it covers. Where one path hands over to
 * another, the sample or key at the seam stores the centre the window arrives from, so that it
 * jumps there and does not glide. The edits return a new value, and the tests compare it with the
 * plan or panel they passed in.
 */
#include "reframe/editing/EditorVerticalTrackingRepair.h"

#include "core/MorvaneError.h"
#include "reframe/TimedVerticalReframe.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace morvane {
namespace {

namespace Repair = EditorVerticalTrackingRepair;
using Center = ReframeSample::Center;
using Ranges = std::vector<BaseTimelineRange>;

// The incoming centre is where the path arrives just before this time, and x and y are where it
// goes on from. When the two differ, the window jumps at this sample.
ReframeSample sample(double time, double x, double y = 0.5, bool confident = true,
                     std::optional<Center> incoming = std::nullopt) {
    return {time, x, y, confident, incoming};
}

// [start, end] of a 1920 × 1080 source with the given path.
VerticalReframe plan(double start, double end, std::vector<ReframeSample> samples) {
    VerticalReframe p;
    p.start = start;
    p.end = end;
    p.sourceWidth = 1920;
    p.sourceHeight = 1080;
    p.subject = {0.4, 0.4, 0.2, 0.2};
    p.samples = CowVector<ReframeSample>(std::move(samples));
    return p;
}

// [0, 10] sampled every second, moving right by 0.02 a second from x = 0.3.
VerticalReframe everySecond() {
    // The seam values expected below come from this line: 0.34 at 2, 0.36 at 3 and, between two
    // samples, 0.37 at 3.5.
    std::vector<ReframeSample> samples;
    for (int t = 0; t <= 10; ++t)
        samples.push_back(sample(t, 0.3 + 0.02 * t));
    return plan(0, 10, samples);
}

// A fresh id for each key lets the removal tests address exactly one of them.
ManualReframeKey key(double time, double x, double y = 0.5, bool jump = false,
                     std::optional<Center> incoming = std::nullopt) {
    return {QUuid::createUuid(), time, x, y, jump, incoming};
}

// Callers list the keys by rising time and put the first one at the range's start, so the window
// has a manual centre from the first moment of the range.
ManualReframeRange range(double start, double end, std::vector<ManualReframeKey> keys) {
    ManualReframeRange r;
    r.start = start;
    r.end = end;
    r.keys = CowVector<ManualReframeKey>(std::move(keys));
    return r;
}

std::vector<double> timesOf(const CowVector<ReframeSample>& samples) {
    std::vector<double> times;
    for (const ReframeSample& s : samples)
        times.push_back(s.time);
    return times;
}

// Answers true only for a MorvaneError of the case invalidRange. Another case answers false, and
// an exception of a foreign type passes through and fails the test, so a crash for the wrong
// reason does not count as a refusal.
bool refused(const std::function<void()>& work) {
    try {
        work();
    } catch (const MorvaneError& e) {
        return e.errorCase() == MorvaneError::Case::invalidRange;
    }
    return false;
}

// The assertion leaves only this helper when the centre is missing. It keeps the empty optional
// from being read, while the calling test goes on.
void expectCenter(const std::optional<Center>& actual, const Center& expected) {
    ASSERT_TRUE(actual);
    EXPECT_NEAR(actual->x, expected.x, 1e-12);
    EXPECT_NEAR(actual->y, expected.y, 1e-12);
}

TEST(TrackingRepairs, FreeStretchEndsAtTheNextManualBoundary) {
    VerticalReframe p = everySecond();
    p.manualRanges = {range(4, 6, {key(4, 0.5), key(5.5, 0.5)})};
    struct Case {
        double from;
        std::optional<BaseTimelineRange> expected;
    };
    // The boundaries are the range's start 4, its key 5.5 and its end 6. A start just past 4 has
    // that boundary behind it and runs to 5.5. At the plan's end no time is left, and −1 lies
    // before the plan, so both give nothing.
    for (const Case& c :
         {Case{1, BaseTimelineRange{1, 4}}, Case{4.0000005, BaseTimelineRange{4.0000005, 5.5}},
          Case{5.6, BaseTimelineRange{5.6, 6}}, Case{10, std::nullopt}, Case{-1, std::nullopt}})
        EXPECT_EQ(Repair::interval(p, c.from, 10), c.expected) << c.from;
    // No manual boundary follows 7, so the limit passed in ends the stretch.
    EXPECT_EQ(Repair::interval(p, 7, 8.5), (BaseTimelineRange{7, 8.5}));
}

TEST(TrackingRepairs, RepairListsCutAndAdd) {
    // A cut inside a repair leaves both ends, and repairs that only touch the cut stay whole
    // without leaving empty pieces.
    EXPECT_EQ(Repair::removing(Ranges{{2, 7}}, 3, 6), (Ranges{{2, 3}, {6, 7}}));
    EXPECT_EQ(Repair::removing(Ranges{{2, 3}, {5, 7}}, 3, 5), (Ranges{{2, 3}, {5, 7}}));
    // The new repair takes its time from the old one: 2–3.5 shrinks to 2–3. The two touch but are
    // not merged, and the list stays sorted by time.
    EXPECT_EQ(Repair::adding(Ranges{{2, 3.5}}, 3, 5), (Ranges{{2, 3}, {3, 5}}));
    EXPECT_EQ(Repair::adding(Ranges{{6, 8}}, 1, 2), (Ranges{{1, 2}, {6, 8}}));
}

TEST(TrackingRepairs, PieceSplicedIntoAPlanJumpsInAndBack) {
    const VerticalReframe old = everySecond();
    const VerticalReframe piece =
        plan(2, 3.5, {sample(2, 0.6, 0.4), sample(3, 0.62, 0.4), sample(3.5, 0.64, 0.4)});
    const VerticalReframe spliced = Repair::replacing(old, piece);
    // The piece's samples replace the old ones at 2 and 3. Its end at 3.5 gets a sample although
    // the old path had none there, because the way back needs a place to jump.
    EXPECT_EQ(timesOf(spliced.samples),
              (std::vector<double>{0, 1, 2, 3, 3.5, 4, 5, 6, 7, 8, 9, 10}));
    // The new centre is the piece's, and the incoming one is the old path at 2: 0.3 + 0.02 × 2 =
    // 0.34.
    const ReframeSample& in = spliced.samples[2];
    EXPECT_EQ(in.centerX, 0.6);
    expectCenter(in.incomingCenter, {0.34, 0.5});
    EXPECT_EQ(spliced.samples[3], piece.samples[1]);
    // At the end the roles swap. The centre is the old path halfway between 0.36 and 0.38, and the
    // window arrives from the piece's last centre.
    const ReframeSample& back = spliced.samples[4];
    EXPECT_NEAR(back.centerX, 0.37, 1e-12);
    EXPECT_TRUE(back.confident);
    expectCenter(back.incomingCenter, {0.64, 0.4});
    EXPECT_EQ(spliced.trackingRepairs, (Ranges{{2, 3.5}}));
    EXPECT_EQ(spliced.subject, old.subject);

    // A second piece over the repair splits it.
    const VerticalReframe second =
        Repair::replacing(spliced, plan(3, 5, {sample(3, 0.5), sample(5, 0.5)}));
    EXPECT_EQ(second.trackingRepairs, (Ranges{{2, 3}, {3, 5}}));

    // A piece that reaches the plan's end ends the path without a jump back.
    const VerticalReframe tail =
        Repair::replacing(old, plan(8, 10, {sample(8, 0.5), sample(10, 0.55, 0.45, false)}));
    // Full equality also covers the unsure flag and the absence of an incoming centre.
    EXPECT_EQ(tail.samples.back(), sample(10, 0.55, 0.45, false));
}

TEST(TrackingRepairs, SplicesRefuseWhatTheyCannotTake) {
    VerticalReframe keyed = everySecond();
    keyed.manualRanges = {range(4, 6, {key(4, 0.5)})};
    // The piece would cover the manual key at 4, and a splice must not run over manual work.
    const VerticalReframe piece = plan(3, 5, {sample(3, 0.5), sample(5, 0.5)});
    EXPECT_TRUE(refused([&] { Repair::replacing(keyed, piece); }));

    // Plans with stacked halves or with timed plans inside are refused as targets for the same
    // piece.
    const VerticalReframe halves = VerticalReframe::stacked(0, 10, 1920, 1080);
    EXPECT_TRUE(refused([&] { Repair::replacing(halves, piece); }));
    VerticalReframe montage = everySecond();
    montage.timelinePlans = CowVector<TimedVerticalReframe>{{0, 10, everySecond()}};
    EXPECT_TRUE(refused([&] { Repair::replacing(montage, piece); }));
    // The piece must come from a source of the same pixel size as the plan's.
    VerticalReframe otherSource = piece;
    otherSource.sourceWidth = 1280;
    EXPECT_TRUE(refused([&] { Repair::replacing(everySecond(), otherSource); }));
    // The piece ends at 11, one second past the plan's end.
    EXPECT_TRUE(refused([&] {
        Repair::replacing(everySecond(), plan(9, 11, {sample(9, 0.5), sample(11, 0.5)}));
    }));
}

TEST(TrackingRepairs, PanelTrackedForTheFirstTimeHoldsItsAnchorAround) {
    // This panel has no samples yet, so there is no old path to return to. The splice has to build
    // what surrounds the piece.
    SmartPanel panel;
    panel.manualRanges = std::vector{range(5, 7, {key(5, 0.3)})};
    VerticalReframe piece =
        plan(2, 4, {sample(2, 0.6, 0.4), sample(3, 0.62, 0.4), sample(4, 0.64, 0.4)});
    piece.subject = {0.4, 0.3, 0.2, 0.2};
    const SmartPanel tracked = Repair::replacing(panel, piece);
    // The anchor is the centre of the piece's subject: 0.4 + 0.2 / 2 = 0.5 across and 0.3 + 0.2 /
    // 2 = 0.4 down.
    const Center anchor{0.5, 0.4};
    // The samples at 0 and 7 hold the anchor before and after the piece. The last one stands at
    // the end of the manual range, so the path reaches as far as the panel's manual work.
    EXPECT_EQ(timesOf(tracked.samples), (std::vector<double>{0, 2, 3, 4, 7}));
    EXPECT_EQ(tracked.samples[0], sample(0, 0.5, 0.4));
    expectCenter(tracked.samples[1].incomingCenter, anchor);
    // Back to the anchor at 4, because a manual range ends after the piece.
    EXPECT_EQ(tracked.samples[3].centerX, 0.5);
    expectCenter(tracked.samples[3].incomingCenter, {0.64, 0.4});
    EXPECT_EQ(tracked.samples[4], sample(7, 0.5, 0.4));
    EXPECT_EQ(tracked.subjectTime, 2);
    EXPECT_EQ(tracked.subject, piece.subject);
    expectCenter(tracked.framingAnchor, anchor);
    EXPECT_EQ(tracked.trackingRepairs, (Ranges{{2, 4}}));

    // A piece across the manual key is refused.
    EXPECT_TRUE(refused([&] {
        Repair::replacing(panel, plan(4, 6, {sample(4, 0.5), sample(6, 0.5)}));
    }));
}

TEST(TrackingRepairs, PanelSeamsFollowTheRegionRuleThroughUnsureSamples) {
    // The old path is unsure from 0 to 4: the region rule holds 0.2 up to the piece, where the
    // plan's own path would glide towards 0.6.
    SmartPanel panel;
    panel.samples = CowVector<ReframeSample>{sample(0, 0.2, 0.5, false), sample(4, 0.6)};
    const SmartPanel tracked =
        Repair::replacing(panel, plan(2, 3, {sample(2, 0.9), sample(3, 0.8)}));
    EXPECT_EQ(timesOf(tracked.samples), (std::vector<double>{0, 2, 3, 4}));
    // A straight glide from 0.2 to 0.6 would already be at 0.4 here, and at 0.5 by the piece's end
    // at 3.
    expectCenter(tracked.samples[1].incomingCenter, {0.2, 0.5});
    // Back onto the old path at 3, still held at 0.2 and still unsure.
    EXPECT_EQ(tracked.samples[2].centerX, 0.2);
    EXPECT_FALSE(tracked.samples[2].confident);
    expectCenter(tracked.samples[2].incomingCenter, {0.8, 0.5});
    // A panel that already has a path takes its anchor from the old centre 0.2, not from the
    // piece's subject, whose centre is 0.5.
    expectCenter(tracked.framingAnchor, {0.2, 0.5});
}

} // namespace
} // namespace morvane

namespace morvane {
namespace {

TEST(ManualKeyEdits, CorrectionOpensARangeUpToTheNextBoundary) {
    VerticalReframe p = everySecond();
    // The correction at 3 falls inside this repair. Manual framing takes over from there, so only
    // 1–3 may remain recorded as repaired.
    p.trackingRepairs = Ranges{{1, 4}};
    const VerticalReframe once = Repair::correcting(p, {0.7, 0.4}, 3);
    ASSERT_EQ(once.manualRanges.size(), 1u);
    const ManualReframeRange& opened = once.manualRanges[0];
    EXPECT_EQ(opened.start, 3);
    EXPECT_EQ(opened.end, 10);
    ASSERT_EQ(opened.keys.size(), 1u);
    const ManualReframeKey& k = opened.keys[0];
    EXPECT_EQ(k.time, 3);
    EXPECT_EQ(k.centerX, 0.7);
    EXPECT_TRUE(k.jump);
    // The tracked window arrives at 0.36 just before 3.
    expectCenter(k.incomingCenter, {0.36, 0.5});
    EXPECT_EQ(once.trackingRepairs, (Ranges{{1, 3}}));
    // The key rules from its own time on: at 3 the crop is already centred on 0.7 × 1920 = 1344
    // source pixels.
    EXPECT_NEAR(once.cropRect(3).center().x(), 0.7 * 1920, 1e-9);

    // With a range [6, 8) ahead the new range stops there, and so does the cut of repairs.
    p.manualRanges = {range(6, 8, {key(6, 0.5)})};
    p.trackingRepairs = Ranges{{2, 7}};
    const VerticalReframe before = Repair::correcting(p, {0.7, 0.4}, 3);
    ASSERT_EQ(before.manualRanges.size(), 2u);
    EXPECT_EQ(before.manualRanges[0].start, 3);
    EXPECT_EQ(before.manualRanges[0].end, 6);
    EXPECT_EQ(before.manualRanges[1], p.manualRanges[0]);
    EXPECT_EQ(before.trackingRepairs, (Ranges{{2, 3}, {6, 7}}));
}

TEST(ManualKeyEdits, CorrectionInsideARangeAddsOrReaimsAKey) {
    VerticalReframe p = everySecond();
    p.manualRanges = {range(6, 8, {key(6, 0.5)})};
    // Time 6.5 lies inside the range, so no second range opens. The new key arrives from 0.5, the
    // centre that the key at 6 has held until then.
    const VerticalReframe added = Repair::correcting(p, {0.6, 0.5}, 6.5);
    ASSERT_EQ(added.manualRanges[0].keys.size(), 2u);
    EXPECT_EQ(added.manualRanges[0].keys[0], p.manualRanges[0].keys[0]);
    EXPECT_EQ(added.manualRanges[0].keys[1].time, 6.5);
    expectCenter(added.manualRanges[0].keys[1].incomingCenter, {0.5, 0.5});

    // A time this close to an existing key aims that key anew and keeps its id and its time of
    // exactly 6. The centre is clamped to 0…1, so 1.3 becomes 1 and −0.2 becomes 0.
    const VerticalReframe moved = Repair::correcting(p, {1.3, -0.2}, 6.0000004);
    ASSERT_EQ(moved.manualRanges[0].keys.size(), 1u);
    const ManualReframeKey& k = moved.manualRanges[0].keys[0];
    EXPECT_EQ(k.id, p.manualRanges[0].keys[0].id);
    EXPECT_EQ(k.time, 6);
    EXPECT_EQ(k.centerX, 1);
    EXPECT_EQ(k.centerY, 0);
}

TEST(ManualKeyEdits, CorrectionsThatCannotApplyLeaveThePlan) {
    // Unlike a splice, a correction that cannot apply does not throw but returns an equal plan.
    // The cases are stacked halves, a time at the plan's end, where a range would have no length,
    // and a centre that is not a number.
    const VerticalReframe halves = VerticalReframe::stacked(0, 10, 1920, 1080);
    EXPECT_EQ(Repair::correcting(halves, {0.5, 0.5}, 3), halves);
    const VerticalReframe p = everySecond();
    EXPECT_EQ(Repair::correcting(p, {0.5, 0.5}, 10), p);
    EXPECT_EQ(Repair::correcting(p, {std::numeric_limits<double>::quiet_NaN(), 0.5}, 3), p);
}

TEST(ManualKeyEdits, RemovingKeysShrinksRangesAndReaimsTheFollowingJump) {
    VerticalReframe p = everySecond();
    const ManualReframeKey k3 = key(3, 0.4, 0.5);
    const ManualReframeKey k5 = key(5, 0.6, 0.5);
    // The stored incoming centre 0.9 matches no other key, so a value left stale after a removal
    // would show.
    const ManualReframeKey k7 = key(7, 0.45, 0.5, true, Center{0.9, 0.5});
    p.manualRanges = {range(3, 8, {k3, k5, k7})};

    const VerticalReframe withoutFirst = Repair::removing(p, k3.id);
    // The range begins at its first remaining key, so the time from 3 to 5 is no longer manual.
    EXPECT_EQ(withoutFirst.manualRanges[0].start, 5);
    EXPECT_EQ(withoutFirst.manualRanges[0].keys.size(), 2u);

    // The window now holds the key at 3 until the jump at 7.
    const VerticalReframe withoutMiddle = Repair::removing(p, k5.id);
    ASSERT_EQ(withoutMiddle.manualRanges[0].keys.size(), 2u);
    expectCenter(withoutMiddle.manualRanges[0].keys[1].incomingCenter, {0.4, 0.5});

    // A following key without an incoming centre is left alone.
    p.manualRanges = {range(3, 8, {k3, k5, key(7, 0.45)})};
    const VerticalReframe plain = Repair::removing(p, k5.id);
    EXPECT_EQ(plain.manualRanges[0].keys[1], p.manualRanges[0].keys[2]);

    // A range cannot exist without keys, so it goes together with its only one. An unknown id
    // changes nothing.
    p.manualRanges = {range(3, 8, {k3})};
    EXPECT_TRUE(Repair::removing(p, k3.id).manualRanges.empty());
    EXPECT_EQ(Repair::removing(p, QUuid::createUuid()), p);
}

TEST(ManualKeyEdits, PanelKeys) {
    SmartPanel panel;
    panel.source = {0.25, 0.25, 0.5, 0.5};
    panel.trackingRepairs = Ranges{{0, 10}};
    // A panel has no end of its own here, so the caller passes it: the key stands at 2 and the
    // range runs to 6. The repair 0–10 loses exactly that span.
    const SmartPanel corrected = Repair::correcting(panel, {0.8, 0.2}, 2, 6);
    ASSERT_TRUE(corrected.manualRanges);
    ASSERT_EQ(corrected.manualRanges->size(), 1u);
    EXPECT_EQ((*corrected.manualRanges)[0].end, 6);
    // The panel rests on its source: it arrives at the source centre.
    expectCenter((*corrected.manualRanges)[0].keys[0].incomingCenter, {0.5, 0.5});
    EXPECT_EQ(corrected.trackingRepairs, (Ranges{{0, 2}, {6, 10}}));
    expectCenter(corrected.center(3), {0.8, 0.2});

    const QUuid only = (*corrected.manualRanges)[0].keys[0].id;
    // Removing the only key clears the optional itself and leaves no empty list behind. The
    // repairs cut by the correction do not come back.
    const SmartPanel removed = Repair::removing(corrected, only);
    EXPECT_FALSE(removed.manualRanges);
    EXPECT_EQ(removed.trackingRepairs, corrected.trackingRepairs);
    EXPECT_EQ(Repair::removing(corrected, QUuid::createUuid()), corrected);
    EXPECT_FALSE(Repair::clearing(corrected).manualRanges);
    // A correction at the given end would open a range of no length, so the panel stays as it is.
    EXPECT_EQ(Repair::correcting(panel, {0.5, 0.5}, 6, 6), panel);
}

} // namespace
} // namespace morvane
