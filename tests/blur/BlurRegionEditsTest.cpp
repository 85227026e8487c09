/*
 * Checks the rules for creating, placing, renaming and changing blur regions. The edits return
 * their result instead of changing the region passed in, so a test can derive several variants
 * from one starting region and compare them with it. Input that leaves nothing usable, such as an
 * empty range, a blank name or a time that is not finite, gives an empty optional, which the tests
 * assert on before they read the value.
 */
#include "blur/BlurRegionEdits.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace morvane {
namespace {

namespace Edits = BlurRegionEdits;

// One frame at 30 frames per second, about 0.0333 s; the limits near a range's end below are
// worked out from it.
constexpr double frame = 1.0 / 30;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(BlurRegionEdits, ANewRegionHasTheDefaults) {
    const VideoBlurRegion region = Edits::newRegion(1, 6);
    EXPECT_EQ(region.start, 1);
    EXPECT_EQ(region.end, 6);
    // The box is centred across, 0.3 + 0.4 / 2 = 0.5, but not down, where its centre is 0.3 + 0.25
    // / 2 = 0.425. The tolerance allows for rounding in values that may be computed.
    EXPECT_NEAR(region.box.x, 0.3, 1e-12);
    EXPECT_NEAR(region.box.y, 0.3, 1e-12);
    EXPECT_NEAR(region.box.width, 0.4, 1e-12);
    EXPECT_NEAR(region.box.height, 0.25, 1e-12);
    EXPECT_EQ(region.strength, 20);
    EXPECT_TRUE(region.enabled && region.blurEnabled);
    EXPECT_EQ(region.mode, VideoBlurMode::rectangle);
    EXPECT_FALSE(region.inverted || region.fadesIn || region.usesFullFrame);
    EXPECT_FALSE(region.samples || region.name || region.targetMediaID || region.fadeStart);
    EXPECT_TRUE(region.isValid());
}

TEST(BlurRegionEdits, ANewRegionGoesAtInOrAtThePlayheadKeptAFrameBeforeOut) {
    struct Case {
        const char* name;
        double in, out, playhead;
        std::optional<BaseTimelineRange> expected;
    };
    // Up to 5 s the whole IN…OUT range is taken. Beyond that, the start is the playhead held
    // between IN and OUT less a frame, and the end is 5 s later, cut at OUT. For 0…5.01 with the
    // playhead at 2 the end would be 7 and is cut to 5.01; for 0…60 with the playhead at 59.99 the
    // start is held back to 60 - 1/30, about 59.967.
    const std::vector<Case> cases = {
        {"a 5 s range: from IN whatever the playhead", 0, 5, 3, BaseTimelineRange{0, 5}},
        {"a short range", 2, 3, 2.5, BaseTimelineRange{2, 3}},
        {"just over 5 s: at the playhead", 0, 5.01, 2, BaseTimelineRange{2, 5.01}},
        {"a long range, the playhead inside", 10, 60, 20, BaseTimelineRange{20, 25}},
        {"the playhead before IN", 10, 60, 3, BaseTimelineRange{10, 15}},
        {"the playhead past OUT - a frame", 0, 60, 59.99, BaseTimelineRange{60 - frame, 60}},
        {"the playhead past OUT", 0, 60, 90, BaseTimelineRange{60 - frame, 60}},
        {"IN = OUT", 4, 4, 4, std::nullopt},
        {"OUT before IN", 5, 4, 4, std::nullopt},
        {"not a number", nan, 4, 4, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto range = Edits::addedRange(c.in, c.out, c.playhead, frame);
        // This has to be an assertion that stops the test: with a mismatch, the checks below could
        // dereference an empty expected range.
        ASSERT_EQ(range.has_value(), c.expected.has_value());
        if (range) {
            EXPECT_NEAR(range->start, c.expected->start, 1e-12);
            EXPECT_NEAR(range->end, c.expected->end, 1e-12);
        }
    }
}

TEST(BlurRegionEdits, ARangeFitsOntoAnInsertedVideo) {
    struct Case {
        BaseTimelineRange region, media, expected;
    };
    // The touching case follows the rule for ranges that lie apart: 10…20 keeps its length of 10
    // and starts at the video's start, giving 20…30. Treated as an overlap it would be the empty
    // range 20…20.
    const std::vector<Case> cases = {
        {{10, 20}, {15, 30}, {15, 20}}, // the overlap
        {{10, 20}, {0, 12}, {10, 12}},
        {{10, 20}, {40, 50}, {40, 50}}, // apart: from the video's start, the same length
        {{10, 20}, {40, 45}, {40, 45}}, // … cut at its end
        {{10, 20}, {20, 30}, {20, 30}}, // touching is not overlapping
    };
    for (const Case& c : cases)
        EXPECT_EQ(Edits::fittedRange(c.region, c.media), c.expected)
            << c.region.start << "…" << c.region.end << " onto " << c.media.start << "…"
            << c.media.end;
}

TEST(BlurRegionEdits, TheKeyingTimeStaysInsideTheRangeAFrameBeforeItsEnd) {
    // The latest time allowed here is 4 - 1/30, about 3.967. For 2…2.01 that limit would be about
    // 1.977, before the range begins, so the start has to win over it.
    const BaseTimelineRange range{2, 4};
    EXPECT_EQ(Edits::keyingTime(3, range, frame), 3);
    EXPECT_EQ(Edits::keyingTime(1, range, frame), 2);
    EXPECT_NEAR(Edits::keyingTime(4, range, frame), 4 - frame, 1e-12);
    EXPECT_NEAR(Edits::keyingTime(9, range, frame), 4 - frame, 1e-12);
    // A range shorter than a frame keys its start.
    EXPECT_EQ(Edits::keyingTime(9, {2, 2.01}, frame), 2);

    // The tolerance is half a frame, 1/30 / 2 = 1/60, but not below 1e-6: half of 1e-9 would be
    // far too small and gives way to that floor.
    EXPECT_NEAR(Edits::keyingTolerance(frame), 1.0 / 60, 1e-12);
    EXPECT_EQ(Edits::keyingTolerance(1e-9), 1e-6);
}

TEST(BlurRegionEdits, OnlyAMainVideoBoxIsEditedOnThePreview) {
    VideoBlurRegion region = Edits::newRegion(0, 1);
    EXPECT_TRUE(Edits::editsOnCanvas(region));
    region.usesFullFrame = true;
    EXPECT_FALSE(Edits::editsOnCanvas(region));
    // Full frame is switched off again so that the target alone causes the next refusal.
    region.usesFullFrame = false;
    region.targetMediaID = QUuid::createUuid();
    EXPECT_FALSE(Edits::editsOnCanvas(region));
}

TEST(BlurRegionEdits, ANameIsTrimmedAndCut) {
    EXPECT_EQ(Edits::storedName(QStringLiteral("  Лицо\n")), QStringLiteral("Лицо"));
    EXPECT_EQ(Edits::storedName(QStringLiteral(" \t\n ")), std::nullopt);
    EXPECT_EQ(Edits::storedName(QString()), std::nullopt);
    EXPECT_EQ(Edits::storedName(QString(200, u'я')), QString(120, u'я'));
    EXPECT_EQ(Edits::storedName(QString(120, u'я')), QString(120, u'я'));
    // A character outside the basic plane counts once and is never split.
    QString faces;
    for (int i = 0; i < 121; ++i)
        faces += QString::fromUtf8("😀");
    const std::optional<QString> kept = Edits::storedName(faces);
    ASSERT_TRUE(kept);
    // QString counts UTF-16 units and each of these characters takes two, so the 120 characters
    // kept are 240 units. A cut at 120 units would keep only 60 of them.
    EXPECT_EQ(kept->size(), 240);
}

TEST(BlurRegionEdits, AMoveCarriesTheFadeStartAndAResizeDoesNot) {
    VideoBlurRegion region = Edits::newRegion(2, 6);
    region.fadeStart = 3;
    // From 2…6 to 4…8 the length stays 4, which makes it a move by 2, and the fade start goes from
    // 3 to 5. The next edit, to 4…6, changes the length, so the fade start stays at 3 even though
    // the start moves.
    const auto moved = Edits::withRange(region, 4, 8, 60);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->fadeStart, 5);
    const auto resized = Edits::withRange(region, 4, 6, 60);
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->fadeStart, 3);

    // Finite bounds outside 0…60 are cut to it, while NaN and infinity are refused.
    const auto cut = Edits::withRange(region, -1, 70, 60);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->start, 0);
    EXPECT_EQ(cut->end, 60);
    EXPECT_FALSE(Edits::withRange(region, nan, 3, 60));
    EXPECT_FALSE(Edits::withRange(region, 1, std::numeric_limits<double>::infinity(), 60));
}

// A region with everything a track and a mask leave on it.
VideoBlurRegion trackedAndMasked() {
    VideoBlurRegion region = Edits::newRegion(0, 2);
    region.mode = VideoBlurMode::object;
    region.inverted = true;
    region.usesFullFrame = true;
    // Every optional part gets a value here, so that a test can tell a part that was kept from one
    // that was never set.
    region.samples = CowVector<ReframeSample>{{0, 0.5, 0.5, true, std::nullopt}};
    region.sourceFrameTimes = CowVector<double>{0};
    region.manualKeys = CowVector<BlurManualKey>{{QUuid::createUuid(), 1, {0.1, 0.1, 0.2, 0.2}}};
    region.maskSamples = CowVector<VideoBlurMaskSample>{{0, QByteArray("m"), false}};
    region.maskBox = region.box;
    region.mediaAnchor = VideoBlurMediaAnchor{};
    return region;
}

TEST(BlurRegionEdits, ModeAndFullFrameKeepOrDropWhatTheyMust) {
    const VideoBlurRegion region = trackedAndMasked();

    // Leaving object mode drops the masks but not the track. The inversion goes only because the
    // region is also full-frame; in text mode, below, it stays.
    const VideoBlurRegion rectangle = Edits::withMode(region, VideoBlurMode::rectangle);
    EXPECT_FALSE(rectangle.inverted) << "a full-frame rectangle is never inverted";
    EXPECT_FALSE(rectangle.maskSamples || rectangle.maskBox);
    EXPECT_EQ(rectangle.samples, region.samples) << "the track stays";
    EXPECT_EQ(rectangle.manualKeys, region.manualKeys);
    EXPECT_TRUE(Edits::withMode(region, VideoBlurMode::text).inverted);

    // Starts from a boxed region so that turning full frame on is a real change. With no box left
    // to follow, the track, its frame times, the manual keys, the masks and the media anchor all
    // go; the inversion goes for a rectangle but stays for an object.
    VideoBlurRegion boxed = region;
    boxed.usesFullFrame = false;
    boxed.mode = VideoBlurMode::rectangle;
    const VideoBlurRegion full = Edits::withFullFrame(boxed, true);
    EXPECT_TRUE(full.usesFullFrame);
    EXPECT_FALSE(full.inverted);
    EXPECT_FALSE(full.samples || full.sourceFrameTimes || full.maskSamples || full.mediaAnchor);
    EXPECT_TRUE(full.manualKeys.empty());
    boxed.mode = VideoBlurMode::object;
    EXPECT_TRUE(Edits::withFullFrame(boxed, true).inverted);
    EXPECT_FALSE(Edits::withFullFrame(region, false).usesFullFrame);
}

} // namespace
} // namespace morvane
