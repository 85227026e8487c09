/*
 * Checks editing of the tracking keys, with which a user corrects the path of a tracked text, and
 * the helpers that report on that path. correctingTracking() and removingTrackingKey() return a
 * changed copy, so the tests keep the text from before and compare the two. movingText() supplies
 * a sampled path with two keys, and path() with expectSamePath() compare drawn centres over a
 * stretch of time, which shows that an edit stays local. The remaining tests cover the time spent
 * on unsure samples and the list of times at which the tracking geometry has entries.
 */
#include "text/VideoTextTrackingKeys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace morvane;

namespace {

// A text over 0…10 s whose object moves right along a sampled path, with keys at 3 and 6 s.
VideoTextOverlay movingText() {
    // The box and the samples have to be in place before the keys, since a key is worked out
    // against the path that exists when it is added. The second key then builds on the first.
    VideoTextOverlay text;
    text.start = 0;
    text.end = 10;
    text.trackingBox = SubjectBox{0.2, 0.4, 0.2, 0.2};
    std::vector<ReframeSample> samples;
    // 21 samples, one each half second, run from x = 0.3 to 0.7. The sine adds a small wobble in
    // y, so the path isn't a plain straight line.
    for (int k = 0; k <= 20; ++k)
        samples.push_back({k * 0.5, 0.3 + k * 0.02, 0.5 + 0.01 * std::sin(k), true, std::nullopt});
    text.trackingSamples = CowVector<ReframeSample>(std::move(samples));
    text = correctingTracking(text, {0.35, 0.45, 0.2, 0.2}, 3);
    text = correctingTracking(text, {0.5, 0.35, 0.25, 0.2}, 6);
    return text;
}

// The drawn centre at 50 times over the text.
std::vector<QPointF> path(const VideoTextOverlay& text) {
    std::vector<QPointF> points;
    // The times run from 0 to 9.8, all inside the text.
    for (int k = 0; k < 50; ++k)
        points.push_back(text.center(k * 0.2));
    return points;
}

// Compares the points in from ≤ t < to. The end is left out so that a caller can pass the time of
// a new key, where the path may jump to the new box.
void expectSamePath(const VideoTextOverlay& before, const VideoTextOverlay& after, double from,
                    double to) {
    const std::vector<QPointF> a = path(before);
    const std::vector<QPointF> b = path(after);
    for (int k = 0; k < 50; ++k) {
        const double t = k * 0.2;
        if (t < from || t >= to)
            continue;
        EXPECT_NEAR(a[k].x(), b[k].x(), 1e-9) << "at " << t;
        EXPECT_NEAR(a[k].y(), b[k].y(), 1e-9) << "at " << t;
    }
}

TEST(VideoTextTrackingKeys, AKeyWithinAMicrosecondIsChangedNotAdded) {
    VideoTextOverlay text = movingText();
    std::vector<TextTrackingKey> keys = text.trackingKeys.vector();
    // Cleared so that the check below proves the correction sets it again.
    keys[0].overridesVerifiedPath = false;
    text.trackingKeys = CowVector<TextTrackingKey>(keys);

    const SubjectBox box{0.1, 0.1, 0.3, 0.3};
    // 0.5 microseconds after the key at 3, close enough to count as the same key.
    const VideoTextOverlay changed = correctingTracking(text, box, 3.0000005);
    ASSERT_EQ(changed.trackingKeys.size(), 2u);
    const TextTrackingKey& key = changed.trackingKeys[0];
    EXPECT_EQ(key.box, box);
    EXPECT_TRUE(key.overridesVerifiedPath);
    // The key keeps its own time, not the 3.0000005 that was asked for. Its incoming offset and
    // automatic centre stay as well, and just the box and the override flag change.
    EXPECT_EQ(key.time, 3);
    EXPECT_EQ(key.incomingOffset, keys[0].incomingOffset);
    EXPECT_EQ(key.automaticCenter, keys[0].automaticCenter);
}

TEST(VideoTextTrackingKeys, NewKeysKeepThePathBeforeThemAndAfterTheNextKey) {
    const VideoTextOverlay text = movingText();

    // After the last key, so no later key limits how far the change reaches.
    const VideoTextOverlay last = correctingTracking(text, {0.6, 0.2, 0.2, 0.2}, 8);
    ASSERT_EQ(last.trackingKeys.size(), 3u);
    EXPECT_EQ(last.trackingKeys[2].time, 8);
    EXPECT_TRUE(last.trackingKeys[2].overridesVerifiedPath);
    expectSamePath(text, last, 0, 8);
    // From the key on the path is at the new box, and its correction is held after it.
    const SubjectBox at = *last.trackingRawROI(8);
    EXPECT_NEAR(at.x, 0.6, 1e-9);
    EXPECT_NEAR(at.y, 0.2, 1e-9);
    // No key follows 8, so the same correction still applies at 9.5.
    EXPECT_EQ(last.trackingCorrection(9.5), last.trackingCorrection(8));

    // Between the keys at 3 and 6. The path may change from 4.5 up to 6, and from 6 on the
    // existing key has to lead it back to what it was.
    const VideoTextOverlay between = correctingTracking(text, {0.2, 0.6, 0.2, 0.2}, 4.5);
    ASSERT_EQ(between.trackingKeys.size(), 3u);
    EXPECT_EQ(between.trackingKeys[1].time, 4.5);
    expectSamePath(text, between, 0, 4.5);
    expectSamePath(text, between, 6, 10);
    // Without this, a correction that did nothing at all would pass the two comparisons above.
    EXPECT_NE(between.center(5), text.center(5));
}

TEST(VideoTextTrackingKeys, UnusableKeysLeaveTheTextAsItWas) {
    const VideoTextOverlay text = movingText();
    // 0.9 + 0.1011 = 1.0011 is past the tolerated 1.001, while 1.0009 in the next line is within
    // it.
    EXPECT_EQ(correctingTracking(text, {0.9, 0.1, 0.1011, 0.1}, 5), text) << "past 1.001";
    EXPECT_NE(correctingTracking(text, {0.9, 0.1, 0.1009, 0.1}, 5), text) << "within 1.001";
    EXPECT_EQ(correctingTracking(text, {0.1, 0.1, 0.1, 0.1}, 10.5), text) << "after the end";
    EXPECT_EQ(correctingTracking(text, {0.1, 0.1, 0.1, 0.1}, std::nan("")), text);
    // The end of the text still takes a key, although a text is no longer active there.
    EXPECT_NE(correctingTracking(text, {0.1, 0.1, 0.1, 0.1}, 10), text) << "at the end";

    VideoTextOverlay full = text;
    std::vector<TextTrackingKey> keys;
    for (std::size_t k = 0; k < VideoTextOverlay::maximumKeyCount; ++k) {
        TextTrackingKey key;
        // Steps of 900 microseconds are far above the microsecond within which two keys count as
        // one, and the last of the 10,000 lies at 8.9991, before the end at 10.
        key.time = k * 0.0009;
        key.box = {0.4, 0.4, 0.2, 0.2};
        key.incomingBox = {0, 0, 0.2, 0.2};
        keys.push_back(key);
    }
    full.trackingKeys = CowVector<TextTrackingKey>(std::move(keys));
    // 9.5 matches no existing key, so this would have to add one.
    EXPECT_EQ(correctingTracking(full, {0.1, 0.1, 0.1, 0.1}, 9.5), full) << "a 10,001st key";
    // Moving one of the 10,000 is still allowed.
    EXPECT_NE(correctingTracking(full, {0.1, 0.1, 0.1, 0.1}, 0.0009), full);
}

TEST(VideoTextTrackingKeys, AnUntrackedTextTakesTheBoxAsItsTrackingBox) {
    VideoTextOverlay text;
    text.start = 0;
    text.end = 4;
    const SubjectBox box{0.1, 0.2, 0.3, 0.4};
    const VideoTextOverlay keyed = correctingTracking(text, box, 1);
    EXPECT_EQ(keyed.trackingBox, box);
    ASSERT_EQ(keyed.trackingKeys.size(), 1u);
    // The incoming box takes its size from the new box, but its position is zero.
    EXPECT_EQ(keyed.trackingKeys[0].incomingBox, (SubjectBox{0, 0, 0.3, 0.4}));
}

TEST(VideoTextTrackingKeys, RemovingAKeyRelinksTheNextAndSplitsRepairsItKeptTo) {
    VideoTextOverlay text = correctingTracking(movingText(), {0.6, 0.3, 0.2, 0.2}, 8);
    text.trackingRepairs = {{2, 5}, {7, 9}};
    std::vector<TextTrackingKey> keys = text.trackingKeys.vector();
    // A key that doesn't override marks where a repair has to be split once the key is gone. The
    // key at 8 keeps its flag for comparison.
    keys[0].overridesVerifiedPath = false; // at 3, inside 2…5
    text.trackingKeys = CowVector<TextTrackingKey>(keys);

    // Removes the key at 3. The repair from 2 to 5 becomes 2 to 3 and 3 to 5, and the one from 7
    // to 9 doesn't contain the key and stays whole.
    const VideoTextOverlay without = removingTrackingKey(text, keys[0].id);
    ASSERT_EQ(without.trackingKeys.size(), 2u);
    EXPECT_EQ(without.trackingRepairs,
              (std::vector<TextTrackingRepairRange>{{2, 3}, {3, 5}, {7, 9}}));
    // The next key is reached as if the removed one had never been there: with no key before
    // it, without a correction.
    EXPECT_EQ(without.trackingKeys[0].incomingOffset, TextTrackingOffset::zero);
    EXPECT_EQ(without.trackingCorrection(5), TextTrackingOffset::zero);
    // The same moment was corrected before the removal, so the zero above is an effect of it.
    EXPECT_NE(text.trackingCorrection(5), TextTrackingOffset::zero);
    // Removing the middle one links the last key to the first.
    const VideoTextOverlay middleGone = removingTrackingKey(text, keys[1].id);
    // Serves as the reference: with the key at 3 alone, its correction at 8 is what the last key
    // should now be reached with.
    VideoTextOverlay firstOnly = text;
    firstOnly.trackingKeys = CowVector<TextTrackingKey>(std::vector{keys[0]});
    EXPECT_EQ(middleGone.trackingKeys[1].incomingOffset, firstOnly.trackingCorrection(8, true));
    // The last key still follows the one at 6, so removing the first leaves it untouched.
    EXPECT_EQ(without.trackingKeys[1], keys[2]);

    // An overriding key (at 8, inside 7…9) splits nothing; removing the last key changes no
    // other key.
    const VideoTextOverlay lastGone = removingTrackingKey(text, keys[2].id);
    EXPECT_EQ(lastGone.trackingRepairs, text.trackingRepairs);
    EXPECT_EQ(lastGone.trackingKeys.vector(), (std::vector{keys[0], keys[1]}));

    // An unknown id changes nothing.
    EXPECT_EQ(removingTrackingKey(text, QUuid::createUuid()), text);
}

TEST(VideoTextTrackingKeys, UncertainTimeWithinTheText) {
    struct Case {
        const char* name;
        std::vector<bool> confident; // samples at 0, 1, 2, 3 s
        double uncertain;
        std::optional<double> first;
    };
    // The text runs from 0.5 to 2.5, and an unsure sample counts from its own time to the next
    // sample, cut to the text. Unsure at 0 covers 0 to 1, of which 0.5 to 1 remains; unsure at 2
    // covers 2 to 3, of which 2 to 2.5 remains. The first uncertain time is cut the same way, so
    // it is 0.5 and not 0 in the second row.
    const Case cases[] = {
        {"unsure at 1", {true, false, true, true}, 1, 1},
        {"unsure at 0", {false, true, true, true}, 0.5, 0.5},
        {"all sure", {true, true, true, true}, 0, std::nullopt},
        {"unsure at 3, after the end", {true, true, true, false}, 0, std::nullopt},
        {"unsure at 2, to the end", {true, true, false, true}, 0.5, 2},
    };
    for (const Case& c : cases) {
        VideoTextOverlay text;
        text.start = 0.5;
        text.end = 2.5;
        text.trackingBox = SubjectBox{0.4, 0.4, 0.2, 0.2};
        std::vector<ReframeSample> samples;
        for (int k = 0; k < 4; ++k)
            samples.push_back({double(k), 0.5, 0.5, c.confident[k], std::nullopt});
        text.trackingSamples = CowVector<ReframeSample>(std::move(samples));
        EXPECT_DOUBLE_EQ(uncertainSeconds(text), c.uncertain) << c.name;
        EXPECT_EQ(firstUncertainTime(text), c.first) << c.name;
    }
    // A text without samples has no uncertain time, and the first one is empty rather than 0.
    EXPECT_EQ(uncertainSeconds(VideoTextOverlay{}), 0);
    EXPECT_FALSE(firstUncertainTime(VideoTextOverlay{}));
}

TEST(VideoTextTrackingKeys, GeometryTimesAreSortedAndDistinct) {
    VideoTextOverlay text;
    text.start = 0;
    text.end = 4;
    // The text's own start and end are not geometry times.
    EXPECT_TRUE(trackingGeometryTimes(text).empty());
    text.trackingBox = SubjectBox{0.4, 0.4, 0.2, 0.2};
    text.trackingSamples = CowVector<ReframeSample>{{1, 0.5, 0.5, true, std::nullopt}};
    TextTrackingKey key;
    key.time = 1;
    text.trackingKeys = {key};
    text.trackingRepairs = {{1, 2}};
    // The sample, the key and the start of the repair all lie at 1 and appear once; the end of the
    // repair adds 2.
    EXPECT_EQ(trackingGeometryTimes(text), (std::vector<double>{1, 2}));
}

} // namespace
