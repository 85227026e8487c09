/*
 * Checks the two ways a zoom is drawn: directly on a still image, and as FFmpeg filter text for a
 * range of the video. Image tests compare whole pictures with what cameraImage gives for the same
 * zoom, and the filter tests compare the text itself, so a harmless rewrite of an expression also
 * fails here. Times in the filter text count from the start of the range. Where a value is fixed
 * per frame, as for tracked or tilted zooms, the graph also needs frame stamps; without them it is
 * refused with an empty result.
 */
#include "tracking/VideoAutoZoomRenderer.h"

#include "platform/FilterGraphText.h"
#include "reframe/SmartLayout.h"
#include "reframe/StackedLayout.h"
#include "tracking/CanvasTestSupport.h"
#include "tracking/ChangePointExpression.h"
#include "tracking/PlanTestSupport.h"
#include "tracking/VideoAutoZoom.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace morvane {
namespace {

using VideoAutoZoomRenderer::filterGraph;

// Fully in over [start + 0.1, end − 0.1).
VideoAutoZoom zoom(double start, double end, double scale = 2) {
    // The ramps are set explicitly because the expected filter texts contain their lengths and the
    // times at which they end.
    VideoAutoZoom z;
    z.start = start;
    z.end = end;
    z.scale = scale;
    z.rampIn = 0.1;
    z.rampOut = 0.1;
    return z;
}

// A zoom of [start, end) whose ramps are measured over [0, 20): fully in over its whole window.
VideoAutoZoom enveloped(double start, double end) {
    // Taken from its own window the weight would be 0 at the start, and a zoom just beginning
    // would look like none. Measured over 0…20 with ramps of 0.1, it is already 1 at times such as
    // 1 and 5.
    VideoAutoZoom z = zoom(start, end);
    z.envelopeStart = 0;
    z.envelopeEnd = 20;
    return z;
}

// The scope and the id belong together: the id names the block, and the scope makes the zoom work
// inside it.
VideoAutoZoom panelZoom(double start, double end, QUuid panel, double scale = 2) {
    VideoAutoZoom z = zoom(start, end, scale);
    z.scope = VideoAutoZoomScope::panel;
    z.panelID = panel;
    return z;
}

// Diagonal bands of colour, so that every zoom and shift shows.
QImage picture(int width, int height) {
    // RGB32 has no transparency, so equality of two pictures depends on their colours alone.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7 + y * 3) % 256, (x * 2 + y * 5) % 256, (x ^ y) % 256));
    return image;
}

// The first value of a stamp keeps the clock of the range, the other two start at 0. For stamps(2,
// 3, 25) that is 25 frames, from 2.00 to 2.96.
std::vector<TrackingFrameStamp> stamps(double start, double end, double rate) {
    std::vector<TrackingFrameStamp> result;
    // Each time is computed from the index and not summed up, so rounding errors do not pile up
    // and decide whether a last frame slips in at the end.
    for (int i = 0; start + i / rate < end; ++i)
        result.push_back({start + i / rate, i / rate, i / rate});
    return result;
}

TEST(VideoAutoZoomRendererImage, WhatLeavesTheFrameUnchanged) {
    const QImage frame = picture(160, 90);
    const QImage zoomed =
        VideoAutoZoomRenderer::image(frame, std::vector{enveloped(1, 2)}, 1.5, std::nullopt, {});
    // The table below tells drawn from not drawn by comparing with the frame. That works only if a
    // zoom really changes this picture, so it is settled first.
    ASSERT_NE(zoomed, frame);
    EXPECT_EQ(zoomed, VideoAutoZoomRenderer::cameraImage(frame, std::vector{enveloped(1, 2)}, 1.5));

    struct Row {
        const char* what;
        std::vector<VideoAutoZoom> zooms;
        double at;
        std::map<QUuid, double> objectTimes;
        bool drawn;
    };
    // This zoom has an entry in the object times in the last two rows; its id is the key, so both
    // rows must use this same object.
    const VideoAutoZoom own = enveloped(5, 6);
    // Each row changes one condition. 129 zooms are too many, and then none is drawn. In the last
    // two rows the zoom's own time replaces the common one: with 5.5 it is drawn although the
    // common time is 0, and with 10 it is not, although the common time 5.5 would fit.
    const std::vector<Row> rows{
        {"no zoom", {}, 1.5, {}, false},
        {"129 zooms", std::vector<VideoAutoZoom>(129, enveloped(1, 2)), 1.5, {}, false},
        {"a time that is not a number",
         {enveloped(1, 2)},
         std::numeric_limits<double>::quiet_NaN(),
         {},
         false},
        {"a zoom ending at the time", {enveloped(0, 1)}, 1, {}, false},
        {"a zoom starting at the time", {enveloped(1, 2)}, 1, {}, true},
        {"its own time inside", {own}, 0, {{own.id, 5.5}}, true},
        {"its own time outside", {own}, 5.5, {{own.id, 10}}, false},
    };
    for (const Row& row : rows) {
        const QImage result =
            VideoAutoZoomRenderer::image(frame, row.zooms, row.at, std::nullopt, row.objectTimes);
        EXPECT_EQ(result != frame, row.drawn) << row.what;
    }
}

TEST(VideoAutoZoomRendererImage, PanelsAreCutFromTheIncomingFrame) {
    // Two overlapping panels of a 9:16 canvas; the bottom one reaches the frame's edge.
    const SmartPanel upper = test::panel({0, 0, 1, 1}, {0, 0, 1, 0.6});
    // On 320 rows the blocks are 0…192 and 128…320, so they share rows 128 to 191.
    const SmartPanel lower = test::panel({0, 0, 1, 1}, {0, 0.4, 1, 0.6});
    const VerticalReframe plan = test::smartPlan({upper, lower});
    const QImage frame = picture(180, 320);
    const VideoAutoZoom first = panelZoom(0, 10, upper.id);
    // The second scale is 3, so the two zoomed pieces differ and a mix-up of the panels would
    // show.
    const VideoAutoZoom second = panelZoom(0, 10, lower.id, 3);
    const QImage result =
        VideoAutoZoomRenderer::image(frame, std::vector{first, second}, 5, plan, {});

    const QRect top(0, 0, 180, 192);
    const QRect bottom(0, 128, 180, 192);
    // Both pieces are cut from the original frame, not from the picture being built. Otherwise the
    // lower panel would take up rows that the upper zoom has already enlarged. The lower piece is
    // drawn last and wins in the shared rows.
    QImage expected = frame;
    {
        // The inner block ends the painter before the image is compared.
        QPainter painter(&expected);
        painter.drawImage(top.topLeft(), VideoAutoZoomRenderer::cameraImage(frame.copy(top),
                                                                            std::vector{first}, 5));
        painter.drawImage(bottom.topLeft(), VideoAutoZoomRenderer::cameraImage(
                                                frame.copy(bottom), std::vector{second}, 5));
    }
    // The result is brought to the format of the expected picture, so that a different storage
    // format does not count as a difference.
    EXPECT_EQ(result.convertToFormat(QImage::Format_RGB32), expected);
    // The panel at the frame's edge is opaque picture up to its border.
    for (int x = 0; x < 180; x += 7)
        EXPECT_NE(result.pixel(x, 319), qRgb(0, 0, 0)) << x;

    // A whole-canvas zoom active beside a panel zoom is drawn alone.
    const VideoAutoZoom whole = zoom(0, 10);
    // The whole-canvas zoom is listed second and still takes over; the panel zoom and the plan
    // leave no trace in the result.
    EXPECT_EQ(VideoAutoZoomRenderer::image(frame, std::vector{first, whole}, 5, plan, {}),
              VideoAutoZoomRenderer::cameraImage(frame, std::vector{whole}, 5));
}

TEST(VideoAutoZoomStage, LabelsAndEmptySelections) {
    const std::vector<VideoAutoZoom> zooms{zoom(2, 6)};
    const auto graph = [&](const QString& in, const QString& out) {
        return filterGraph(in, out, zooms, 1280, 720, 0, 10, std::nullopt, std::nullopt);
    };
    // The same zooms and range with proper labels give a graph, so the refusals that follow are
    // due to the labels.
    EXPECT_TRUE(graph(QStringLiteral("mediaed"), QStringLiteral("zoomed")));
    // Labels are written into the graph between square brackets. Equal names for input and output,
    // a blank, a hyphen and a length of 121 are among the refused cases, and the answer is an
    // empty result instead of a text that FFmpeg could not read.
    for (const auto& [in, out] :
         std::vector<std::pair<QString, QString>>{{"zoomed", "zoomed"},
                                                  {"a b", "zoomed"},
                                                  {"mediaed", "a-b"},
                                                  {"", "zoomed"},
                                                  {QString(121, u'l'), "zoomed"}})
        EXPECT_FALSE(graph(in, out)) << in.toStdString() << " → " << out.toStdString();

    // Zooms ending at the range's start or starting at its end are not in it.
    for (const auto& [start, end] : std::vector<std::pair<double, double>>{{6, 8}, {0, 2}})
        EXPECT_EQ(filterGraph(QStringLiteral("mediaed"), QStringLiteral("zoomed"), zooms, 1280, 720,
                              start, end, std::nullopt, std::nullopt),
                  QStringLiteral("[mediaed]null[zoomed]"));
    // A range without length is an error, unlike a range without zooms, which gives a null filter
    // that links the two labels and passes the frames on.
    EXPECT_FALSE(filterGraph(QStringLiteral("base"), QStringLiteral("zoomed"), zooms, 1280, 720, 3,
                             3, std::nullopt, std::nullopt));
    // The frame size has an upper limit as well; a width of 32769 is beyond it.
    EXPECT_FALSE(filterGraph(QStringLiteral("base"), QStringLiteral("zoomed"), zooms, 32769, 720, 0,
                             10, std::nullopt, std::nullopt));
}

// The zoom runs from 2 to 6 and the range starts at 1, so in the graph it runs from 1 to 5, with
// ramps 1…1.5 and 4.5…5.
TEST(VideoAutoZoomStage, TheCameraOfWholeCanvasZooms) {
    VideoAutoZoom z = zoom(2, 6);
    z.rampIn = 0.5;
    z.rampOut = 0.5;
    // FFmpeg's st and ld keep the two ramp positions, each limited to 0…1. The polynomial x³(x(6x
    // − 15) + 10) eases them, and the smaller one counts. At t = 1.25 the first position is 0.5,
    // and the weight is 0.125 × 4 = 0.5.
    const QString weight =
        QStringLiteral("st(0,clip((t-(1))/0.5,0,1));st(1,clip((5-t)/0.5,0,1));"
                       "min(ld(0)^3*(ld(0)*(6*ld(0)-15)+10),ld(1)^3*(ld(1)*(6*ld(1)-15)+10))");
    // The scale's size is given as numbers where the weight holds still (0 before and after,
    // 1 between the ramps) and as the weight's expression around the ramps, switched by command
    // a millisecond inside each still stretch; the crop reads the weight at every frame.
    const auto size = [](const QString& weightText) {
        // Rounding half the size up and doubling it keeps the size even. Weight 1 gives 2560 ×
        // 1440, weight 0 the plain 1280 × 720.
        return QStringLiteral("w '2*ceil(1280*(1+(1*(%1)))/2)', scale@zoomed h "
                              "'2*ceil(720*(1+(1*(%1)))/2)';")
            .arg(weightText);
    };
    // The ramps begin at 1 and 4.5 and end at 1.5 and 5, and each switch lies 0.001 outside them.
    // At those moments the expression and the number give the same size, so the switch itself
    // causes no jump.
    const QString commands = QStringLiteral("0.999000 scale@zoomed ") + size(weight) +
                             QStringLiteral(" 1.501000 scale@zoomed ") + size("1") +
                             QStringLiteral(" 4.499000 scale@zoomed ") + size(weight) +
                             QStringLiteral(" 5.001000 scale@zoomed ") + size("0");
    // The filter is created with the size for weight 0, which holds at the start of the range, and
    // the commands address it by its instance name scale@zoomed. At weight 1 the crop starts at
    // floor(1280 × 0.5) = 640, half of the extra 2560 − 1280 pixels. The command text goes through
    // optionValue because its quotes, commas and semicolons also have a meaning in the graph.
    EXPECT_EQ(
        filterGraph(QStringLiteral("mediaed"), QStringLiteral("zoomed"), std::vector{z}, 1280, 720,
                    1, 7, std::nullopt, std::nullopt),
        QStringLiteral("[mediaed]sendcmd=c=") + FilterGraphText::optionValue(commands) +
            QStringLiteral(",scale@zoomed=w='2*ceil(1280*(1+(1*(0)))/2)':h='2*ceil(720*(1+(1*(0)"
                           "))/2)':eval=frame:flags=bicubic,crop=w=1280:h=720:x='floor(1280*((0.5*"
                           "(%1))))':y='floor(720*((0.5*(%1))))':exact=1,setsar=1[zoomed]")
                .arg(weight));
    // Around one zoom's ramps the others are written as their still weights.
    const QString two = *filterGraph(QStringLiteral("base"), QStringLiteral("zoomed"),
                                     std::vector{zoom(1, 2), zoom(3, 4)}, 1280, 720, 0, 5,
                                     std::nullopt, std::nullopt);
    // Two zooms with two ramps each, and a switch before and after every ramp: 2 × 2 × 2 = 8.
    EXPECT_EQ(two.count(QStringLiteral("scale@zoomed w")), 8);
    // Here the second zoom is in a ramp and the first is over, so it is written as a plain 0. The
    // next check is the plateau of the first zoom, with 1 for it and 0 for the second.
    EXPECT_TRUE(two.contains(QStringLiteral("2*ceil(1280*(1+(1*(0))+(1*(st(0")));
    EXPECT_TRUE(two.contains(QStringLiteral("2*ceil(1280*(1+(1*(1))+(1*(0)))/2)")));
    // Still all along: numbers alone, no commands.
    EXPECT_TRUE(filterGraph(QStringLiteral("base"), QStringLiteral("zoomed"), std::vector{z}, 1280,
                            720, 3, 4, std::nullopt, std::nullopt)
                    ->startsWith(QStringLiteral(
                        "[base]scale=w='2*ceil(1280*(1+(1*(1)))/2)':h='2*ceil(720*(1+(1*(1)))/2)'"
                        ":eval=frame:flags=bicubic,crop=")));

    // Ramps that do not fit shrink alike (0.6 s of 1 s of ramps); numbers keep 17 digits.
    VideoAutoZoom short_ = zoom(0, 0.6, 3);
    // Ramps of 0.5 and 0.5 need 1 s but have 0.6 s. Both are multiplied by 0.6, which gives 0.3
    // each and leaves no plateau.
    short_.rampIn = 0.5;
    short_.rampOut = 0.5;
    short_.centerX = 0.1;
    const QString shortGraph =
        *filterGraph(QStringLiteral("base"), QStringLiteral("zoomed"), std::vector{short_}, 1280,
                     720, 0, 1, std::nullopt, std::nullopt);
    // 0.3 has no exact binary form, and with 17 digits it reads 0.29999999999999999. The text must
    // carry the very number used elsewhere, so it is not shortened.
    EXPECT_TRUE(shortGraph.contains(QStringLiteral("/0.29999999999999999,0,1))")));
    // The weight is multiplied by the scale less one, 2 for this ×3 zoom.
    EXPECT_TRUE(shortGraph.contains(QStringLiteral("(2*(st(0,")));
    // Here 0.1 and 0.45 fit easily into 5 s, so the ramp out keeps its length and is not shrunk.
    VideoAutoZoom ramp = zoom(0, 5);
    ramp.rampOut = 0.45;
    EXPECT_TRUE(filterGraph(QStringLiteral("base"), QStringLiteral("zoomed"), std::vector{ramp},
                            1280, 720, 0, 5, std::nullopt, std::nullopt)
                    ->contains(QStringLiteral("-t)/0.45000000000000001,0,1)")));
    // An envelope of its own keeps the weight inside the zoom's window.
    VideoAutoZoom piece = zoom(2, 6);
    // The ramp in is now over at 0.1, long before the zoom starts at 2, so the weight alone would
    // zoom too early. The factors gte(t,1) and lt(t,5) hold it to the window 2…6, counted from the
    // range's start at 1.
    piece.envelopeStart = 0;
    EXPECT_TRUE(filterGraph(QStringLiteral("base"), QStringLiteral("zoomed"), std::vector{piece},
                            1280, 720, 1, 7, std::nullopt, std::nullopt)
                    ->contains(QStringLiteral("+10))*gte(t,1)*lt(t,5)))")));
}

TEST(VideoAutoZoomStage, PerFrameValuesAsRunTrees) {
    // Each entry gives the frame from which a value holds: 5 for frames 0 and 1, 7 for frames 2 to
    // 4, and 9 from frame 5 on. With no entries the expression is a plain 0.
    EXPECT_EQ(changePointExpression({{0, "5"}, {2, "7"}, {5, "9"}}, QStringLiteral("n"), 0),
              QStringLiteral("if(lt(n,2),5,if(lt(n,5),7,9))"));
    EXPECT_EQ(changePointExpression({}, QStringLiteral("n"), 0), QStringLiteral("0"));

    // A tracked zoom held still over the whole range: single numbers, no trees.
    VideoAutoZoom tracked = test::trackedZoom(
        {{0, 0.3, 0.4, true, std::nullopt}, {10, 0.3, 0.4, true, std::nullopt}}, 0, 10, 1280, 720);
    tracked.rampIn = 0.1;
    tracked.rampOut = 0.1;
    // Rules out a broken path as the cause of the refusal that follows; what is lacking there is
    // the frame stamps.
    ASSERT_TRUE(VideoAutoZoom::valid(std::vector{tracked}));
    const std::vector<VideoAutoZoom> zooms{tracked};
    // Frame stamps are required for a tracked zoom even when its path stands still.
    EXPECT_FALSE(filterGraph(QStringLiteral("base"), QStringLiteral("zoomed"), zooms, 1280, 720, 2,
                             3, std::nullopt, std::nullopt));
    // With the path still and the ramps outside 2…3, the geometry at 2.5 holds for the whole
    // range. The graph must contain the same four integers as the renderer computes, which keeps
    // the two ways of drawing in step.
    const auto geometry = VideoAutoZoomRenderer::geometry(1280, 720, zooms, 2.5);
    EXPECT_EQ(filterGraph(QStringLiteral("base"), QStringLiteral("zoomed"), zooms, 1280, 720, 2, 3,
                          std::nullopt, stamps(2, 3, 25)),
              QStringLiteral("[base]scale=w='%1':h='%2':eval=frame:flags=bicubic,crop=w=1280:h=720:"
                             "x='%3':y='%4':exact=1,setsar=1[zoomed]")
                  .arg(geometry.scaledWidth)
                  .arg(geometry.scaledHeight)
                  .arg(geometry.cropX)
                  .arg(geometry.cropY));
    // A moving one: the crop moves at every frame, the size only over the ramps, where trees of
    // n give it; on the plateau between, numbers set by command.
    const std::vector<VideoAutoZoom> moving{test::trackedZoom(
        {{0, 0.2, 0.3, true, std::nullopt}, {10, 0.8, 0.7, true, std::nullopt}}, 0, 10, 1280, 720)};
    ASSERT_TRUE(VideoAutoZoom::valid(moving));
    // Ten seconds at 25 frames give 250 stamps.
    const QString graph = *filterGraph(QStringLiteral("base"), QStringLiteral("zoomed"), moving,
                                       1280, 720, 0, 10, std::nullopt, stamps(0, 10, 25));
    EXPECT_TRUE(graph.startsWith(QStringLiteral("[base]sendcmd=c=")));
    EXPECT_TRUE(graph.contains(QStringLiteral(",scale@zoomed=w='if(lt(n,")));
    // One command sets the plateau's numbers after the ramp in, and one brings the tree back for
    // the ramp out. The ramp in needs none, since the filter starts with its tree.
    EXPECT_EQ(graph.count(QStringLiteral("scale@zoomed w")), 2);
    EXPECT_TRUE(graph.contains(FilterGraphText::optionValue(
        QStringLiteral("scale@zoomed w '2560', scale@zoomed h '1440';"))));
    // The crop position changes from frame to frame, so its trees need a great many comparisons. A
    // lower bound is used because neighbouring frames may round to the same pixel and share one
    // entry.
    EXPECT_GT(graph.count(QStringLiteral("if(lt(n,")), 200);
    // Its path was tracked without a 9:16 plan: under one it cannot be drawn.
    EXPECT_FALSE(filterGraph(QStringLiteral("base"), QStringLiteral("zoomed"), zooms, 1280, 720, 2,
                             3, VerticalReframe::stacked(0, 10, 1280, 720), stamps(2, 3, 25)));
}

TEST(VideoAutoZoomStage, ARotatingTiltNeedsFrameStamps) {
    // Neither a path nor a panel is involved, so the tilt alone is the reason that stamps are
    // needed.
    VideoAutoZoom z = zoom(0, 5);
    z.tilt = VideoAutoZoomTilt{};
    const std::vector<VideoAutoZoom> zooms{z};
    EXPECT_FALSE(filterGraph(QStringLiteral("base"), QStringLiteral("zoomed"), zooms, 640, 360, 0,
                             5, std::nullopt, std::nullopt));
    const QString graph = *filterGraph(QStringLiteral("base"), QStringLiteral("zoomed"), zooms, 640,
                                       360, 0, 5, std::nullopt, stamps(0, 5, 10));
    // The flat zoom is finished first. The picture then gets a border of 2 pixels on each side,
    // 640 + 4 by 360 + 4, and the crop at the end of the graph starts at (2, 2) and takes it off
    // again, so the output keeps the input's size.
    EXPECT_TRUE(graph.contains(QStringLiteral("setsar=1[zoomed_flat];[zoomed_flat]pad=644:364")));
    EXPECT_TRUE(graph.endsWith(QStringLiteral("crop=640:360:2:2:exact=1[zoomed]")));
}

TEST(VideoAutoZoomStage, PanelZoomsGroupByPanel) {
    // On the 720 × 1280 canvas each half is a block of 720 × 640, the bottom one starting at y =
    // 640.
    const VerticalReframe halves = VerticalReframe::stacked(0, 10, 1920, 1080, 720);
    const VideoAutoZoom bottomEarly = panelZoom(1, 3, VideoAutoZoom::legacyBottomPanelID);
    const VideoAutoZoom bottomLate = panelZoom(5, 7, VideoAutoZoom::legacyBottomPanelID);
    const VideoAutoZoom top = panelZoom(5, 7, VideoAutoZoom::legacyTopPanelID);
    const auto graph = [&](std::vector<VideoAutoZoom> zooms) {
        return *filterGraph(QStringLiteral("stacked"), QStringLiteral("zoomed"), zooms, 720, 1280,
                            0, 10, halves, std::nullopt);
    };
    // Both zooms belong to the bottom panel and share one patch. Their weights are added in a
    // single scale expression, and the split is made once.
    const QString one = graph({bottomEarly, bottomLate});
    // The picture is split into one copy to keep and one to work on. The second is cut to the
    // block, zoomed there and laid back over the first, so the rest of the canvas is left alone.
    EXPECT_TRUE(one.startsWith(QStringLiteral(
        "[stacked]format=gbrp[zoom_zoomed_base0];[zoom_zoomed_base0]split=2[zoom_zoomed_keep0]["
        "zoom_zoomed_copy0];[zoom_zoomed_copy0]crop=720:640:0:640:exact=1[zoom_zoomed_local0];["
        "zoom_zoomed_local0]sendcmd=c=")));
    EXPECT_TRUE(one.contains(QStringLiteral(
        ",scale@zoom_zoomed_patch0=w='2*ceil(720*(1+(1*(0))+(1*(0)))/2)':h='2*ceil(640*(1+(1*(0))+"
        "(1*(0)))/2)':eval=frame:flags=bicubic,crop=w=720:h=640:")));
    EXPECT_EQ(one.count(QStringLiteral("split=2")), 1);
    // The patch goes back to the place it was cut from, y = 640. With eof_action=pass and
    // repeatlast=0 the kept picture runs on by itself if the patch ends first, instead of showing
    // its last frame again.
    EXPECT_TRUE(one.endsWith(QStringLiteral(
        "[zoom_zoomed_patch0];[zoom_zoomed_keep0][zoom_zoomed_patch0]overlay=x=0:y=640:format=gbrp:"
        "eval=frame:eof_action=pass:repeatlast=0[zoomed]")));

    const QString two = graph({bottomEarly, top});
    // Two panels make two rounds, and the output of the first is the base of the second. The
    // numbers follow the order of the list, so the top panel, listed second, has number 1 and is
    // cut at y = 0.
    EXPECT_EQ(two.count(QStringLiteral("split=2")), 2);
    EXPECT_TRUE(
        two.contains(QStringLiteral("repeatlast=0[zoom_zoomed_base1];[zoom_zoomed_base1]split")));
    EXPECT_TRUE(two.contains(QStringLiteral("crop=720:640:0:0:exact=1[zoom_zoomed_local1]")));

    // A whole-canvas zoom comes first, then the panels work on its picture.
    const QString both = graph({zoom(0, 1), bottomLate});
    EXPECT_TRUE(both.contains(QStringLiteral(
        "setsar=1[zoom_zoomed_full];[zoom_zoomed_full]format=gbrp[zoom_zoomed_base0];")));
}

// A panel's patch is cut and laid back at one fixed place, so a zoom can be drawn only if its
// block does not move while it is active.
TEST(VideoAutoZoomStage, APanelMustKeepItsPlaceOverItsTime) {
    const SmartPanel left = test::panel({0, 0, 0.5, 1}, {0, 0, 1, 0.5});
    // The copy keeps the id of the panel, so both scenes hold the same panel and just its place
    // differs, from the top half to the bottom half.
    SmartPanel moved = left;
    moved.destination = {0, 0.5, 1, 0.5};
    SmartPanel kept = left;
    const auto plan = [&](const SmartPanel& later) {
        // The scenes meet at 4, in the middle of the zoom's time 2…6.
        StackedLayout layout;
        layout.smart = SmartLayout::make(
            {}, std::vector<SmartScene>{SmartScene{QUuid::createUuid(), 0, 4, {left}},
                                        SmartScene{QUuid::createUuid(), 4, 10, {later}}});
        return VerticalReframe::stacked(0, 10, 1920, 1080, 720, layout);
    };
    const std::vector<VideoAutoZoom> zooms{panelZoom(2, 6, left.id)};
    // The block jumps at 4 while the zoom is active, so there is no graph at all rather than one
    // that is right for half of the time.
    EXPECT_FALSE(filterGraph(QStringLiteral("stacked"), QStringLiteral("zoomed"), zooms, 720, 1280,
                             0, 10, plan(moved), std::nullopt));
    const auto same = filterGraph(QStringLiteral("stacked"), QStringLiteral("zoomed"), zooms, 720,
                                  1280, 0, 10, plan(kept), std::nullopt);
    ASSERT_TRUE(same);
    // A change of scene alone does no harm: with the block in the same place, one patch serves
    // both scenes.
    EXPECT_EQ(same->count(QStringLiteral("split=2")), 1);
    // Within one scene it has no trouble.
    EXPECT_TRUE(filterGraph(QStringLiteral("stacked"), QStringLiteral("zoomed"), zooms, 720, 1280,
                            0, 3.5, plan(moved), std::nullopt));
}

} // namespace
} // namespace morvane
