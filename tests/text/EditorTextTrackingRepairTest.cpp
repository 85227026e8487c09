/*
 * Checks how new tracker samples for one stretch are merged into a text's existing tracking: where
 * the stretch ends, which box seeds it, and what becomes of samples, keys and repair ranges. The
 * tests share a text whose old path runs at y 0.5, while the new samples run at y 0.3, so a merged
 * sample can be traced to its origin. Most tests pass newTrack's samples to merging with the
 * matching range, then read the returned overlay or expect a typed error.
 */
#include "text/EditorTextTrackingRepair.h"

#include "core/MorvaneError.h"
#include "tracking/TrackingReprojectionError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace morvane;
namespace Repair = EditorTextTrackingRepair;

namespace {

using Center = ReframeSample::Center;

// A tracked text over 0…10 s: samples each second moving right from x 0.2 by 0.05 a second.
VideoTextOverlay trackedText() {
    VideoTextOverlay text;
    text.start = 0;
    text.end = 10;
    text.trackingBox = SubjectBox{0.1, 0.4, 0.2, 0.2};
    std::vector<ReframeSample> samples;
    // The expected values below come from this line: at 6 s the old centre is (0.5, 0.5), at 8 s
    // (0.6, 0.5).
    for (int k = 0; k <= 10; ++k)
        samples.push_back({double(k), 0.2 + 0.05 * k, 0.5, true, std::nullopt});
    text.trackingSamples = CowVector<ReframeSample>(std::move(samples));
    return text;
}

// The incoming offset is not zero, so a merge that reset or recomputed a neighbouring key would
// show when whole keys are compared.
TextTrackingKey keyAt(double time) {
    TextTrackingKey key;
    key.time = time;
    key.box = {0.3, 0.3, 0.2, 0.2};
    key.automaticCenter = {0.5, 0.5};
    key.incomingOffset = {0.01, -0.02};
    key.incomingBox = {0, 0, 0.2, 0.2};
    return key;
}

// New samples from `from` to `to` every half second at y 0.3, x rising from 0.6.
std::vector<ReframeSample> newTrack(double from, double to, bool lastConfident = true) {
    std::vector<ReframeSample> samples;
    // The margin keeps the loop from adding a sample at `to`, which the line after it adds with
    // its own confidence. From 6 to 10 this gives eight samples, 6 to 9.5, and then the one at 10.
    for (double t = from; t < to - 1e-9; t += 0.5)
        samples.push_back({t, 0.6 + 0.01 * (t - from), 0.3, true, std::nullopt});
    samples.push_back({to, 0.6 + 0.01 * (to - from), 0.3, lastConfident, std::nullopt});
    return samples;
}

// Only `Error` is given by the caller; the other types are deduced. An exception of another type
// is not caught here and fails the test in GoogleTest.
template <typename Error, typename Case, typename Call>
void expectThrows(Call&& call, Case expected, const char* name) {
    try {
        call();
        ADD_FAILURE() << name << ": no error";
    } catch (const Error& error) {
        EXPECT_EQ(error.errorCase(), expected) << name;
    }
}

TEST(EditorTextTrackingRepair, IntervalEndsAtTheNextKeyOrTheEnd) {
    VideoTextOverlay text = trackedText();
    text.trackingKeys = {keyAt(4), keyAt(7)};
    struct Case {
        double from;
        std::optional<TextTrackingRepairRange> expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // From 1 the next key is at 4; from 8 no key follows, so the text's end at 10 closes the
    // stretch. At 10 nothing is left to repair, and a time before the start or NaN gives no
    // stretch either.
    const Case cases[] = {
        {1, TextTrackingRepairRange{1, 4}},
        // A key 0.5 µs later is the key at the time, not the next one.
        {4 - 0.0000005, TextTrackingRepairRange{4 - 0.0000005, 7}},
        {4, TextTrackingRepairRange{4, 7}},
        {8, TextTrackingRepairRange{8, 10}},
        {10, std::nullopt},
        {-1, std::nullopt},
        {nan, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Repair::interval(text, c.from), c.expected) << c.from;
}

TEST(EditorTextTrackingRepair, SeedIsTheKeyBoxElseTheTrackedRegion) {
    VideoTextOverlay text = trackedText();
    EXPECT_EQ(Repair::seed(text, 2), text.trackingROI(2, false));
    text.trackingKeys = {keyAt(4)};
    // The time is 0.5 µs after the key and still counts as the key's own, so the tolerance holds
    // on this side of a key too.
    EXPECT_EQ(Repair::seed(text, 4.0000005), keyAt(4).box);
}

TEST(EditorTextTrackingRepair, TheLastStretchGoesOnOrJumpsBackToTheOldPath) {
    const VideoTextOverlay text = trackedText();
    const SubjectBox seed{0.5, 0.2, 0.2, 0.2};

    // To the end with no old sample after it: the new track goes on to the end.
    const VideoTextOverlay toEnd = Repair::merging(text, newTrack(6, 10, false), {6, 10}, seed);
    const std::vector<ReframeSample>& s = toEnd.trackingSamples->vector();
    EXPECT_EQ(s.front().time, 0);
    // The old samples at 0 to 5 s keep indexes 0 to 5, and the new track begins at index 6. The
    // old samples from 6 s on are replaced.
    EXPECT_EQ(s[5].time, 5);
    EXPECT_EQ(s[6].time, 6);
    EXPECT_NEAR(s[6].centerX, 0.6, 1e-12);
    // The start sample remembers where the old path arrived.
    EXPECT_EQ(s[6].incomingCenter, (Center{0.5, 0.5}));
    EXPECT_EQ(s.back().time, 10);
    EXPECT_NEAR(s.back().centerX, 0.64, 1e-12);
    EXPECT_FALSE(s.back().confident);
    // Six old samples before the stretch, eight new ones from 6 to 9.5 s, and the last at 10 s.
    EXPECT_EQ(s.size(), 6u + 8u + 1u);
    EXPECT_EQ(toEnd.trackingRepairs, (std::vector<TextTrackingRepairRange>{{6, 10}}));
    // The text had no key, so this one was made by the repair: it stands at the start of the
    // stretch and holds the seed box.
    ASSERT_EQ(toEnd.trackingKeys.size(), 1u);
    EXPECT_EQ(toEnd.trackingKeys[0].time, 6);
    EXPECT_FALSE(toEnd.trackingKeys[0].overridesVerifiedPath);
    EXPECT_EQ(toEnd.trackingKeys[0].box, seed);

    // Up to a key with the old path after it: the path jumps back to the old one at the key.
    VideoTextOverlay keyed = text;
    // The key at 8 makes {6, 8} a stretch that merging accepts, with old samples left after it.
    keyed.trackingKeys = {keyAt(8)};
    const VideoTextOverlay jumped = Repair::merging(keyed, newTrack(6, 8), {6, 8}, seed);
    const std::vector<ReframeSample>& j = jumped.trackingSamples->vector();
    const auto atEight = std::find_if(j.begin(), j.end(), [](auto& x) { return x.time == 8; });
    ASSERT_NE(atEight, j.end());
    EXPECT_NEAR(atEight->centerX, 0.6, 1e-12); // the old path at 8 s
    ASSERT_TRUE(atEight->incomingCenter);
    EXPECT_NEAR(atEight->incomingCenter->x, 0.62, 1e-12); // where the new track arrived
    EXPECT_TRUE(atEight->confident);
    // The old path's own samples go on after the key.
    EXPECT_EQ(std::next(atEight)->time, 9);
    // The repair's new key at 6 comes first, so the old key moves to index 1, otherwise unchanged.
    EXPECT_EQ(jumped.trackingKeys[1], keyed.trackingKeys[0]);
}

TEST(EditorTextTrackingRepair, UnusableTrackerResultsAreRefused) {
    const VideoTextOverlay text = trackedText();
    const SubjectBox seed{0.5, 0.2, 0.2, 0.2};
    using Case = MorvaneError::Case;
    // Each call breaks one rule and expects the same error case, so the name is what tells a
    // failing call from the others.
    const auto refuses = [&](std::vector<ReframeSample> samples, TextTrackingRepairRange range,
                             const char* name) {
        expectThrows<MorvaneError>([&] { Repair::merging(text, samples, range, seed); },
                                   Case::invalidRange, name);
    };
    refuses({{6, 0.5, 0.5, true, std::nullopt}}, {6, 10}, "one sample");
    // The samples start and end where the range does, which leaves the second one at 8 s as the
    // reason to refuse.
    refuses({{6, 0.5, 0.5, true, std::nullopt},
             {8, 0.5, 0.5, true, std::nullopt},
             {8, 0.5, 0.5, true, std::nullopt},
             {10, 0.5, 0.5, true, std::nullopt}},
            {6, 10}, "a repeated time");
    refuses(newTrack(6.5, 10), {6, 10}, "starting late");
    refuses(newTrack(6, 9), {6, 10}, "ending early");
    // The samples fit the range here; it is the range that is wrong, since this text has no key at
    // 9 and ends at 10.
    refuses(newTrack(6, 10), {6, 9}, "a stretch that no longer ends at a key or the end");
    refuses(newTrack(6, 11), {6, 11}, "past the text's end");
    std::vector<ReframeSample> outside = newTrack(6, 10);
    // Index 2 is the sample at 7 s, inside the stretch: a check of the first and last samples
    // alone would miss it.
    outside[2].centerX = 1.2;
    refuses(outside, {6, 10}, "a centre off the frame");
}

TEST(EditorTextTrackingRepair, RepairRangesJoinOnlyWhenTheyOverlap) {
    struct Case {
        TextTrackingRepairRange existing;
        std::vector<TextTrackingRepairRange> expected;
    };
    // The repair is {2, 3} each time. {1, 2} only touches it at 2 and stays separate, {1, 2.5}
    // overlaps it and they become {1, 3}, and {4, 5} lies apart and comes after it in order of
    // time.
    const Case cases[] = {
        {{1, 2}, {{1, 2}, {2, 3}}},
        {{1, 2.5}, {{1, 3}}},
        {{4, 5}, {{2, 3}, {4, 5}}},
    };
    for (const Case& c : cases) {
        VideoTextOverlay text = trackedText();
        text.trackingRepairs = {c.existing};
        // Without a key at 3 the range would end neither at a key nor at the text's end, and
        // merging would refuse it.
        text.trackingKeys = {keyAt(3)};
        const VideoTextOverlay merged =
            Repair::merging(text, newTrack(2, 3), {2, 3}, {0.5, 0.2, 0.2, 0.2});
        EXPECT_EQ(merged.trackingRepairs, c.expected) << c.existing.start << "…" << c.existing.end;
    }
}

TEST(EditorTextTrackingRepair, APositionThatCannotBeCarriedBackStoresNothing) {
    VideoTextOverlay text = trackedText();
    // The same state serves as both canvases of the projection, so the cut in the time map is all
    // that sets them apart.
    TrackingCanvasState canvas;
    canvas.sourceIdentity = QString(64, u'a');
    canvas.clockIdentity = QString(64, u'c');
    canvas.sourceWidth = 1920;
    canvas.sourceHeight = 1080;
    // The montage cut 2.4…2.6 s out: nothing shown then maps back to the track's canvas.
    text.trackingProjection =
        TrackingProjection::make(canvas, canvas, std::nullopt, std::nullopt, std::nullopt,
                                 CowVector<TrackingAnchorTimeMap>{{0, 2.4, 0}, {2.6, 10, 2.6}});
    // Makes sure the error expected below comes from the repair and not from a text that was
    // invalid to begin with.
    ASSERT_TRUE(text.isValid());
    const VideoTextOverlay before = text;
    // newTrack(1, 10) has a sample every half second, and the one at 2.5 s falls into the gap
    // between 2.4 and 2.6. A track from 3 s on has none there.
    expectThrows<TrackingReprojection::ProjectionError>(
        [&] {
            Repair::merging(text, newTrack(1, 10), {1, 10}, {0.5, 0.2, 0.2, 0.2});
        },
        TrackingReprojection::ProjectionError::Case::ambiguous, "inner sample at 2.5 s");
    EXPECT_EQ(text, before);
    // Away from the cut the same repair goes through.
    EXPECT_NO_THROW(Repair::merging(text, newTrack(3, 10), {3, 10}, {0.5, 0.2, 0.2, 0.2}));
}

TEST(EditorTextTrackingRepair, TheKeyAtTheRepairTimeIsReplacedAndOthersStayExactly) {
    // The neighbours get offsets unlike the one keyAt gives, and the middle key an override, so
    // that a change to the first or a leftover of the second shows in the comparisons.
    VideoTextOverlay text = trackedText();
    TextTrackingKey before = keyAt(1);
    before.incomingOffset = {0.03, 0.04};
    TextTrackingKey at = keyAt(4);
    at.overridesVerifiedPath = true;
    TextTrackingKey after = keyAt(7);
    after.incomingOffset = {-0.05, 0.02};
    text.trackingKeys = {before, at, after};

    const SubjectBox seed{0.5, 0.25, 0.15, 0.2};
    // The range starts on the key at 4 and ends at the next one, so both ends of the stretch fall
    // on existing keys.
    const VideoTextOverlay merged = Repair::merging(text, newTrack(4, 7), {4, 7}, seed);
    ASSERT_EQ(merged.trackingKeys.size(), 3u);
    EXPECT_EQ(merged.trackingKeys[0], before);
    EXPECT_EQ(merged.trackingKeys[2], after);
    // Still three keys: the one at 4 s keeps its id, takes the seed as its box and loses its
    // override, with no second key beside it.
    EXPECT_EQ(merged.trackingKeys[1].id, at.id);
    EXPECT_EQ(merged.trackingKeys[1].box, seed);
    EXPECT_FALSE(merged.trackingKeys[1].overridesVerifiedPath);
}

} // namespace
