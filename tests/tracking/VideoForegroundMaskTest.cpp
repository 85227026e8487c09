/*
 * Checks how a foreground mask is stored, validated, reviewed, clipped and matched against a
 * tracking canvas. The tests start from subject(), a valid object region without any analysis
 * results, and add only what the behaviour at hand needs. analysed() goes further and supplies
 * mask samples, a matching mask box and a projection, which together let covers() succeed. The
 * canvas states passed to the projection come from canvas(), whose clock letter makes two of them
 * differ.
 */
#include "tracking/VideoForegroundMask.h"

#include "reframe/VerticalReframe.h"
#include "tracking/VideoForegroundBaseLayout.h"

#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"
#include "platform/Uuid.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>

namespace morvane {
namespace {

// The same id is spelled out in regionText, so the two must change together.
const QUuid regionID = *Uuid::parse("11111111-2222-4333-8444-555555555555");

// Encodes an 8 by 8 all-white greyscale image in memory. The buffer writes straight into the byte
// array, which gives the samples real PNG data without a file.
QByteArray png() {
    QImage image(8, 8, QImage::Format_Grayscale8);
    image.fill(255);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Runs from 1 to 2 in object mode, neither inverted nor fading in, as the validity cases demand.
// Many expected times below, such as the clamp to 1, follow from this range.
VideoBlurRegion subject() {
    VideoBlurRegion r{.id = regionID, .start = 1, .end = 2, .box = {0.25, 0.25, 0.5, 0.5}};
    r.mode = VideoBlurMode::object;
    return r;
}

// The JSON of subject(), nested unchanged in both golden documents. Mask samples, tracking samples
// and the projection are unset there and so have no key.
const std::string regionText =
    R"({"blurEnabled":true,"box":{"height":0.5,"width":0.5,"x":0.25,"y":0.25},"enabled":true,)"
    R"("end":2,"exposure":0,"fadesIn":false,"id":"11111111-2222-4333-8444-555555555555",)"
    R"("inverted":false,"manualKeys":[],"mode":"object","saturation":1,"start":1,)"
    R"("strength":20,"usesFullFrame":false})";

TEST(VideoForegroundMask, GoldenDocuments) {
    // The outline settings are written even at their defaults, because decoding requires each of
    // these keys.
    const std::string defaults =
        R"({"outlineColor":{"alpha":1,"blue":1,"green":1,"red":1},"outlineEnabled":false,)"
        R"("outlineWidth":3,"region":)" +
        regionText + "}";
    const VideoForegroundMask plain{subject()};
    EXPECT_EQ(decode<VideoForegroundMask>(parseJson(defaults)), plain);
    EXPECT_EQ(JsonWriter::write(Json(plain)), defaults);

    const std::string outlined =
        R"({"outlineColor":{"alpha":0.5,"blue":0,"green":0.25,"red":1},"outlineEnabled":true,)"
        R"("outlineWidth":12.5,"region":)" +
        regionText + "}";
    // The colour is given as red, green, blue, alpha, while the JSON lists its channels
    // alphabetically. That is why 0.5 comes last here and first in the text.
    const VideoForegroundMask styled{subject(), true, {1, 0.25, 0, 0.5}, 12.5};
    EXPECT_EQ(decode<VideoForegroundMask>(parseJson(outlined)), styled);
    EXPECT_EQ(JsonWriter::write(Json(styled)), outlined);
}

TEST(VideoForegroundMask, EveryKeyIsRequired) {
    const Json full = parseJson(JsonWriter::write(Json(VideoForegroundMask{subject()})));
    for (const char* key : {"region", "outlineEnabled", "outlineColor", "outlineWidth"}) {
        // Each round starts again from the full document, so exactly one key is missing and the
        // error path must name that key.
        Json broken = full;
        broken.erase(key);
        try {
            decode<VideoForegroundMask>(broken);
            // Reached only when decode accepts the broken document; without it, a missing
            // exception would pass unnoticed.
            ADD_FAILURE() << key;
        } catch (const JsonError& e) {
            EXPECT_EQ(e.path(), key);
        }
    }
    Json wrong = full;
    wrong["outlineWidth"] = "3";
    EXPECT_THROW(decode<VideoForegroundMask>(wrong), JsonError);
    wrong = full;
    // An unknown mode name must fail with the nested path, so the error points into the region and
    // not just at it.
    wrong["region"]["mode"] = "subject";
    try {
        decode<VideoForegroundMask>(wrong);
        ADD_FAILURE();
    } catch (const JsonError& e) {
        EXPECT_EQ(e.path(), "region.mode");
    }
}

TEST(VideoForegroundMask, Validity) {
    struct Case {
        const char* name;
        std::function<void(VideoForegroundMask&)> change;
        bool valid;
    };
    // The outline width may run from 0 to 30 with both ends included. The region must be valid
    // itself and must also meet the mask's own demands on mode, inversion and fading.
    const Case cases[] = {
        {"plain", [](auto&) {}, true},
        {"outline 0", [](auto& m) { m.outlineWidth = 0; }, true},
        {"outline 30", [](auto& m) { m.outlineWidth = 30; }, true},
        {"outline −0.5", [](auto& m) { m.outlineWidth = -0.5; }, false},
        {"outline 30.01", [](auto& m) { m.outlineWidth = 30.01; }, false},
        {"outline NaN", [](auto& m) { m.outlineWidth = std::nan(""); }, false},
        {"colour out of range", [](auto& m) { m.outlineColor.red = 1.5; }, false},
        {"rectangle mode", [](auto& m) { m.region.mode = VideoBlurMode::rectangle; }, false},
        {"text mode", [](auto& m) { m.region.mode = VideoBlurMode::text; }, false},
        {"inverted", [](auto& m) { m.region.inverted = true; }, false},
        {"fades in", [](auto& m) { m.region.fadesIn = true; }, false},
        {"invalid region", [](auto& m) { m.region.end = m.region.start; }, false},
    };
    for (const Case& c : cases) {
        VideoForegroundMask mask{subject()};
        c.change(mask);
        EXPECT_EQ(mask.isValid(), c.valid) << c.name;
    }
}

TEST(VideoForegroundMask, ReviewTimes) {
    VideoForegroundMask mask{subject()};
    EXPECT_FALSE(mask.needsReview());
    // A sample holds until the next one starts, and it needs review when it has no image or
    // carries the flag. The sample at 0.5 lacks an image but gives way at 1, where the region
    // begins. The one at 1 is fine, so the first hit is 1.5, ahead of the flagged 1.8.
    mask.region.maskSamples = CowVector<VideoBlurMaskSample>{
        {0.5, std::nullopt, false}, // interval ends at the region's start: ignored
        {1, png(), false},
        {1.5, std::nullopt, false},
        {1.8, png(), true},
        {2, png(), true}}; // starts at the region's end: ignored
    EXPECT_EQ(mask.firstReviewTime(), 1.5);
    EXPECT_TRUE(mask.needsReview());

    mask.region.maskSamples->mutate()[1].needsReview = true;
    EXPECT_EQ(mask.firstReviewTime(), 1);
    // The sample without an image now lasts from 0.9 to 1.1 and so reaches into the region. Its
    // own time lies before the region, hence the answer 1 and not 0.9.
    mask.region.maskSamples->mutate()[0].time = 0.9;
    mask.region.maskSamples->mutate()[1].time = 1.1;
    EXPECT_EQ(mask.firstReviewTime(), 1); // clamped to the region's start

    // Unsure tracking is a candidate too.
    VideoForegroundMask tracked{subject()};
    // The second sample's false marks the unsure tracking, so its time, 1.25, is the result even
    // though there are no mask samples.
    tracked.region.samples = CowVector<ReframeSample>{{1, 0.5, 0.5, true, std::nullopt},
                                                      {1.25, 0.5, 0.5, false, std::nullopt}};
    EXPECT_EQ(tracked.firstReviewTime(), 1.25);
    // The earlier of the two candidates wins, 1.25 over 1.75. The stretch from 1 to 1.75 before
    // the first mask sample is not reported as a candidate.
    tracked.region.maskSamples = CowVector<VideoBlurMaskSample>{{1.75, std::nullopt, false}};
    EXPECT_EQ(tracked.firstReviewTime(), 1.25);
}

TEST(VideoForegroundMask, AnalysisAndCoverageWithoutProjection) {
    VideoForegroundMask mask{subject()};
    EXPECT_TRUE(mask.needsAnalysis());
    // Analysis counts as done once there are mask samples and the mask box equals the region's
    // box.
    mask.region.maskSamples = CowVector<VideoBlurMaskSample>{{1, png(), false}, {2, png(), false}};
    mask.region.maskBox = mask.region.box;
    EXPECT_FALSE(mask.needsAnalysis());
    EXPECT_TRUE(mask.isActive(1.5));
    // The end is exclusive: the region is active at 1.5 but no longer at 2.
    EXPECT_FALSE(mask.isActive(2));

    // Without a projection the mask cannot be drawn: it was never tied to a canvas.
    EXPECT_FALSE(mask.supportsProjection());
    EXPECT_FALSE(mask.covers(1, 2, std::nullopt));

    // A disabled region has nothing to draw, so it covers every range asked here, even the
    // reversed 5 to 1 and the infinite one, though it has no projection.
    mask.region.enabled = false;
    EXPECT_TRUE(mask.covers(5, 1, std::nullopt));
    EXPECT_TRUE(mask.covers(-std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::infinity(), std::nullopt));
    EXPECT_FALSE(mask.isActive(1.5));
}

// Two calls with the same clock letter give equal states. Another letter changes the clock
// identity alone, which stands for a re-cut montage on the same source.
TrackingCanvasState canvas(QChar clock = u'c') {
    TrackingCanvasState state;
    state.sourceIdentity = QString(64, u'a');
    state.clockIdentity = QString(64, clock);
    state.sourceWidth = 1920;
    state.sourceHeight = 1080;
    return state;
}

// The samples sit on both ends of the region and the mask box copies its box, so the projection
// passed in is what decides the outcome.
VideoForegroundMask analysed(TrackingProjection projection) {
    VideoForegroundMask mask{subject()};
    mask.region.maskSamples = CowVector<VideoBlurMaskSample>{{1, png(), false}, {2, png(), false}};
    mask.region.maskBox = mask.region.box;
    mask.region.trackingProjection = std::move(projection);
    return mask;
}

TEST(VideoForegroundMask, ProjectionSupport) {
    EXPECT_TRUE(analysed(TrackingProjection::make(canvas(), canvas())).supportsProjection());

    // Across a re-cut montage the plan and the base layouts must stay; an absent layout list
    // counts as an empty one.
    const CowVector<TrackingAnchorTimeMap> maps{{0, 10, 0}};
    TrackingCanvasState target = canvas(u'd');
    target.foregroundBaseLayouts = CowVector<VideoForegroundBaseLayout>{};
    EXPECT_TRUE(analysed(TrackingProjection::make(canvas(), target, {}, {}, {}, maps))
                    .supportsProjection());
    target.foregroundBaseLayouts =
        CowVector<VideoForegroundBaseLayout>{{0, 5, {0, 0, 0.5, 1}, std::nullopt}};
    EXPECT_FALSE(analysed(TrackingProjection::make(canvas(), target, {}, {}, {}, maps))
                     .supportsProjection());
    // Clearing the layouts leaves the plan as the only disallowed difference, so the last check
    // cannot fail because of the previous one.
    target.foregroundBaseLayouts.reset();
    target.plan = VerticalReframe{};
    EXPECT_FALSE(analysed(TrackingProjection::make(canvas(), target, {}, {}, {}, maps))
                     .supportsProjection());
}

TEST(VideoForegroundMask, Coverage) {
    const VideoForegroundMask mask = analysed(TrackingProjection::make(canvas(), canvas()));
    ASSERT_TRUE(mask.isValid());
    EXPECT_TRUE(mask.covers(1, 2, std::nullopt));
    // The optional last argument is the canvas the caller is drawing on, and it must match the
    // projection's target. With nullopt that comparison is left out.
    EXPECT_TRUE(mask.covers(1.2, 1.8, canvas()));
    EXPECT_FALSE(mask.covers(1.2, 1.8, canvas(u'd')));
    // The start has a small tolerance for rounding: half a millionth before the region passes, two
    // millionths do not. Empty and NaN ranges are never covered.
    EXPECT_TRUE(mask.covers(1 - 0.5e-6, 2, std::nullopt));
    EXPECT_FALSE(mask.covers(1 - 2e-6, 2, std::nullopt));
    EXPECT_FALSE(mask.covers(1.5, 1.5, std::nullopt));
    EXPECT_FALSE(mask.covers(1, std::nan(""), std::nullopt));

    VideoForegroundMask stale = mask;
    // The mask box still has x at 0.25, so the mask belongs to the box's old place and no longer
    // counts.
    stale.region.box.x = 0.3;
    EXPECT_FALSE(stale.covers(1, 2, std::nullopt));

    // Time maps must cover the asked range.
    const auto mapped = analysed(TrackingProjection::make(
        canvas(), canvas(u'd'), {}, {}, {}, CowVector<TrackingAnchorTimeMap>{{0, 1.5, 0}}));
    // The map ends at 1.5. The range 1 to 1.5 fits inside it, while 1 to 2 runs past its end
    // although the region itself lasts until 2.
    EXPECT_TRUE(mapped.covers(1, 1.5, std::nullopt));
    EXPECT_FALSE(mapped.covers(1, 2, std::nullopt));

    VideoForegroundMask invalidProjection = mask;
    // Both states get the same width, so the refusal cannot come from a mismatch between anchor
    // and target.
    invalidProjection.region.trackingProjection->target.sourceWidth = 17;
    invalidProjection.region.trackingProjection->anchor.sourceWidth = 17;
    EXPECT_FALSE(invalidProjection.covers(1, 2, std::nullopt));
}

TEST(VideoForegroundMask, Clipped) {
    VideoForegroundMask mask{subject(), true, VideoRGBA::black, 5};
    // Clipping narrows the region's times and carries the outline style over. A range outside the
    // region, a reversed one or a NaN bound gives no mask at all.
    const auto part = mask.clipped(1.25, 1.5);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->region.start, 1.25);
    EXPECT_EQ(part->region.end, 1.5);
    EXPECT_EQ(part->outlineColor, VideoRGBA::black);
    EXPECT_EQ(part->outlineWidth, 5);
    EXPECT_FALSE(mask.clipped(3, 4));
    EXPECT_FALSE(mask.clipped(1.5, 1.25));
    EXPECT_FALSE(mask.clipped(std::nan(""), 1.5));
}

} // namespace
} // namespace morvane
