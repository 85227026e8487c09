/*
 * Checks the numbers and the FFmpeg text that turn a 1920 × 1080 picture into a vertical one. The
 * first tests follow a single moving crop window from its tracked centre to its clamped rectangle
 * and then to the timed script for sendcmd. The later ones do the same for the panels of a layout,
 * ending with the whole filter graph. Script and graph meet through instance names such as
 * crop@smart1, so a name changed on one side must change on the other.
 */
#include "reframe/SmartLayout.h"
#include "reframe/VerticalReframe.h"

#include <gtest/gtest.h>

using namespace morvane;

namespace {

// A sample lists its time, centre x, centre y, confidence and optional incoming centre; centres
// are fractions of the frame, so x 0.5 is pixel 960.
VerticalReframe hd(std::vector<ReframeSample> samples, double start, double end) {
    VerticalReframe plan;
    plan.start = start;
    plan.end = end;
    plan.sourceWidth = 1920;
    plan.sourceHeight = 1080;
    plan.subject = SubjectBox{0.4, 0.3, 0.2, 0.4};
    plan.samples = CowVector<ReframeSample>(std::move(samples));
    return plan;
}

TEST(CropPathTest, WindowsAreClampedInsideTheFrame) {
    const VerticalReframe plan = hd({{0, 0.5, 0.5, true, std::nullopt}}, 0, 10);
    // The centre 960 less half of 594 gives x 663, and the 24 rows left over from 1080 split into
    // 12 above and 12 below.
    EXPECT_EQ(plan.cropRect(3), QRectF(663, 12, 594, 1056));
    EXPECT_EQ(hd({{0, 0.1, 0.5, true, std::nullopt}}, 0, 1).cropRect(0).x(), 0);
    // 0.95 × 1920 − 297 = 1527 would pass the right edge, so x stops at 1920 − 594 = 1326.
    EXPECT_EQ(hd({{0, 0.95, 0.5, true, std::nullopt}}, 0, 1).cropRect(0).x(), 1326);
}

TEST(CropPathTest, TrackedCentreGlidesTowardsAJump) {
    // The second sample is reached at 0.4 and left at 0.6, so the glide aims at 0.4 and is
    // halfway, at 0.3, after 1 s.
    const VerticalReframe plan = hd(
        {{0, 0.2, 0.5, true, std::nullopt}, {2, 0.6, 0.5, true, ReframeSample::Center{0.4, 0.5}}},
        0, 2);
    EXPECT_DOUBLE_EQ(plan.trackingCenter(1).x, 0.3);
    EXPECT_DOUBLE_EQ(plan.trackingCenter(2).x, 0.6);
    // With true the side before the jump is asked for, which after the last sample stays the
    // incoming centre.
    EXPECT_DOUBLE_EQ(plan.trackingCenter(2, true).x, 0.4);
    EXPECT_DOUBLE_EQ(plan.trackingCenter(5).x, 0.6);
    EXPECT_DOUBLE_EQ(plan.trackingCenter(5, true).x, 0.4);
}

TEST(VerticalCropCommandsTest, OneLinePerStretchRelativeToTheStart) {
    // Window at x 663 at 10 s and at x 700.5 just before 12 s.
    const VerticalReframe plan = hd(
        {{10, 0.5, 0.5, true, std::nullopt}, {12, 997.5 / 1920, 0.5, true, std::nullopt}}, 10, 12);
    // Times count from the start of the piece, so 10 s becomes 0; x moves by 700.5 − 663 = 37.5,
    // and y is written although it stands still.
    EXPECT_EQ(plan.cropCommands(10, 12),
              "0.000000-2.000000 [enter] crop@vertical x "
              "'663.000000+(37.500000)*clip((t-0.000000)/2.000000,0,1)', [enter] crop@vertical y "
              "'12.000000+(0.000000)*clip((t-0.000000)/2.000000,0,1)';");
}

TEST(VerticalCropCommandsTest, BreakpointsCloserThanAMicrosecondAreMerged) {
    const VerticalReframe plan = hd({{0, 0.5, 0.5, true, std::nullopt},
                                     {1, 0.5, 0.5, true, std::nullopt},
                                     {1 + 2e-7, 0.6, 0.5, true, std::nullopt},
                                     {3, 0.6, 0.5, true, std::nullopt}},
                                    0, 3);
    // Times are printed with six decimals, so a stretch of 2e-7 s would have a length of 0.000000
    // and its expression would divide by zero.
    const std::string script = plan.cropCommands(0, 3 - 1e-7);
    // One line break means two stretches, split near 1 s; the last line has no break after it.
    EXPECT_EQ(std::count(script.begin(), script.end(), '\n'), 1) << script;
    EXPECT_EQ(script.find("/0.000000,"), std::string::npos) << script;
}

SmartPanel panel(SubjectBox source, SubjectBox destination) {
    SmartPanel p;
    p.source = source;
    p.destination = destination;
    return p;
}

TEST(SmartPanelGeometryTest, FillFitAndZoom) {
    // The source is 960 × 1080 px and the destination 1080 × 960 px on a canvas of 1080 × 1920.
    SmartPanel p = panel({0.25, 0, 0.5, 1}, {0, 0, 1, 0.5});
    SmartPanelGeometry g = p.geometry(1920, 1080, 1080, 0);
    EXPECT_EQ(g.destinationRect, QRectF(0, 0, 1080, 960));
    // Filling trims the source to the 9:8 shape of the destination: 960 × 8 / 9 = 853.3, taken as
    // 852 and centred at y 114.
    EXPECT_EQ(g.sourceRect, QRectF(480, 114, 960, 852));
    EXPECT_EQ(g.imageRect, g.destinationRect);
    p.fit = SmartFitMode::fit;
    g = p.geometry(1920, 1080, 1080, 0);
    EXPECT_EQ(g.sourceRect.size(), QSizeF(960, 1080));
    // Fitting keeps the whole source, so the image is 960 × 960 / 1080 = 853.3 wide, taken as 852,
    // with 114 px free on both sides.
    EXPECT_EQ(g.imageRect, QRectF(114, 0, 852, 960));
    p.fit = SmartFitMode::fill;
    p.zoom = 2;
    EXPECT_EQ(p.geometry(1920, 1080, 1080, 0).sourceRect.size(), QSizeF(480, 426));
}

TEST(SmartCropCommandsTest, InteriorSamplesAreStretchBorders) {
    SmartPanel p = panel({0.25, 0, 0.5, 1}, {0, 0, 1, 1});
    p.samples = CowVector<ReframeSample>{{9, 0.5, 0.5, true, std::nullopt},
                                         {11, 0.6, 0.5, true, std::nullopt},
                                         {13, 0.5, 0.5, true, std::nullopt}};
    // Of the samples at 9, 11 and 13 s only 11 lies inside 10–12, which gives one border at 1 s of
    // the piece.
    const std::string script = p.cropCommands(0, 1920, 1080, 720, 10, 12);
    ASSERT_EQ(std::count(script.begin(), script.end(), '\n'), 1) << script;
    EXPECT_EQ(script.rfind("0.000000-1.000000 [enter] crop@smart0 x 'floor(clip(", 0), 0u);
    EXPECT_NE(script.find("\n1.000000-2.000000 [enter] crop@smart0 x '"), std::string::npos);
    EXPECT_TRUE(panel({0, 0, 1, 1}, {0, 0, 1, 1}).cropCommands(0, 1920, 1080, 720, 0, 1).empty());
}

TEST(SmartLayoutGraphTest, PanelsChainIntoStackedAndThePathIsEscaped) {
    SmartLayout layout = SmartLayout::make(
        {panel({0, 0, 0.5, 1}, {0, 0, 1, 0.5}), panel({0.5, 0, 0.5, 1}, {0, 0.5, 1, 0.5})});
    const std::string graph =
        layout.filterGraph(1920, 1080, 1080, 0, 0, QStringLiteral("/tmp/it's:a.txt"));
    // The path is escaped twice, once for the option value and once for the graph, so the colon
    // gets two backslashes and the apostrophe three. The split makes one copy for the canvas and
    // one for each of the two panels.
    EXPECT_EQ(graph.rfind("[0:0]setpts=PTS-STARTPTS,sendcmd=f=/tmp/it\\\\\\'s\\\\:a.txt,split=3"
                          "[smartcanvas][smartsource0][smartsource1];[smartcanvas]scale=1080:1920:",
                          0),
              0u)
        << graph;
    // Each overlay result is the base of the next panel, so smartbase1 has to exist before panel 1
    // is laid over it.
    EXPECT_NE(graph.find("[smartbase0][smartimage0]overlay="), std::string::npos);
    EXPECT_NE(graph.find("[smartbase1];[smartsource1]crop@smart1="), std::string::npos);
    EXPECT_TRUE(graph.ends_with(":eval=init:shortest=1[stacked]"));

    SmartPanel webcam = panel({0, 0, 1, 1}, {0, 0, 1, 1});
    webcam.webcamGroupID = QUuid::createUuid();
    const SmartLayout only = SmartLayout::make({webcam});
    EXPECT_TRUE(only.cropCommands(1920, 1080, 720, 0, 1).empty());
    // The webcam panel draws nothing here, but its split output still needs a consumer, hence
    // nullsink; the untouched canvas becomes the result.
    EXPECT_TRUE(only.filterGraph(1920, 1080, 720, 0, 0, std::nullopt)
                    .ends_with("[smartsource0]nullsink;[smartbase0]null[stacked]"));
}

} // namespace
