/*
 * Tracks a moving square end to end: it stores and selects one region, puts the playhead on the
 * region's start, runs the tracking command and compares the stored centres with the clip's known
 * positions.
 */
#include "MovingSquareClip.h"

#include "blur/editing/VideoBlurEditing.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::MovingSquareClip;
using test::waitUntil;

// The program's own tracker follows the square from the playhead: the stored path stays within
// 2 % of the frame of where the square is at every whole second, in one undo step.
TEST(VideoBlurRealTrackingTest, ARectangleFollowsTheMovingSquare) {
    EditorViewModel model{test::editorOptions()};
    ASSERT_TRUE(test::openAndLoad(model, MovingSquareClip::path()));
    const auto settled = [&] { return waitUntil([&] { return !model.isBusy(); }); };
    ASSERT_TRUE(settled());
    VideoBlurEditing& blur = model.componentRegistry().get<VideoBlurEditing>();

    VideoBlurRegion region;
    region.start = 1;
    region.end = 9;
    // The box is the square's own place at second 1, where both the region and the playhead start,
    // so the tracker begins on its subject.
    region.box = SubjectBox::fromRect(MovingSquareClip::squareAt(1));
    model.storeSelectionValue(FeatureTable::entry<VideoBlurRegion>(),
                              CowVector<VideoBlurRegion>{region});
    blur.setSelectedBlurRegionID(region.id);
    model.playback().seek(1);
    ASSERT_TRUE(settled());

    // Counted after the region is stored, so that the storing itself is not part of the
    // difference.
    const std::size_t undos = model.undoCount();
    blur.trackSelectedBlurRegion();
    ASSERT_TRUE(blur.isTrackingBlur);
    ASSERT_TRUE(waitUntil([&] { return !blur.isTrackingBlur; }, 300000));
    ASSERT_FALSE(model.alert->has_value()) << model.alert->value().message.toStdString();
    EXPECT_EQ(model.undoCount(), undos + 1);

    const VideoBlurRegion tracked =
        model.selectionValue(FeatureTable::entry<VideoBlurRegion>()).vector().at(0);
    ASSERT_TRUE(tracked.samples);
    // A full track would hold about 8 × 30 = 240 samples; the limit of 200 leaves room for some to
    // be absent.
    EXPECT_GT(tracked.samples->size(), 200u) << "30 samples a second over 8 s";
    for (int second = 1; second <= 9; ++second) {
        SCOPED_TRACE(second);
        const QPointF truth = MovingSquareClip::squareAt(second).center();
        const ReframeSample::Center centre = tracked.trackingCenter(second);
        EXPECT_NEAR(centre.x, truth.x(), 0.02);
        EXPECT_NEAR(centre.y, truth.y(), 0.02);
    }
    model.undo();
    // Comparing the whole region shows that one undo takes back the samples along with anything
    // else tracking stored.
    EXPECT_EQ(model.selectionValue(FeatureTable::entry<VideoBlurRegion>()).vector().at(0), region);
}

} // namespace
} // namespace morvane
