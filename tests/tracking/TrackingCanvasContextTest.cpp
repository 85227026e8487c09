/*
 * Checks the text that stands for a canvas state and the builder that makes such a state from its
 * parts. trackingContext turns a state into 64 digits, or into an empty text when a number cannot
 * be written. trackingCanvasState refuses unusable input and ignores plan details that do not
 * reach the picture, so plans differing only in those give equal states and equal texts.
 */
#include "tracking/TrackingCanvasContext.h"

#include "CanvasTestSupport.h"
#include "PlanTestSupport.h"
#include "tracking/VideoAutoZoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace morvane {
namespace {

// Stored text tracks compare against this text: it must never change.
TEST(TrackingContext, TheSameStateGivesTheSamePinnedSixtyFourDigits) {
    // The digest depends on each byte of the JSON, so a new key, another key order or another
    // number format breaks this test. An unset plan and unset base layouts are left out of the
    // text, not written as null.
    const TrackingCanvasState state = test::canvas();
    const QString context = trackingContext(state);
    // SHA-256 of {"autoZooms":[],"clockIdentity":"c…c","sourceHeight":1080,
    // "sourceIdentity":"a…a","sourceWidth":1920}.
    EXPECT_EQ(context,
              QStringLiteral("fc131746dac3285930f1fc843c7a0f71532c968fd447590606b44e02f8c3a1ce"));
    EXPECT_EQ(context.size(), 64);
    EXPECT_EQ(trackingContext(test::canvas()), context);
}

TEST(TrackingContext, EveryFieldOfTheStateChangesIt) {
    // The base has a plan and a zoom so that removing either one is a real change.
    const TrackingCanvasState base = test::canvas(
        test::smartPlan({test::panel({0, 0, 0.5, 1}, {0, 0, 1, 1})}), {test::wholeCanvasZoom()});
    const QString context = trackingContext(base);
    // The last entry turns absent base layouts into an empty list; even that must give another
    // text.
    const std::pair<const char*, std::function<void(TrackingCanvasState&)>> changes[] = {
        {"source identity", [](auto& s) { s.sourceIdentity = QString(64, u'b'); }},
        {"clock identity", [](auto& s) { s.clockIdentity = QString(64, u'd'); }},
        {"source width", [](auto& s) { s.sourceWidth = 1280; }},
        {"source height", [](auto& s) { s.sourceHeight = 720; }},
        {"plan", [](auto& s) { s.plan.reset(); }},
        {"plan width", [](auto& s) { s.plan.mutate().outputWidth = 720; }},
        {"zooms", [](auto& s) { s.autoZooms = {}; }},
        {"foreground base layouts", [](auto& s) { s.foregroundBaseLayouts.emplace(); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // A fresh copy each time keeps the changes from adding up, so a different text is due to
        // the one named field.
        TrackingCanvasState changed = base;
        change(changed);
        EXPECT_NE(trackingContext(changed), context);
        // The empty text of a failed write would also differ from the base, so the length is
        // checked as well.
        EXPECT_EQ(trackingContext(changed).size(), 64);
    }
}

TEST(TrackingContext, ANumberThatCannotBeWrittenGivesTheEmptyText) {
    VideoAutoZoom zoom = test::wholeCanvasZoom();
    // JSON has no notation for NaN, so there is nothing to hash.
    zoom.scale = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(trackingContext(test::canvas(std::nullopt, {zoom})), QString());
}

TEST(BlurMaskRenderingPlan, PanelTitlesSceneNotesAndReviewsChangeNoCanvas) {
    VerticalReframe plan = test::smartPlan({test::panel({0, 0, 0.5, 1}, {0, 0, 1, 0.5}),
                                            test::panel({0.5, 0, 0.5, 1}, {0, 0.5, 1, 0.5})});
    // The scene holds its own copy of the panels, so titles exist in two places and both have to
    // be ignored.
    SmartScene scene;
    scene.start = 0;
    scene.end = 10;
    scene.panels = plan.stackedLayout->smart->panels;
    plan.stackedLayout->smart->scenes = std::vector<SmartScene>{scene};
    const auto state = [](const VerticalReframe& p) {
        return trackingCanvasState(QString(64, u'a'), QString(64, u'c'), 1920, 1080, p, {});
    };
    // Without this, two refused states would compare equal below and prove nothing.
    ASSERT_TRUE(state(plan));

    VerticalReframe renamed = plan;
    renamed.stackedLayout->smart->panels[0].title = QStringLiteral("Гость");
    SmartScene& annotated = renamed.stackedLayout->smart->scenes->front();
    annotated.note = QStringLiteral("проверить");
    annotated.needsReview = true;
    annotated.panels[1].title = QStringLiteral("Ведущий");
    EXPECT_EQ(state(renamed), state(plan));
    EXPECT_EQ(trackingContext(*state(renamed)), trackingContext(*state(plan)));
    // What is drawn still counts.
    VerticalReframe moved = plan;
    // The shifted source ends at 0.1 + 0.5 = 0.6, still within the picture.
    moved.stackedLayout->smart->panels[0].source.x = 0.1;
    EXPECT_NE(state(moved), state(plan));

    // Plans without a smart layout, and no plan, pass unchanged.
    EXPECT_EQ(blurMaskRenderingPlan(std::nullopt), std::nullopt);
    const VerticalReframe tracking = test::trackingPlan(100, 0);
    EXPECT_EQ(blurMaskRenderingPlan(tracking), tracking);
}

// The accepted call comes first, and the refusals depart from it: an empty identity, one of 63
// characters, and a plan for 1920 × 1080 beside a source of 1280 × 720.
TEST(TrackingCanvasStateBuilder, NeedsAFullSourceIdentityAndAValidState) {
    EXPECT_TRUE(
        trackingCanvasState(QString(64, u'a'), QString(64, u'c'), 1920, 1080, std::nullopt, {}));
    EXPECT_FALSE(trackingCanvasState(QString(), QString(64, u'c'), 1920, 1080, std::nullopt, {}));
    EXPECT_FALSE(
        trackingCanvasState(QString(63, u'a'), QString(64, u'c'), 1920, 1080, std::nullopt, {}));
    // A plan made for another source size.
    EXPECT_FALSE(trackingCanvasState(QString(64, u'a'), QString(64, u'c'), 1280, 720,
                                     test::trackingPlan(0, 0), {}));
}

} // namespace
} // namespace morvane
