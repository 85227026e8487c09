/*
 * Checks when a stored track may be used on a canvas, and how tracks from older projects are
 * brought up to date. A track is tied to its canvas by a signature and, where it has one, a
 * projection; trackValid judges one text, and tracksReady judges a list over a fragment's time
 * range. The migration tests start from texts carrying the old digest and from blur regions
 * without a projection, and expect the identity projection for those that qualify. What does not
 * qualify must come back unchanged.
 */
#include "text/VideoTextTrackingStatus.h"

#include "../tracking/CanvasTestSupport.h"
#include "../tracking/PlanTestSupport.h"
#include "text/LegacyTrackingMigration.h"
#include "text/LegacyVideoTextContext.h"
#include "tracking/TrackingCanvasContext.h"

#include <gtest/gtest.h>

#include <limits>

namespace morvane {
namespace {

using VideoTextTrackingStatus::tracksReady;
using VideoTextTrackingStatus::trackValid;

// A text tracked over [start, end] on `canvas` with samples from `first` to `last`.
VideoTextOverlay trackedText(const TrackingCanvasState& canvas, double start, double end,
                             double first, double last) {
    VideoTextOverlay text;
    text.start = start;
    text.end = end;
    text.trackingBox = SubjectBox{0.4, 0.4, 0.2, 0.2};
    // Two samples are enough, because readiness looks at the time span they cover. Callers set
    // `first` and `last` apart from the text's own range to leave gaps.
    text.trackingSamples = CowVector<ReframeSample>{{first, 0.5, 0.5, true, std::nullopt},
                                                    {last, 0.55, 0.5, true, std::nullopt}};
    text.trackingContextSignature = trackingContext(canvas);
    return text;
}

TEST(VideoTextTrackingStatus, ATrackBelongsToTheCanvasItsSignatureAndProjectionName) {
    const TrackingCanvasState canvas = test::canvas();
    const QString signature = trackingContext(canvas);
    ASSERT_EQ(signature.size(), 64);
    // A second canvas that differs by a zoom, used to build a projection and a signature that must
    // not match the first.
    const TrackingCanvasState zoomed = test::canvas(std::nullopt, {test::wholeCanvasZoom()});

    VideoTextOverlay untracked;
    untracked.end = 5;
    const VideoTextOverlay tracked = trackedText(canvas, 0, 5, 0, 5);
    // Each variant below changes one thing in `tracked`, so a wrong verdict points to a single
    // cause. `projected` and `elsewhere` keep the right signature, which shows that a matching
    // signature does not make up for a projection onto another canvas.
    VideoTextOverlay projected = tracked;
    projected.trackingProjection = TrackingProjection::make(canvas, canvas);
    VideoTextOverlay elsewhere = tracked;
    elsewhere.trackingProjection = TrackingProjection::make(zoomed, zoomed);
    VideoTextOverlay otherSignature = tracked;
    otherSignature.trackingContextSignature = trackingContext(zoomed);
    VideoTextOverlay unsigned_ = tracked;
    unsigned_.trackingContextSignature.reset();

    const struct {
        const char* what;
        const VideoTextOverlay& text;
        bool valid;
        bool withoutCanvas;
    } cases[] = {
        {"untracked", untracked, true, true},
        {"right signature, no projection", tracked, true, false},
        {"projected onto this canvas", projected, true, false},
        {"projected onto another canvas", elsewhere, false, false},
        {"another signature", otherSignature, false, false},
        {"no signature", unsigned_, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(trackValid(c.text, canvas, signature, 0), c.valid);
        // A missing canvas and an empty signature must give the same verdict: a text without a
        // track stays valid, and a tracked one does not, even if it was measured on this very
        // canvas.
        EXPECT_EQ(trackValid(c.text, std::nullopt, QString(), 0), c.withoutCanvas);
        EXPECT_EQ(trackValid(c.text, canvas, QString(), 0), c.withoutCanvas);
    }
}

TEST(VideoTextTrackingStatus, AFragmentIsReadyWhenItsTrackedTextsAreValidAndCovered) {
    const TrackingCanvasState canvas = test::canvas();
    const QString signature = trackingContext(canvas);
    VideoTextOverlay keysOnly = trackedText(canvas, 2, 9, 0, 0);
    // Without samples nothing proves coverage in time, so the 0, 0 passed above plays no part. The
    // two variants differ by the projection alone, and that decides whether the text is ready.
    keysOnly.trackingSamples.reset();
    VideoTextOverlay keysProjected = keysOnly;
    keysProjected.trackingProjection = TrackingProjection::make(canvas, canvas);
    // The samples at 21 to 22 s would not cover this text, so it can pass only because it starts
    // where the fragment 0 to 20 ends. `disabled` works the same way: its samples leave most of 2
    // to 9 s bare.
    VideoTextOverlay touching = trackedText(canvas, 20, 25, 21, 22);
    VideoTextOverlay disabled = trackedText(canvas, 2, 9, 5, 6);
    disabled.enabled = false;

    const struct {
        const char* what;
        VideoTextOverlay text;
        bool ready;
    } cases[] = {
        {"samples over the whole text", trackedText(canvas, 2, 9, 2, 9), true},
        {"samples ending before the text", trackedText(canvas, 2, 9, 2, 8.9), false},
        {"samples starting after the text", trackedText(canvas, 2, 9, 2.1, 9), false},
        {"samples within a millionth", trackedText(canvas, 2, 9, 2 + 5e-7, 9 - 5e-7), true},
        {"keys only without a projection", keysOnly, false},
        {"keys only with a projection", keysProjected, true},
        {"a text that only touches the fragment's end", touching, true},
        {"a disabled text", disabled, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<VideoTextOverlay> list{c.text};
        EXPECT_EQ(tracksReady(list, 0, 20, canvas, signature, 0), c.ready);
    }
    // Only the part of the text inside the fragment needs samples.
    const std::vector<VideoTextOverlay> partly{trackedText(canvas, 2, 9, 4, 6)};
    // The text runs from 2 to 9 s, but the fragment cuts it to 4 to 6 s, exactly what the samples
    // cover.
    EXPECT_TRUE(tracksReady(partly, 4, 6, canvas, signature, 0));
    // Without a canvas every acting tracked text stops the fragment.
    const std::vector<VideoTextOverlay> whole{trackedText(canvas, 2, 9, 2, 9)};
    EXPECT_FALSE(tracksReady(whole, 0, 20, std::nullopt, QString(), 0));
}

// ---------------------------------------------------------------------------------------------
// Older projects

class LegacyTrackingMigrationTest : public ::testing::Test {
protected:
    // The signature an older version gave a track measured on `state`.
    static QString legacyDigest(const TrackingCanvasState& state) {
        // The duration is part of the digest, so it is the same 12.5 for every signature made
        // here; two of them then differ only through the canvas.
        return LegacyVideoTextContext{state.sourceWidth, state.sourceHeight, 12.5, state.plan,
                                      state.autoZooms}
            .digest();
    }

    const TrackingCanvasState canvas = test::canvas();
};

TEST_F(LegacyTrackingMigrationTest, TheLegacyDigestIsTheCanonicalJsonOfTheOldDescription) {
    LegacyVideoTextContext context{1920, 1080, 12.5, std::nullopt, {}};
    // SHA-256 of {"duration":12.5,"height":1080,"width":1920,"zooms":[]}.
    EXPECT_EQ(context.digest(),
              QStringLiteral("bb8da2d6e2bb8a6c48d8768a344038088986d28fcfd9ac3b33359d12ee5cd131"));
    // JSON has no way to write infinity, so there is nothing to hash and the digest is an empty
    // string rather than an arbitrary value.
    context.duration = std::numeric_limits<double>::infinity();
    EXPECT_EQ(context.digest(), QString());
}

TEST_F(LegacyTrackingMigrationTest, TextsWithTheOldSignatureTakeTheIdentityProjection) {
    const QString legacy = legacyDigest(canvas);
    VideoTextOverlay old = trackedText(canvas, 0, 5, 0, 5);
    old.trackingContextSignature = legacy;
    VideoTextOverlay projected = trackedText(canvas, 0, 5, 0, 5);
    projected.trackingProjection = TrackingProjection::make(canvas, canvas);
    projected.trackingContextSignature = legacy;
    VideoTextOverlay untracked;
    untracked.end = 5;
    VideoTextOverlay otherPlan = old;
    // The digest of a canvas with another plan does not equal `legacy`, so this text must not be
    // taken for one measured on `canvas`.
    otherPlan.trackingContextSignature = legacyDigest(test::canvas(test::trackingPlan(0, 0), {}));

    const std::vector<VideoTextOverlay> texts{old, projected, untracked, otherPlan};
    const auto upgraded = LegacyTrackingMigration::texts(texts, canvas, legacy, 1);
    ASSERT_TRUE(upgraded);
    // The answer holds the whole list in its old order, with the untouched texts included, so
    // results can be matched to their inputs by index.
    ASSERT_EQ(upgraded->size(), 4u);
    const VideoTextOverlay& first = (*upgraded)[0];
    EXPECT_EQ(first.trackingProjection, TrackingProjection::make(canvas, canvas));
    EXPECT_EQ(first.trackingContextSignature, trackingContext(canvas));
    EXPECT_TRUE(first.isValid());
    EXPECT_TRUE(trackValid(first, canvas, trackingContext(canvas), 1));
    // It is drawn where it was drawn before.
    for (const double t : {0.0, 1.3, 2.5, 4.9})
        EXPECT_EQ(first.center(t), old.center(t)) << t;
    // This text carries the old signature too, but it already has a projection, and that alone
    // keeps it from being rewritten.
    EXPECT_EQ((*upgraded)[1], projected);
    EXPECT_EQ((*upgraded)[2], untracked);
    EXPECT_EQ((*upgraded)[3], otherPlan) << "measured under another plan: stays stale";

    // Nothing to upgrade answers none.
    EXPECT_FALSE(LegacyTrackingMigration::texts(
        std::vector<VideoTextOverlay>{projected, untracked, otherPlan}, canvas, legacy, 1));
}

TEST_F(LegacyTrackingMigrationTest, TrackedMainVideoRegionsWithoutProjectionAreUpgraded) {
    VideoBlurRegion plain;
    plain.start = 0;
    plain.end = 4;
    plain.box = {0.4, 0.4, 0.2, 0.2};
    VideoBlurRegion region = plain;
    // What qualifies a region is having samples, no target media and no projection. Each of the
    // other three breaks one of these: `plain` has no samples, `onMedia` has a target, and
    // `projected` has a projection, which is kept although it names another canvas.
    region.samples = CowVector<ReframeSample>{{0, 0.5, 0.5, true, std::nullopt},
                                              {4, 0.55, 0.5, true, std::nullopt}};
    VideoBlurRegion onMedia = region;
    onMedia.targetMediaID = QUuid::createUuid();
    VideoBlurRegion projected = region;
    const TrackingCanvasState zoomed = test::canvas(std::nullopt, {test::wholeCanvasZoom()});
    projected.trackingProjection = TrackingProjection::make(zoomed, zoomed);

    const auto upgraded = LegacyTrackingMigration::blurRegions(
        std::vector<VideoBlurRegion>{region, onMedia, projected, plain}, canvas, 0);
    ASSERT_TRUE(upgraded);
    EXPECT_EQ((*upgraded)[0].trackingProjection, TrackingProjection::make(canvas, canvas));
    EXPECT_EQ((*upgraded)[1], onMedia);
    EXPECT_EQ((*upgraded)[2], projected);
    EXPECT_EQ((*upgraded)[3], plain) << "a plain box is drawn on any canvas";
    // With the one qualifying region left out, the answer is an empty optional instead of an
    // unchanged copy.
    EXPECT_FALSE(LegacyTrackingMigration::blurRegions(
        std::vector<VideoBlurRegion>{onMedia, projected, plain}, canvas, 0));
}

} // namespace
} // namespace morvane
