/*
 * Checks the command text that ExactCropCommands builds from a vertical plan and a list of frame
 * stamps: one timed entry for each frame, and an empty text without frames.
 */
#include "render/ExactCropCommands.h"

#include <gtest/gtest.h>

using namespace morvane;

namespace {

TEST(ExactCropCommandsTest, EachFrameHoldsItsOwnPosition) {
    VerticalReframe plan;
    plan.start = 10;
    plan.end = 10.04;
    plan.sourceWidth = 1920;
    plan.sourceHeight = 1080;
    // x 420 at 10.0 and 424 at 10.04; y clamped to 0.
    plan.samples = CowVector<ReframeSample>{{10, 717.0 / 1920, 0.2, true, std::nullopt},
                                            {10.04, 721.0 / 1920, 0.2, true, std::nullopt}};
    const std::vector<TrackingFrameStamp> frames{{10.0, 0, 0}, {10.04, 0.04, 0.02}};
    // The window's left edge lies 297 px left of the sample's centre: 717 − 297 = 420. The second
    // entry ends at the length passed in, 0.06, printed with 17 significant digits.
    EXPECT_EQ(ExactCropCommands::commands(plan, frames, 0.06),
              QStringLiteral("0-0.02 [enter] crop@vertical x '420', [enter] crop@vertical y '0';\n"
                             "0.02-0.059999999999999998 [enter] crop@vertical x '424', [enter] "
                             "crop@vertical y '0';"));
    EXPECT_TRUE(ExactCropCommands::commands(plan, {}, 1).isEmpty());
}

} // namespace
