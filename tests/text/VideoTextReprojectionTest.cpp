#include "text/VideoTextOverlay.h"

#include "reframe/VerticalReframe.h"
#include "tracking/TrackingReprojectionError.h"
#include "tracking/VideoAutoZoom.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

TrackingCanvasState canvas(QChar source, std::optional<VerticalReframe> plan = std::nullopt) {
    TrackingCanvasState state;
    state.sourceIdentity = QString(64, source);
    state.clockIdentity = QString(64, u'c');
    state.sourceWidth = 1920;
    state.sourceHeight = 1080;
    state.plan = std::move(plan);
    return state;
}

TEST(VideoTextReprojection, OnlyTrackedTextsAreReprojected) {
    VideoTextOverlay text;
    text.start = 0;
    text.end = 10;
    // Untracked: nothing to carry over, whatever the canvases.
    EXPECT_EQ(TrackingReprojection::projecting(text, canvas(u'a'), canvas(u'b'), 3), text);

    text.trackingBox = SubjectBox{0.4, 0.4, 0.2, 0.2};
    VideoTextOverlay shown = TrackingReprojection::projecting(
        text, canvas(u'a'), canvas(u'a', VerticalReframe::stacked(0, 10, 1920, 1080, 1080)), 3);
    ASSERT_TRUE(shown.trackingProjection);
    // The box's centre (0.5, 0.5) lies on the seam of the two halves: the right half shows it
    // in the bottom block.
    EXPECT_EQ(shown.trackingProjection->targetPanelID, VideoAutoZoom::legacyBottomPanelID);
    EXPECT_EQ(shown.trackingBox, text.trackingBox);
    try {
        TrackingReprojection::projecting(text, canvas(u'a'), canvas(u'b'), 3);
        ADD_FAILURE();
    } catch (const TrackingReprojection::ProjectionError& e) {
        EXPECT_EQ(e.errorCase(), TrackingReprojection::ProjectionError::Case::changedSource);
    }
}

} // namespace
} // namespace morvane
