#include "WindowJourney.h"

#include "controls/EditorTheme.h"
#include "controls/EffectTimelineInterval.h"
#include "support/EventLoop.h"
#include "webcam/editing/WebcamRecordingEditing.h"
#include "webcam/views/WebcamCoverageTimeline.h"
#include "webcam/views/WebcamRevealTimeline.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;
using test::xdotool;

void screenshot(const QString& name) {
    test::screenshot(QStringLiteral("webcam-lanes-") + name);
}

const char* projectVariable = "MORVANE_WEBCAM_LANES_PROJECT";

const QUuid revealID = QUuid::fromString(QStringLiteral("{6A1B7E42-0C55-4F0A-9E37-2C1D5B8A9F10}"));

// A project over the whole 6 s fixture with a webcam recording (the fixture itself taken as the
// camera) shown by two pieces, 0–2.5 s and 3–6 s, so that 2.5–3 s is uncovered; the first piece
// carries a reveal over 0.5–1.5 s. One fragment over the whole source holds them.
EditorProject webcamProject(const QString& source) {
    const WebcamTrack track = test::journeyWebcam(source);
    VideoMediaOverlay first = track.overlay(0, 2.5, 0);
    first.webcamReveals = std::vector{WebcamReveal{.id = revealID,
                                                   .start = 0.5,
                                                   .end = 1.5,
                                                   .coverage = 0.8,
                                                   .rampIn = 0.45,
                                                   .rampOut = 0.45}};
    EditorProject project;
    project.sourcePath = source;
    project.outPoint = 6;
    project.webcamTrack = track;
    ClipSegment fragment;
    fragment.name = QStringLiteral("Камера");
    fragment.end = 6;
    fragment.videoMedia = {first, track.overlay(3, 6, 3)};
    project.segments = {fragment};
    project.videoMedia = fragment.videoMedia;
    return project;
}

// Runs in a child process on the virtual screen: the reveal shows as a bar over its range; its
// right edge dragged 40 points later grows it by 40 points of time; Delete removes it and
// Ctrl+Z brings it back; a click on the orange mark of the uncovered stretch brings the playhead
// to its start.
TEST(WebcamLanesScene, RevealBarDragDeleteUndoAndGapClick) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by WebcamLanesJourney on a virtual screen";
    test::JourneyWindow journey;
    ASSERT_NO_FATAL_FAILURE(journey.show(QSize(1200, 800)));
    ASSERT_NO_FATAL_FAILURE(journey.openFirstFragment(path));
    EditorViewModel* model = journey.model.get();
    MainWindow& window = journey.window;
    const auto settled = [&] { return journey.settled(); };
    WebcamRecordingEditing& webcam = model->componentRegistry().get<WebcamRecordingEditing>();
    const auto reveal = [&]() -> std::optional<WebcamReveal> {
        for (const WebcamReveal& each : webcam.webcamReveals())
            if (each.id == revealID)
                return each;
        return std::nullopt;
    };
    ASSERT_TRUE(reveal());

    auto* lane = window.findChild<WebcamRevealTimeline*>();
    ASSERT_TRUE(lane);
    ASSERT_TRUE(
        waitUntil([&] { return lane->isVisible() && lane->bar(revealID) && lane->width() > 100; }));
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(1000);
    screenshot(QStringLiteral("1-shown"));

    EffectTimelineInterval& bar = *lane->bar(revealID);
    const double w = bar.parameters().width;
    const double d = bar.effectiveDuration();
    EXPECT_NEAR(bar.barRect().left(), w * 0.5 / d, 2);
    EXPECT_NEAR(bar.barRect().right(), w * 1.5 / d, 2);
    EXPECT_EQ(bar.parameters().color, EditorTheme::systemPurple());

    // The right edge 40 points later: one undo step.
    const std::size_t steps = model->undoCount();
    test::dragOnScreen(bar, bar.gripRect(1).center(), QPointF(40, 0));
    ASSERT_TRUE(waitUntil([&] { return reveal() && reveal()->end > 1.5; }));
    ASSERT_TRUE(waitUntil(settled));
    EXPECT_EQ(model->undoCount(), steps + 1);
    EXPECT_NEAR(reveal()->end, 1.5 + 40 * d / w, 1.5 * d / w);
    EXPECT_EQ(reveal()->start, 0.5);
    EXPECT_EQ(reveal()->coverage, 0.8);
    const WebcamReveal grown = *reveal();
    test::runEventsFor(1000);
    screenshot(QStringLiteral("2-grown"));

    // Selected by a click, removed by Delete, brought back by Ctrl+Z.
    test::clickAt(bar.mapToGlobal(bar.barRect().center().toPoint()));
    ASSERT_TRUE(waitUntil([&] { return webcam.selectedWebcamRevealID() == revealID; }));
    ASSERT_TRUE(waitUntil(settled));
    xdotool({"key", "--clearmodifiers", "Delete"});
    ASSERT_TRUE(waitUntil([&] { return !reveal(); }));
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(1000);
    screenshot(QStringLiteral("3-deleted"));
    xdotool({"key", "--clearmodifiers", "ctrl+z"});
    ASSERT_TRUE(waitUntil([&] { return reveal() == grown; }));
    ASSERT_TRUE(waitUntil(settled));

    // The orange mark of 2.5–3 s leads there.
    auto* coverage = window.findChild<WebcamCoverageTimeline*>();
    ASSERT_TRUE(coverage);
    ASSERT_TRUE(waitUntil([&] { return coverage->isVisible() && coverage->marks().size() == 1; }));
    EXPECT_EQ(coverage->marks()[0].gap.start, 2.5);
    test::clickAt(coverage->mapToGlobal(coverage->marks()[0].rect.center().toPoint()));
    ASSERT_TRUE(waitUntil([&] { return std::abs(model->currentTime - 2.5) < 1e-6; }));
    EXPECT_EQ(model->activeInspectorKey.get(), InspectorSection::media);
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(1000);
    screenshot(QStringLiteral("4-gap"));
}

TEST(WebcamLanesJourney, ARevealIsDraggedDeletedRestoredAndAGapLeadsToItsStart) {
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    test::runJourney(projectVariable, webcamProject(test::journeyVideo("webcam-lanes.mp4")),
                     QStringLiteral("WebcamLanesScene.RevealBarDragDeleteUndoAndGapClick"));
}

} // namespace
} // namespace morvane
