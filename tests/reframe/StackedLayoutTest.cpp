/*
 * Checks the split-screen layout, which cuts a landscape picture into a left and a right half and
 * stacks them in a vertical frame. The tests follow the data from stored JSON through range checks
 * to pixel geometry, and then to the filter text that carries the same crop and offset numbers. A
 * layout may also hold a smart layout, which takes over validity and changes the mode reported for
 * the whole plan. The tests share no state apart from a fixed panel id.
 */
#include "reframe/StackedLayout.h"
#include "reframe/VerticalLayoutMode.h"
#include "reframe/VerticalReframe.h"

#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"

#include <gtest/gtest.h>

using namespace morvane;

namespace {

const QUuid panelID = QUuid("{22222222-3333-4444-8555-666666666666}");

TEST(StackedLayout, GoldenJson) {
    // The keys are in alphabetical order and an absent smart layout leaves no key at all, so the
    // text can be compared character by character.
    const std::string minimal =
        R"({"bottom":{"horizontal":0,"inward":0,"zoom":1},"hasTrackingBase":false,)"
        R"("leftOnTop":true,"top":{"horizontal":0,"inward":0,"zoom":1}})";
    EXPECT_EQ(decode<StackedLayout>(parseJson(minimal)), StackedLayout{});
    EXPECT_EQ(JsonWriter::write(Json(StackedLayout{})), minimal);

    const std::string full =
        R"({"bottom":{"horizontal":0.5,"inward":1,"zoom":3},"hasTrackingBase":true,"leftOnTop":false,)"
        R"("smart":{"panels":[{"destination":{"height":1,"width":1,"x":0,"y":0},"fit":"fill",)"
        R"("id":"22222222-3333-4444-8555-666666666666","samples":[],)"
        R"("source":{"height":1,"width":1,"x":0,"y":0},"title":"Область","zoom":1}]},)"
        R"("top":{"horizontal":-1,"inward":0.5,"zoom":1.5}})";
    SmartPanel panel;
    panel.id = panelID;
    // The initializer goes leftOnTop, top, bottom, hasTrackingBase, smart, while the JSON puts
    // bottom first. The two panels hold different numbers so that a swap of top and bottom would
    // show. The four empty optionals of the smart layout leave no keys in the text.
    const StackedLayout layout{
        false, StackedPanel{-1, 0.5, 1.5}, StackedPanel{0.5, 1, 3}, true,
        SmartLayout{{panel}, std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
    EXPECT_EQ(decode<StackedLayout>(parseJson(full)), layout);
    EXPECT_EQ(JsonWriter::write(Json(layout)), full);
}

TEST(StackedLayout, DecodingNeedsEveryKeyButSmart) {
    Json j = Json(StackedLayout{});
    // Each round removes one key from a fresh copy, so a failure can be blamed on that key alone.
    for (const char* key : {"leftOnTop", "top", "bottom", "hasTrackingBase"}) {
        Json broken = j;
        broken.erase(key);
        EXPECT_THROW(decode<StackedLayout>(broken), JsonError) << key;
    }
    Json panel = j;
    panel["top"].erase("inward");
    try {
        decode<StackedLayout>(panel);
        FAIL();
    } catch (const JsonError& e) {
        // The error names the full path to the missing key, not just the panel that lacks it.
        EXPECT_EQ(e.path(), "top.inward");
    }
}

TEST(StackedLayout, PanelValidity) {
    struct Case {
        StackedPanel panel;
        bool valid;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Panel values are horizontal, inward and zoom. The limits are inclusive: −1 to 1, 0 to 1 and
    // 1 to 3, and each refused row breaks just one of them. NaN needs its own rows because every
    // ordered comparison with it is false, so a check written as "below the minimum or above the
    // maximum" would let it through.
    const Case cases[] = {
        {{-1, 0, 1}, true},      {{1, 1, 3}, true},        {{-1.0001, 0, 1}, false},
        {{1.0001, 0, 1}, false}, {{0, -0.0001, 1}, false}, {{0, 1.0001, 1}, false},
        {{0, 0, 0.9999}, false}, {{0, 0, 3.0001}, false},  {{nan, 0, 1}, false},
        {{0, nan, 1}, false},    {{0, 0, nan}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.panel.isValid(), c.valid);
        StackedLayout layout;
        // The top panel keeps its valid defaults, so the layout's answer depends on the bottom
        // panel alone.
        layout.bottom = c.panel;
        EXPECT_EQ(layout.isValid(), c.valid);
    }
}

TEST(StackedLayout, SmartLayoutDecidesValidity) {
    StackedLayout layout;
    layout.top.zoom = 5; // ignored while a smart layout is set
    layout.smart =
        SmartLayout{{SmartPanel{}}, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_TRUE(layout.isValid());
    layout.smart = SmartLayout{};
    EXPECT_FALSE(layout.isValid()); // a smart layout without panels
}

TEST(StackedLayout, HalvesAndCrops) {
    EXPECT_EQ(StackedLayout::halfWidth(1920), 960);
    // The half width stays even: 1921 / 2 = 960.5 becomes 960, and 3 / 2 = 1.5 becomes 2.
    EXPECT_EQ(StackedLayout::halfWidth(1921), 960);
    EXPECT_EQ(StackedLayout::halfWidth(3), 2);
    EXPECT_EQ(StackedLayout::halfWidth(4), 2);
    StackedLayout layout;
    EXPECT_EQ(layout.sourceX(true, 1920), 0);
    EXPECT_EQ(layout.sourceX(false, 1920), 960);
    // The right half is measured from the right edge, 1921 − 960 = 961, so with an odd width the
    // middle column belongs to neither half.
    EXPECT_EQ(layout.sourceX(false, 1921), 961);
    layout.leftOnTop = false;
    EXPECT_EQ(layout.sourceX(true, 1920), 960);
    EXPECT_EQ(layout.sourceX(false, 1920), 0);
}

TEST(StackedLayout, ImageRectangles) {
    StackedLayout layout;
    // Each panel is 1080 × 960. A 960 × 1080 half scaled to 1080 wide is 1215 high, made even as 2
    // × nearest(607.5) = 1216. Centring it gives y = (960 − 1216) / 2 = −128.
    EXPECT_EQ(layout.imageRect(true, 1920, 1080, 1080), QRectF(0, -128, 1080, 1216));
    EXPECT_EQ(layout.imageRect(false, 1920, 1080, 1080), QRectF(0, -128, 1080, 1216));

    // Inward moves each half towards the seam by that share of the panel height, 0.5 × 960 = 480.
    // The top goes down to −128 + 480 = 352 and the bottom goes up to −128 − 480 = −608.
    layout.top.inward = layout.bottom.inward = 0.5;
    EXPECT_EQ(layout.imageRect(true, 1920, 1080, 1080).y(), 352);
    EXPECT_EQ(layout.imageRect(false, 1920, 1080, 1080).y(), -608);

    layout = StackedLayout{};
    layout.top.zoom = 3;
    const QRectF zoomed = layout.imageRect(true, 1920, 1080, 1080);
    EXPECT_EQ(zoomed.width(), 3240);
    // Zoom grows the image around the panel's centre: (1080 − 3240) / 2 = −1080.
    EXPECT_EQ(zoomed.x(), -1080);

    // x rounds down to an even pixel, also for negative shifts: 1.08 → 0 and −1.08 → −2.
    layout = StackedLayout{};
    layout.top.horizontal = 0.001;
    EXPECT_EQ(layout.imageRect(true, 1920, 1080, 1080).x(), 0);
    layout.top.horizontal = -0.001;
    EXPECT_EQ(layout.imageRect(true, 1920, 1080, 1080).x(), -2);
    // w = 2 × nearest(1.001 × 1080 / 2) = 2 × nearest(540.54).
    layout.top.zoom = 1.001;
    EXPECT_EQ(layout.imageRect(true, 1920, 1080, 1080).width(), 1082);
    // h = 2 × nearest(1080 × 1082 / 960 / 2) = 2 × nearest(608.625).
    EXPECT_EQ(layout.imageRect(true, 1920, 1080, 1080).height(), 1218);
}

TEST(StackedLayout, FilterGraph) {
    // The input is split three ways: one copy is scaled to panel size and painted black as the
    // base of both panels, the other two are cropped to the halves. The crop offsets 0 and 960 and
    // the overlay offset −128 are the results of sourceX and imageRect above.
    const std::string expected =
        "[0:0]setpts=PTS-STARTPTS,split=3[canvas][topsource][bottomsource];[canvas]scale=1080:960:"
        "out_color_matrix=bt709,setsar=1,drawbox=color=black:t=fill,split=2[topbase][bottombase];"
        "[topsource]crop=960:1080:0:0:exact=1,scale=1080:1216:flags=lanczos:out_color_matrix=bt709,"
        "setsar=1[topimage];[topbase][topimage]overlay=x=0:y=-128:eval=init:shortest=1[top];"
        "[bottomsource]crop=960:1080:960:0:exact=1,scale=1080:1216:flags=lanczos:out_color_matrix="
        "bt709,setsar=1[bottomimage];[bottombase][bottomimage]overlay=x=0:y=-128:eval=init:"
        "shortest=1[bottom];[top][bottom]vstack=inputs=2[stacked]";
    EXPECT_EQ(StackedLayout{}.filterGraph(1920, 1080, 1080, 0), expected);

    const std::string small = StackedLayout{}.filterGraph(1280, 720, 720, 2);
    // rfind with start position 0 can only match at the beginning, so this is a prefix check. The
    // last argument picks the input stream, and a 720-wide output has panels of 1280 / 2 = 640
    // rows.
    EXPECT_EQ(small.rfind("[0:2]setpts=PTS-STARTPTS,split=3[canvas][topsource][bottomsource];"
                          "[canvas]scale=720:640:",
                          0),
              0u);
}

TEST(VerticalLayoutMode, NamesTitlesAndModeOfAPlan) {
    EXPECT_EQ(JsonWriter::write(Json(VerticalLayoutMode::stacked)), R"("stacked")");
    EXPECT_EQ(decode<VerticalLayoutMode>(Json("smart")), VerticalLayoutMode::smart);
    EXPECT_THROW(decode<VerticalLayoutMode>(Json("Smart")), JsonError);
    EXPECT_EQ(verticalLayoutModeTitle(VerticalLayoutMode::tracking), "Объект");
    EXPECT_EQ(verticalLayoutModeTitle(VerticalLayoutMode::stacked), "Две половины");
    EXPECT_EQ(verticalLayoutModeTitle(VerticalLayoutMode::smart), "Блоки");

    EXPECT_EQ(verticalLayoutMode(std::nullopt), VerticalLayoutMode::tracking);
    VerticalReframe plan = VerticalReframe::stacked(0, 5, 1920, 1080);
    EXPECT_EQ(verticalLayoutMode(plan), VerticalLayoutMode::stacked);
    // Only the smart part is added and the stacked layout stays, so smart has to be looked at
    // first. Removing the stacked layout below takes the smart one with it, and the mode falls
    // back to tracking.
    plan.stackedLayout->smart =
        SmartLayout{{SmartPanel{}}, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(verticalLayoutMode(plan), VerticalLayoutMode::smart);
    plan.stackedLayout.reset();
    EXPECT_EQ(verticalLayoutMode(plan), VerticalLayoutMode::tracking);
}

} // namespace
