#include "text/render/VideoTextTrackingService.h"

#include "core/MorvaneError.h"
#include "platform/CancelledError.h"
#include "text/editing/TextTrackerScript.h"
#include "text/render/EditorTextTrackingRepairRun.h"

#include <gtest/gtest.h>

#include <memory>

namespace morvane {
namespace {

TrackingCanvasState canvas() {
    TrackingCanvasState state;
    state.sourceIdentity = QString(64, u'a');
    state.clockIdentity = QString(64, u'c');
    state.sourceWidth = 1920;
    state.sourceHeight = 1080;
    return state;
}

// Fills in keys, a repair and a signature besides the box, so that a comparison of whole overlays
// notices if tracking drops or rewrites them.
VideoTextOverlay boxedText(double start, double end, SubjectBox box) {
    VideoTextOverlay text;
    text.start = start;
    text.end = end;
    text.trackingBox = box;
    text.trackingKeys = {TextTrackingKey{}};
    text.trackingRepairs = {{start, end}};
    text.trackingContextSignature = QString(64, u'b');
    return text;
}

TEST(VideoTextTrackingService, TracksTheBoxOverTheTextAndChangesOnlyItsSamples) {
    test::TextTrackerScript tracker;
    // The right edge is 0.8 + 0.2000005 = 1.0000005, just past the picture. It must pass and reach
    // the tracker unrounded, while 1.00001 is refused in the next test.
    const VideoTextOverlay text = boxedText(2, 4, {0.8, 0.4, 0.2000005, 0.2});
    const VideoTextOverlay tracked = VideoTextTrackingService::track(
        tracker, QStringLiteral("/v.mp4"), text, canvas(), [](double) {},
        CancellationToken::create());
    ASSERT_EQ(tracker.requests().size(), 1u);
    const ObjectTracker::Request request = tracker.requests()[0];
    EXPECT_EQ(request.url, QStringLiteral("/v.mp4"));
    EXPECT_EQ(request.region.start, 2);
    EXPECT_EQ(request.region.end, 4);
    EXPECT_EQ(request.from, 2);
    EXPECT_EQ(request.region.box, *text.trackingBox);
    EXPECT_EQ(request.sourceWidth, 1920);
    EXPECT_FALSE(request.cameraFraming);

    // Copying just the samples into the original makes the comparison fail on a change to any
    // other compared field.
    VideoTextOverlay expected = text;
    expected.trackingSamples = tracked.trackingSamples;
    EXPECT_EQ(tracked, expected);
    ASSERT_TRUE(tracked.trackingSamples);
    EXPECT_EQ(tracked.trackingSamples->front().time, 2);
    EXPECT_EQ(tracked.trackingSamples->back().time, 4);
}

TEST(VideoTextTrackingService, RefusesUnusableTextsBeforeReadingAFrame) {
    struct Case {
        const char* name;
        VideoTextOverlay text;
    };
    VideoTextOverlay untracked = boxedText(0, 1, {0.4, 0.4, 0.2, 0.2});
    untracked.trackingBox.reset();
    const Case cases[] = {
        {"right edge at 1.00001", boxedText(0, 1, {0.8, 0.4, 0.20001, 0.2})},
        {"a negative start", boxedText(-0.5, 1, {0.4, 0.4, 0.2, 0.2})},
        {"end at the start", boxedText(1, 1, {0.4, 0.4, 0.2, 0.2})},
        {"no box", untracked},
    };
    for (const Case& c : cases) {
        test::TextTrackerScript tracker;
        try {
            VideoTextTrackingService::track(
                tracker, QStringLiteral("/v.mp4"), c.text, canvas(), [](double) {},
                CancellationToken::create());
            // Reached when nothing was thrown; without it a text that is wrongly accepted would go
            // unnoticed here.
            ADD_FAILURE() << c.name;
        } catch (const MorvaneError& error) {
            EXPECT_EQ(error.errorCase(), MorvaneError::Case::invalidRange) << c.name;
        }
        // An empty request list shows that the refusal came before the tracker was called.
        EXPECT_TRUE(tracker.requests().empty()) << c.name;
    }
}

// A tracker that finishes its work whatever the token says, the token firing as it ends.
class FinishingTracker : public ObjectTracker {
public:
    VideoBlurRegion track(const Request& request, const Progress&,
                          const CancellationTokenPtr& token) override {
        VideoBlurRegion result = request.region;
        result.samples =
            CowVector<ReframeSample>{{request.from, 0.5, 0.5, true, std::nullopt},
                                     {request.region.end, 0.5, 0.5, true, std::nullopt}};
        // The caller gets a complete result and a cancelled token together, so a check made before
        // the tracker runs cannot notice the cancellation.
        token->cancel();
        return result;
    }
};

TEST(VideoTextTrackingService, ACancelledRunEndsCancelledEvenWhenTheTrackerFinished) {
    FinishingTracker tracker;
    VideoTextOverlay text;
    text.start = 0;
    text.end = 1;
    text.trackingBox = SubjectBox{0.4, 0.4, 0.2, 0.2};
    // The range and box are valid, so the token is what must end the run.
    EXPECT_THROW(VideoTextTrackingService::track(
                     tracker, QStringLiteral("/v.mp4"), text, canvas(), [](double) {},
                     CancellationToken::create()),
                 CancelledError);
    // The repair run keeps the same rule. It needs its own token, because the one above is already
    // cancelled.
    EXPECT_THROW(EditorTextTrackingRepair::track(
                     tracker, QStringLiteral("/v.mp4"), text, 0.2, {0.4, 0.4, 0.2, 0.2}, canvas(),
                     [](double) {}, CancellationToken::create()),
                 CancelledError);
}

} // namespace
} // namespace morvane
