/*
 * Checks the stored form and the rules of a layout that places several source areas on one
 * vertical canvas. A layout has its own panels and may have timed scenes with panels of their own;
 * a lookup by time picks the scene or falls back to the layout's panels. The first tests fix the
 * JSON text, the next ones the validity limits, which decoding does not apply. The rest covers
 * what is derived from a layout: the share of the top part, the tracked time span and the default
 * arrangement of one to six panels.
 */
#include "reframe/SmartLayout.h"

#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"

#include <gtest/gtest.h>

#include <limits>

using namespace morvane;

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
// Fixed ids keep the golden texts stable; a default panel or scene gets a fresh id.
const QUuid panelA = QUuid("{AAAAAAAA-0000-4000-8000-000000000001}");
const QUuid panelB = QUuid("{BBBBBBBB-0000-4000-8000-000000000002}");
const QUuid sceneID = QUuid("{CCCCCCCC-0000-4000-8000-000000000003}");
const QUuid groupID = QUuid("{DDDDDDDD-0000-4000-8000-000000000004}");
const QUuid keyID = QUuid("{EEEEEEEE-0000-4000-8000-000000000005}");

// The panel keeps its own fresh id, so several of them can share a layout without breaking the
// rule against repeated ids.
SmartPanel panelAt(SubjectBox destination, std::vector<ReframeSample> samples = {}) {
    SmartPanel panel;
    panel.destination = destination;
    panel.samples = CowVector<ReframeSample>(std::move(samples));
    return panel;
}

// One default panel is put in because a scene without panels is invalid; pass {} to get that case.
SmartScene sceneOf(double start, double end, std::vector<SmartPanel> panels = {SmartPanel{}}) {
    SmartScene scene;
    scene.start = start;
    scene.end = end;
    scene.panels = std::move(panels);
    return scene;
}

// The panels are set directly and not through SmartLayout::make, which would fill an empty list
// from the scenes.
SmartLayout layoutOf(std::vector<SmartPanel> panels) {
    SmartLayout layout;
    layout.panels = std::move(panels);
    return layout;
}

// Only the time varies; the centre in the middle is valid, so these samples can fail only by their
// time, order or number.
ReframeSample at(double time) {
    return ReframeSample{time, 0.5, 0.5, true, std::nullopt};
}

TEST(SmartPanel, GoldenJsonMinimalAndFull) {
    // Optional members that are not set are left out, while an empty sample list is written. The
    // default title is part of the stored text, so changing it changes this string.
    const std::string minimal =
        R"({"destination":{"height":1,"width":1,"x":0,"y":0},"fit":"fill",)"
        R"("id":"AAAAAAAA-0000-4000-8000-000000000001","samples":[],)"
        R"("source":{"height":1,"width":1,"x":0,"y":0},"title":"Область","zoom":1})";
    SmartPanel plain;
    plain.id = panelA;
    EXPECT_EQ(decode<SmartPanel>(parseJson(minimal)), plain);
    EXPECT_EQ(JsonWriter::write(Json(plain)), minimal);

    const std::string full =
        R"({"destination":{"height":0.5,"width":1,"x":0,"y":0.5},"fit":"fit","followsWebcamCrop":true,)"
        R"("framingAnchor":{"x":-2,"y":0.5},"id":"BBBBBBBB-0000-4000-8000-000000000002",)"
        R"("manualRanges":[{"end":2,"id":"CCCCCCCC-0000-4000-8000-000000000003","keys":[{"centerX":0.5,)"
        R"("centerY":0.5,"id":"EEEEEEEE-0000-4000-8000-000000000005","jump":false,"time":1}],"start":1}],)"
        R"("samples":[{"centerX":0.5,"centerY":0.5,"confident":true,"time":0}],)"
        R"("source":{"height":0.5,"width":0.25,"x":0.5,"y":0.25},)"
        R"("subject":{"height":0.1,"width":0.1,"x":0.6,"y":0.3},"subjectTime":2.5,"title":"Докладчик",)"
        R"("trackingRepairs":[{"end":1.5,"start":1.25}],)"
        R"("webcamGroupID":"DDDDDDDD-0000-4000-8000-000000000004","zoom":1.5})";
    SmartPanel panel;
    panel.id = panelB;
    panel.title = QStringLiteral("Докладчик");
    panel.source = SubjectBox{0.5, 0.25, 0.25, 0.5};
    panel.destination = SubjectBox{0, 0.5, 1, 0.5};
    panel.fit = SmartFitMode::fit;
    panel.zoom = 1.5;
    panel.subject = SubjectBox{0.6, 0.3, 0.1, 0.1};
    panel.subjectTime = 2.5;
    // The anchor may lie outside the picture: −2 is kept, and the panel is still valid further
    // down.
    panel.framingAnchor = ReframeSample::Center{-2, 0.5};
    panel.samples = {at(0)};
    panel.manualRanges = std::vector<ManualReframeRange>{ManualReframeRange{
        sceneID, 1, 2, {ManualReframeKey{keyID, 1, 0.5, 0.5, false, std::nullopt}}}};
    panel.trackingRepairs = std::vector<BaseTimelineRange>{{1.25, 1.5}};
    panel.webcamGroupID = groupID;
    panel.followsWebcamCrop = true;
    EXPECT_EQ(decode<SmartPanel>(parseJson(full)), panel);
    EXPECT_EQ(JsonWriter::write(Json(panel)), full);
    EXPECT_TRUE(panel.isValid());

    // An unknown fit name is refused and does not fall back to fill.
    Json broken = parseJson(minimal);
    broken["fit"] = "stretch";
    EXPECT_THROW(decode<SmartPanel>(broken), JsonError);
    // The list must be present even when it is empty, just as writing leaves it.
    broken = parseJson(minimal);
    broken.erase("samples");
    EXPECT_THROW(decode<SmartPanel>(broken), JsonError);
}

TEST(SmartSceneAndLayout, GoldenJson) {
    const std::string panelText =
        R"({"destination":{"height":1,"width":1,"x":0,"y":0},"fit":"fill",)"
        R"("id":"AAAAAAAA-0000-4000-8000-000000000001","samples":[],)"
        R"("source":{"height":1,"width":1,"x":0,"y":0},"title":"Область","zoom":1})";
    SmartPanel panel;
    panel.id = panelA;

    const std::string minimalScene = R"({"end":5,"id":"CCCCCCCC-0000-4000-8000-000000000003",)"
                                     R"("needsReview":false,"note":"","panels":[)" +
                                     panelText + R"(],"start":0})";
    // The scene holds the same panel as the text, with its id set above, since a fresh id would
    // never match.
    SmartScene scene = sceneOf(0, 5, {panel});
    scene.id = sceneID;
    EXPECT_EQ(decode<SmartScene>(parseJson(minimalScene)), scene);
    EXPECT_EQ(JsonWriter::write(Json(scene)), minimalScene);

    const std::string fullScene = R"({"end":5,"id":"CCCCCCCC-0000-4000-8000-000000000003",)"
                                  R"("needsReview":true,"note":"Проверьте","panels":[)" +
                                  panelText +
                                  R"(],"primaryOnTop":false,"start":0,"topFraction":0.25})";
    SmartScene reviewed = scene;
    // An optional that is set to false is still written, which keeps it apart from one that is not
    // set.
    reviewed.needsReview = true;
    reviewed.note = QStringLiteral("Проверьте");
    reviewed.primaryOnTop = false;
    reviewed.topFraction = 0.25;
    EXPECT_EQ(decode<SmartScene>(parseJson(fullScene)), reviewed);
    EXPECT_EQ(JsonWriter::write(Json(reviewed)), fullScene);

    const std::string minimalLayout = R"({"panels":[)" + panelText + "]}";
    EXPECT_EQ(decode<SmartLayout>(parseJson(minimalLayout)), layoutOf({panel}));
    EXPECT_EQ(JsonWriter::write(Json(layoutOf({panel}))), minimalLayout);

    // Decoding keeps an empty panel list as it is; only the editing initialiser fills it.
    const std::string fullLayout =
        R"({"managedWebcamGroups":["DDDDDDDD-0000-4000-8000-000000000004"],)"
        R"("panels":[],"primaryOnTop":true,"scenes":[)" +
        minimalScene + R"(],"topFraction":0.6})";
    // Filling the members directly leaves the panel list empty, as decoding does.
    const SmartLayout stored{
        {}, std::vector<SmartScene>{scene}, true, 0.6, std::vector<QUuid>{groupID}};
    EXPECT_EQ(decode<SmartLayout>(parseJson(fullLayout)), stored);
    EXPECT_EQ(JsonWriter::write(Json(stored)), fullLayout);
    // Given no panels of its own, the layout takes those of its scene, so the editor has something
    // to show outside the scenes.
    EXPECT_EQ(SmartLayout::make({}, std::vector<SmartScene>{scene}).panels,
              std::vector<SmartPanel>{panel});

    // The note is missing here; it is required even though it may be empty.
    EXPECT_THROW(
        decode<SmartScene>(parseJson(R"({"end":5,"id":"CCCCCCCC-0000-4000-8000-000000000003",)"
                                     R"("needsReview":false,"panels":[],"start":0})")),
        JsonError);
    EXPECT_THROW(decode<SmartLayout>(parseJson(R"({"scenes":[]})")), JsonError);
}

TEST(SmartPanel, Validity) {
    struct Case {
        const char* name;
        std::function<void(SmartPanel&)> change;
        bool valid;
    };
    // Each row changes one thing in a valid default panel. Lengths count characters and not bytes:
    // 160 Cyrillic letters pass although they take 320 bytes in UTF-8.
    const Case cases[] = {
        {"default", [](SmartPanel&) {}, true},
        {"title of 160 characters", [](SmartPanel& p) { p.title = QString(160, u'я'); }, true},
        {"title of 161 characters", [](SmartPanel& p) { p.title = QString(161, u'я'); }, false},
        {"zoom 4", [](SmartPanel& p) { p.zoom = 4; }, true},
        {"zoom 4.5", [](SmartPanel& p) { p.zoom = 4.5; }, false},
        {"zoom below 1", [](SmartPanel& p) { p.zoom = 0.99; }, false},
        {"source past the tighter edge",
         [](SmartPanel& p) {
             // The right edge is at 1.000002. A panel source has far less slack than a box alone,
             // which may reach 1.001.
             p.source = {0.5, 0, 0.500002, 1};
         },
         false},
        {"source within the tighter edge",
         [](SmartPanel& p) {
             // The edge at 1.0000005 is within the slack, which leaves room for rounding.
             p.source = {0.5, 0, 0.5000005, 1};
         },
         true},
        {"tiny destination",
         [](SmartPanel& p) {
             p.destination = {0, 0, 0.0049, 1};
         },
         false},
        {"smallest destination",
         [](SmartPanel& p) {
             // The smallest side is 0.005 and is itself allowed; 0.0049 above is not.
             p.destination = {0, 0, 0.005, 0.005};
         },
         true},
        {"invalid subject",
         [](SmartPanel& p) {
             p.subject = SubjectBox{0, 0, 0, 1};
         },
         false},
        {"negative subject time", [](SmartPanel& p) { p.subjectTime = -0.1; }, false},
        {"subject time not a number", [](SmartPanel& p) { p.subjectTime = nan; }, false},
        {"anchor at the limit",
         [](SmartPanel& p) {
             p.framingAnchor = ReframeSample::Center{-4096, 4096};
         },
         true},
        {"anchor past the limit",
         [](SmartPanel& p) {
             p.framingAnchor = ReframeSample::Center{0, 4096.5};
         },
         false},
        {"samples in order",
         [](SmartPanel& p) {
             p.samples = {at(0), at(1)};
         },
         true},
        {"samples out of order",
         [](SmartPanel& p) {
             p.samples = {at(1), at(0)};
         },
         false},
        {"sample past a year", [](SmartPanel& p) { p.samples = {at(31536000.5)}; }, false},
        {"sample centre outside",
         [](SmartPanel& p) {
             p.samples = {ReframeSample{0, 1.5, 0.5, true, std::nullopt}};
         },
         false},
        {"overlapping manual ranges",
         [](SmartPanel& p) {
             // Both ranges are valid alone, each with a key inside it; only the overlap from 1.5
             // to 2 makes the panel invalid.
             p.manualRanges = std::vector<ManualReframeRange>{
                 {QUuid::createUuid(),
                  0,
                  2,
                  {{QUuid::createUuid(), 1, 0.5, 0.5, false, std::nullopt}}},
                 {QUuid::createUuid(),
                  1.5,
                  3,
                  {{QUuid::createUuid(), 2, 0.5, 0.5, false, std::nullopt}}}};
         },
         false},
        {"repair past a year",
         [](SmartPanel& p) {
             // A year is 365 × 86400 = 31536000 s, so this end is one second too late.
             p.trackingRepairs = std::vector<BaseTimelineRange>{{0, 31536001}};
         },
         false},
    };
    for (const Case& c : cases) {
        // A fresh panel for every row keeps one change from reaching the next.
        SmartPanel panel;
        c.change(panel);
        EXPECT_EQ(panel.isValid(), c.valid) << c.name;
    }
}

TEST(SmartLayout, PanelListValidity) {
    const SmartPanel top = panelAt({0, 0, 1, 0.5});
    const SmartPanel bottom = panelAt({0, 0.5, 1, 0.5});
    EXPECT_TRUE((layoutOf({top, bottom}).isValid())); // touching edges
    // Overlap is measured as an area: this one is 0.0001 × 1 and is refused, while the 5e-9 in the
    // next line passes as rounding.
    EXPECT_FALSE((layoutOf({top, panelAt({0, 0.4999, 1, 0.5})}).isValid()));
    EXPECT_TRUE((layoutOf({top, panelAt({0, 0.499999995, 1, 0.5})}).isValid())); // 5e-9 of area
    EXPECT_FALSE(SmartLayout{}.isValid());
    SmartPanel copy = bottom;
    // The copy lies apart from the first panel, so the shared id is the only fault.
    copy.id = top.id;
    EXPECT_FALSE((layoutOf({top, copy}).isValid()));

    std::vector<SmartPanel> seven;
    // Each height is 1e-9 short of a seventh so that rounding cannot make neighbours overlap; only
    // the count of seven is wrong, and six pass.
    for (int i = 0; i < 7; ++i)
        seven.push_back(panelAt({0, i / 7.0, 1, 1 / 7.0 - 1e-9}));
    EXPECT_FALSE(layoutOf(seven).isValid());
    seven.pop_back();
    EXPECT_TRUE(layoutOf(seven).isValid());
}

TEST(SmartLayout, LayoutValidity) {
    SmartLayout layout = layoutOf({SmartPanel{}});
    layout.topFraction = 0.8;
    EXPECT_TRUE(layout.isValid());
    // The fraction may reach 0.8 and no more. It is cleared again below so that the later checks
    // do not fail because of it.
    layout.topFraction = 0.81;
    EXPECT_FALSE(layout.isValid());
    layout.topFraction = nan;
    EXPECT_FALSE(layout.isValid());
    layout.topFraction.reset();

    // Group ids must be distinct, and 16 of them is the limit.
    layout.managedWebcamGroups = std::vector<QUuid>{groupID, groupID};
    EXPECT_FALSE(layout.isValid());
    layout.managedWebcamGroups = std::vector<QUuid>{};
    for (int i = 0; i < 16; ++i)
        layout.managedWebcamGroups->push_back(QUuid::createUuid());
    EXPECT_TRUE(layout.isValid());
    layout.managedWebcamGroups->push_back(QUuid::createUuid());
    EXPECT_FALSE(layout.isValid());
    layout.managedWebcamGroups.reset();

    // Scenes must follow each other without a real gap: 1e-7 s is taken as rounding, 2e-6 s is
    // not.
    layout.scenes = std::vector<SmartScene>{sceneOf(0, 5), sceneOf(5.0000001, 10)};
    EXPECT_TRUE(layout.isValid());
    layout.scenes = std::vector<SmartScene>{sceneOf(0, 5), sceneOf(5.000002, 10)};
    EXPECT_FALSE(layout.isValid());
    // A list that is set must not be empty; a layout without scenes leaves the optional unset.
    layout.scenes = std::vector<SmartScene>{};
    EXPECT_FALSE(layout.isValid());
    SmartScene twin = sceneOf(0, 5);
    layout.scenes = std::vector<SmartScene>{twin, twin};
    // The second scene is moved to 5–10, so the two follow each other correctly and the fault is
    // not in their times.
    layout.scenes->back().start = 5;
    layout.scenes->back().end = 10;
    EXPECT_FALSE(layout.isValid()); // repeated scene id

    // The same limits hold for a scene on its own: the note, the last time, the panels and the
    // fraction are each broken in turn, starting from a valid scene.
    SmartScene scene = sceneOf(0, 5);
    EXPECT_TRUE(scene.isValid());
    scene.note = QString(1001, u'x');
    EXPECT_FALSE(scene.isValid());
    scene = sceneOf(0, 31536000.5);
    EXPECT_FALSE(scene.isValid());
    scene = sceneOf(0, 5, {});
    EXPECT_FALSE(scene.isValid());
    scene = sceneOf(0, 5);
    scene.topFraction = 0.19;
    EXPECT_FALSE(scene.isValid());
}

TEST(SmartLayout, TotalSampleCap) {
    std::vector<ReframeSample> samples;
    // The last time is 299999 s, far below the limit of a year, so the times do not spoil the
    // count test.
    for (int i = 0; i < 300000; ++i)
        samples.push_back(at(i));
    const CowVector<ReframeSample> shared(std::move(samples));
    std::vector<SmartPanel> panels;
    // Six panels with 300000 samples each make 1,800,000, which is exactly the limit for the whole
    // layout.
    for (int i = 0; i < 6; ++i) {
        panels.push_back(panelAt({0, i / 6.0, 1, 1 / 6.0 - 1e-9}));
        panels.back().samples = shared;
    }
    SmartLayout layout = layoutOf(panels);
    EXPECT_TRUE(layout.isValid()); // exactly 1,800,000
    // One sample in a scene brings the total to 1,800,001, so samples in scenes count together
    // with those of the layout's own panels.
    layout.scenes = std::vector<SmartScene>{sceneOf(0, 5, {panelAt({0, 0, 1, 1}, {at(0)})})};
    EXPECT_FALSE(layout.isValid());
}

TEST(SmartLayout, ResolvedValues) {
    // The first panel is the primary one. It starts at 0.3 below the other, so it is found not to
    // be on top.
    SmartLayout layout = layoutOf({panelAt({0, 0.3, 1, 0.7}), panelAt({0, 0, 1, 0.3})});
    EXPECT_FALSE(layout.resolvedPrimaryOnTop());
    EXPECT_DOUBLE_EQ(layout.resolvedTopFraction(), 0.3);
    // A stored choice wins over the positions: with the primary on top, its height 0.7 is the top
    // share.
    layout.primaryOnTop = true;
    EXPECT_DOUBLE_EQ(layout.resolvedTopFraction(), 0.7);
    layout.panels.front().destination.height = 0.9;
    EXPECT_DOUBLE_EQ(layout.resolvedTopFraction(), 0.8); // clamped
    // A stored fraction also wins, here over the height of 0.9.
    layout.topFraction = 0.25;
    EXPECT_DOUBLE_EQ(layout.resolvedTopFraction(), 0.25);
    EXPECT_TRUE(SmartLayout{}.resolvedPrimaryOnTop());
    // A single panel gives no split to measure, so the answer is one half and not its full height
    // clamped to 0.8.
    EXPECT_DOUBLE_EQ(layoutOf({SmartPanel{}}).resolvedTopFraction(), 0.5);
}

TEST(SmartLayout, SceneLookup) {
    SmartLayout layout = layoutOf({SmartPanel{}});
    layout.scenes = std::vector<SmartScene>{sceneOf(0, 5), sceneOf(5, 10)};
    // The lookups are compared by address, which shows that they return objects inside the layout;
    // such pointers become invalid when the scenes are replaced.
    const SmartScene& first = layout.scenes->at(0);
    const SmartScene& second = layout.scenes->at(1);
    EXPECT_EQ(layout.sceneAt(0), &first);
    EXPECT_EQ(layout.sceneAt(4.999), &first);
    // A border belongs to the later scene, but the end of the last scene still belongs to it, so
    // that 10 finds a scene and 10.5 does not.
    EXPECT_EQ(layout.sceneAt(5), &second);
    EXPECT_EQ(layout.sceneAt(10), &second);
    EXPECT_EQ(layout.sceneAt(10.5), nullptr);
    EXPECT_EQ(layout.sceneAt(-0.1), nullptr);
    EXPECT_EQ(layout.sceneAt(nan), nullptr);
    // Where no scene applies, the layout's own panels are used.
    EXPECT_EQ(&layout.panelsAt(10.5), &layout.panels);
    EXPECT_EQ(&layout.panelsAt(7), &second.panels);

    // This layout is not valid because of the gap from 5 to 6, yet the lookup still works and
    // finds nothing inside the gap.
    layout.scenes = std::vector<SmartScene>{sceneOf(0, 5), sceneOf(6, 10)};
    EXPECT_EQ(layout.sceneAt(5.5), nullptr);
    EXPECT_EQ(layout.sceneAt(6), &layout.scenes->at(1));
}

TEST(SmartLayout, RenderableGeometry) {
    SmartLayout layout = layoutOf({panelAt({0, 0, 1, 1})});
    // A zoom of 4.5 is above the limit of 4, and the lighter test checks that too.
    layout.panels.front().zoom = 4.5;
    EXPECT_FALSE(layout.hasRenderableGeometry());
    layout.panels.front().zoom = 2;
    layout.panels.front().title = QString(500, u'x'); // not part of the lighter test
    EXPECT_TRUE(layout.hasRenderableGeometry());
    // The scene has no panels. At 2 s it is the one in use and the check fails; 6 s lies after it,
    // so the layout's own panels are checked.
    layout.scenes = std::vector<SmartScene>{sceneOf(0, 5, {})};
    EXPECT_FALSE(layout.hasRenderableGeometry(2));
    EXPECT_TRUE(layout.hasRenderableGeometry(6));
}

TEST(SmartLayout, TrackingCoverage) {
    SmartLayout layout =
        layoutOf({panelAt({0, 0, 1, 0.5}, {at(2.0005), at(7.9995)}), panelAt({0, 0.5, 1, 0.5})});
    EXPECT_TRUE(layout.trackingCovers(2, 8));
    layout.panels.front().samples = {at(2.002), at(8)};
    EXPECT_FALSE(layout.trackingCovers(2, 8));
    EXPECT_FALSE(layout.trackingCovers(8, 2));
    EXPECT_FALSE(layout.trackingCovers(nan, 8));
    EXPECT_FALSE(SmartLayout{}.trackingCovers(2, 8));
    EXPECT_TRUE(layoutOf({SmartPanel{}}).trackingCovers(2, 8)); // no samples: no need

    layout.scenes =
        std::vector<SmartScene>{sceneOf(0, 5, {panelAt({0, 0, 1, 1}, {at(0), at(5)})}),
                                sceneOf(5, 10, {panelAt({0, 0, 1, 1}, {at(5), at(9)})})};
    // The span is divided between the scenes: the first must cover 1 to 5 and the second 5 to 9.
    // Its last sample is at 9, so 10 is out of reach.
    EXPECT_TRUE(layout.trackingCovers(1, 9));
    EXPECT_FALSE(layout.trackingCovers(1, 10));
    layout.scenes->at(1).start = 5.1;
    EXPECT_FALSE(layout.trackingCovers(1, 9)); // gap
    // The gap starts at 5, so a span that ends there does not touch it.
    EXPECT_TRUE(layout.trackingCovers(1, 5));
    layout.scenes->at(1) = sceneOf(5, 10, {});
    EXPECT_FALSE(layout.trackingCovers(1, 9));
    EXPECT_FALSE(layout.trackingCovers(10.5, 11)); // no scene reaches it
}

void expectDestinations(const SmartLayout& layout, const std::vector<SubjectBox>& expected) {
    // Stops before the loop could read past the shorter list. It leaves only this helper; the
    // calling test goes on.
    ASSERT_EQ(layout.panels.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const SubjectBox& box = layout.panels[i].destination;
        // The tolerance is for sums with thirds, which are not exact.
        EXPECT_NEAR(box.x, expected[i].x, 1e-12) << "panel " << i;
        EXPECT_NEAR(box.y, expected[i].y, 1e-12) << "panel " << i;
        EXPECT_NEAR(box.width, expected[i].width, 1e-12) << "panel " << i;
        EXPECT_NEAR(box.height, expected[i].height, 1e-12) << "panel " << i;
    }
}

TEST(SmartLayout, ArrangedDefaults) {
    const double third = 1.0 / 3;
    // Row n − 1 holds the places for n panels, in panel order. Every row covers the canvas
    // completely; with three panels the first gets 0.6 of the height and the other two share the
    // remaining 0.4 side by side.
    const std::vector<std::vector<SubjectBox>> table = {
        {{0, 0, 1, 1}},
        {{0, 0, 1, 0.5}, {0, 0.5, 1, 0.5}},
        {{0, 0, 1, 0.6}, {0, 0.6, 0.5, 0.4}, {0.5, 0.6, 0.5, 0.4}},
        {{0, 0, 0.5, 0.5}, {0.5, 0, 0.5, 0.5}, {0, 0.5, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}},
        {{0, 0, 1, 0.5},
         {0, 0.5, 0.5, 0.25},
         {0.5, 0.5, 0.5, 0.25},
         {0, 0.75, 0.5, 0.25},
         {0.5, 0.75, 0.5, 0.25}},
        {{0, 0, 0.5, third},
         {0.5, 0, 0.5, third},
         {0, third, 0.5, third},
         {0.5, third, 0.5, third},
         {0, 2 * third, 0.5, third},
         {0.5, 2 * third, 0.5, third}},
    };
    for (std::size_t n = 1; n <= table.size(); ++n) {
        SCOPED_TRACE(n);
        const SmartLayout layout =
            SmartLayout::arranged(std::vector<SmartPanel>(n), std::nullopt, std::nullopt);
        expectDestinations(layout, table[n - 1]);
        // Defaults are not stored, so a layout arranged without wishes stays free of them in its
        // JSON.
        EXPECT_FALSE(layout.scenes);
        EXPECT_FALSE(layout.primaryOnTop);
        EXPECT_FALSE(layout.topFraction);
    }
    EXPECT_TRUE(SmartLayout::arranged({}, std::nullopt, std::nullopt).panels.empty());

    // Panels beyond the sixth are dropped from the end; the id shows that the first six keep their
    // order.
    std::vector<SmartPanel> seven(7);
    const QUuid sixth = seven[5].id;
    const SmartLayout six = SmartLayout::arranged(seven, std::nullopt, std::nullopt);
    ASSERT_EQ(six.panels.size(), 6u);
    EXPECT_EQ(six.panels.back().id, sixth);
}

TEST(SmartLayout, ArrangedWithPlacement) {
    // The fraction is the share of the top part, whichever panel is there. With the primary below,
    // 0.3 goes to the other two and the primary gets 0.7 from y 0.3 on.
    const SmartLayout low = SmartLayout::arranged(std::vector<SmartPanel>(3), false, 0.3);
    expectDestinations(low, {{0, 0.3, 1, 0.7}, {0, 0, 0.5, 0.3}, {0.5, 0, 0.5, 0.3}});
    EXPECT_EQ(low.primaryOnTop, false);
    EXPECT_EQ(low.topFraction, 0.3);

    // Without a fraction the primary keeps its usual 0.6, so the top part gets 0.4.
    expectDestinations(SmartLayout::arranged(std::vector<SmartPanel>(3), false, std::nullopt),
                       {{0, 0.4, 1, 0.6}, {0, 0, 0.5, 0.4}, {0.5, 0, 0.5, 0.4}});

    // 0.95 is used as 0.8 but stored as passed; a fraction that is not a number is ignored.
    const SmartLayout clamped = SmartLayout::arranged(std::vector<SmartPanel>(2), true, 0.95);
    expectDestinations(clamped, {{0, 0, 1, 0.8}, {0, 0.8, 1, 0.2}});
    EXPECT_EQ(clamped.topFraction, 0.95);
    // With NaN ignored, two panels get the same halves as without any fraction.
    expectDestinations(SmartLayout::arranged(std::vector<SmartPanel>(2), std::nullopt, nan),
                       {{0, 0, 1, 0.5}, {0, 0.5, 1, 0.5}});
}

} // namespace
