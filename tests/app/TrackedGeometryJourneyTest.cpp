#include "WindowJourney.h"

#include "blur/editing/VideoBlurEditing.h"
#include "document/FeatureTable.h"
#include "editor/EditorTrackingCanvas.h"
#include "editor/EditorTransport.h"
#include "reframe/VerticalReframe.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "text/editing/VideoTextEditing.h"
#include "tracking/TrackingCanvasContext.h"
#include "tracking/TrackingProjection.h"
#include "tracking/TrackingReprojection.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;

const char* projectVariable = "MORVANE_TRACKED_GEOMETRY_PROJECT";

// A project over the whole 6 s clip whose fragment (and live selection) holds a blur over
// [3.5, 6).
EditorProject regionProject(const QString& source) {
    VideoBlurRegion region;
    region.start = 3.5;
    region.end = 6;
    region.box = {0.1, 0.3, 0.12, 0.2};
    region.strength = 60;
    region.name = QStringLiteral("Лицо");
    return test::blurProject(source, region, 6);
}

// Samples every tenth of a second over [start, end], the centre moving right along y = 0.4.
CowVector<ReframeSample> path(double start, double end) {
    std::vector<ReframeSample> samples;
    for (double t = start; t <= end + 1e-9; t += 0.1)
        samples.push_back({t, 0.16 + 0.1 * (t - start) / (end - start), 0.4, true, std::nullopt});
    return CowVector<ReframeSample>(std::move(samples));
}

// Runs in a child process on the virtual screen: the program's window opens the project and its
// region and a text get tracks measured on the canvas as it is (as a finished tracking stores
// them). The 3 s before them are removed with the command the Q key runs, the removal is taken
// back with Ctrl+Z, and the 9:16 plan becomes the two halves: after each step both are drawn
// where their measured samples are (within 2 pixels of the 640 × 360 picture), on the canvas the
// program shows then.
TEST(TrackedGeometryScene, TracksStayOnTheirObjectsAcrossAnEditItsUndoAndTheHalves) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by TrackedGeometryJourney on a virtual screen";
    test::JourneyWindow journey;
    ASSERT_NO_FATAL_FAILURE(journey.show(QSize(1200, 760)));
    ASSERT_NO_FATAL_FAILURE(journey.openFirstFragment(path));
    EditorViewModel* model = journey.model.get();
    const auto settled = [&] { return journey.settled(); };
    const auto screenshot = [](const QString& shot) {
        test::screenshot(QStringLiteral("tracked-geometry-") + shot);
    };
    VideoTextEditing& texts = model->componentRegistry().get<VideoTextEditing>();
    VideoBlurEditing& blur = model->componentRegistry().get<VideoBlurEditing>();
    VerticalReframeEditing& vertical = model->componentRegistry().get<VerticalReframeEditing>();
    const auto text = [&] {
        return model->selectionValue(FeatureTable::entry<VideoTextOverlay>()).vector().at(0);
    };
    const auto region = [&] {
        return model->selectionValue(FeatureTable::entry<VideoBlurRegion>()).vector().at(0);
    };

    const std::optional<TrackingCanvasState> canvas = trackingCanvasState(*model, std::nullopt, {});
    ASSERT_TRUE(canvas);
    VideoBlurRegion tracked = region();
    tracked.samples = ::morvane::path(3.5, 6);
    tracked.trackingProjection = TrackingProjection::make(*canvas, *canvas);
    VideoTextOverlay label;
    label.text = QStringLiteral("Герой");
    label.start = 3.5;
    label.end = 6;
    label.centerX = 0.16;
    label.centerY = 0.25;
    label.width = 0.2;
    label.trackingBox = SubjectBox{0.1, 0.3, 0.12, 0.2};
    label.trackingSamples = ::morvane::path(3.5, 6);
    label.trackingContextSignature = trackingContext(*canvas);
    label.trackingProjection = TrackingProjection::make(*canvas, *canvas);
    model->storeSelectionValue(FeatureTable::entry<VideoBlurRegion>(),
                               CowVector<VideoBlurRegion>{tracked});
    model->storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(),
                               CowVector<VideoTextOverlay>{label});
    ASSERT_TRUE(waitUntil(settled));

    // Where each is drawn, as boxes of the canvas, and whether two boxes are 2 pixels apart.
    const auto textBox = [&](double at) -> std::optional<QRectF> {
        const std::optional<SubjectBox> box = text().trackingROI(at);
        return box ? std::optional(QRectF(box->x, box->y, box->width, box->height)) : std::nullopt;
    };
    const auto regionBox = [&](double at) -> std::optional<QRectF> {
        const VideoBlurRegion shown = region();
        const SubjectBox raw = shown.rawBox(at, false);
        if (!shown.trackingProjection)
            return std::nullopt;
        return shown.trackingProjection->box(QRectF(raw.x, raw.y, raw.width, raw.height), at);
    };
    const auto near = [](const std::optional<QRectF>& a, const std::optional<QRectF>& b,
                         const QSizeF& pixels) {
        ASSERT_TRUE(a && b);
        EXPECT_NEAR(a->center().x() * pixels.width(), b->center().x() * pixels.width(), 2);
        EXPECT_NEAR(a->center().y() * pixels.height(), b->center().y() * pixels.height(), 2);
        EXPECT_NEAR(a->width() * pixels.width(), b->width() * pixels.width(), 2);
        EXPECT_NEAR(a->height() * pixels.height(), b->height() * pixels.height(), 2);
    };
    const QSizeF source(640, 360);
    const std::vector<double> frames{3.6, 4.5, 5.9};
    std::vector<std::optional<QRectF>> measuredText, measuredRegion;
    for (const double at : frames) {
        measuredText.push_back(textBox(at));
        measuredRegion.push_back(regionBox(at));
    }
    model->transport().scrub(4.5);
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(500);
    screenshot(QStringLiteral("1-tracked"));

    // The 3 s before them go: both move 3 s earlier and stay on their object.
    model->transport().scrub(3);
    ASSERT_TRUE(waitUntil(settled));
    ASSERT_TRUE(model->commands().run(QStringLiteral("removeLeft")));
    ASSERT_TRUE(waitUntil([&] { return std::abs(model->duration() - 3) < 0.05 && settled(); }));
    for (std::size_t index = 0; index < frames.size(); ++index) {
        SCOPED_TRACE(frames[index]);
        near(textBox(frames[index] - 3), measuredText[index], source);
        near(regionBox(frames[index] - 3), measuredRegion[index], source);
    }
    EXPECT_TRUE(texts.videoTextValidContextIDs().contains(label.id));
    EXPECT_TRUE(blur.blurMaskStatus().validProjectionIDs.contains(tracked.id));
    model->transport().scrub(1.5);
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(500);
    screenshot(QStringLiteral("2-removed"));

    // Ctrl+Z from the window system puts the montage and both tracks back.
    journey.window.activateWindow();
    test::xdotool({"key", "--clearmodifiers", "ctrl+z"});
    ASSERT_TRUE(waitUntil([&] { return std::abs(model->duration() - 6) < 0.05 && settled(); }));
    for (std::size_t index = 0; index < frames.size(); ++index) {
        SCOPED_TRACE(frames[index]);
        near(textBox(frames[index]), measuredText[index], source);
        near(regionBox(frames[index]), measuredRegion[index], source);
    }

    // The two halves: both are shown where the halves show the measured samples.
    model->transport().scrub(4.5);
    ASSERT_TRUE(waitUntil(settled));
    vertical.setVerticalLayoutMode(VerticalLayoutMode::stacked);
    ASSERT_TRUE(waitUntil(
        [&] { return vertical.verticalLayoutMode() == VerticalLayoutMode::stacked && settled(); }));
    const std::optional<VerticalReframe> halves =
        model->selectionValue(FeatureTable::entry<VerticalReframe>());
    const std::optional<TrackingCanvasState> textCanvas = trackingCanvasState(*model, halves, {});
    ASSERT_TRUE(textCanvas);
    ASSERT_TRUE(text().trackingProjection && region().trackingProjection);
    EXPECT_EQ(text().trackingProjection->target, *textCanvas);
    EXPECT_EQ(region().trackingProjection->target, *textCanvas);
    EXPECT_TRUE(texts.videoTextValidContextIDs().contains(label.id));
    EXPECT_TRUE(blur.blurMaskStatus().validProjectionIDs.contains(tracked.id));
    const QSizeF output(textCanvas->width(), textCanvas->height());
    for (std::size_t index = 0; index < frames.size(); ++index) {
        SCOPED_TRACE(frames[index]);
        const double at = frames[index];
        // The measured box carried into the halves through the projection from the canvas it
        // was measured on.
        const TrackingProjection fresh = TrackingReprojection::projection(
            *canvas, *textCanvas, measuredText[index]->center(), at);
        near(textBox(at), fresh.box(*measuredText[index], at), output);
        near(regionBox(at), fresh.box(*measuredRegion[index], at), output);
    }
    EXPECT_FALSE(texts.videoTextTrackingNotice->has_value());
    EXPECT_FALSE(blur.blurTrackingNotice->has_value());
    test::runEventsFor(800);
    screenshot(QStringLiteral("3-halves"));
}

TEST(TrackedGeometryJourney, TracksFollowAnEditItsUndoAndTheHalvesInTheWindow) {
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    test::runJourney(
        projectVariable, regionProject(test::journeyVideo("tracked-geometry-journey.mp4")),
        QStringLiteral(
            "TrackedGeometryScene.TracksStayOnTheirObjectsAcrossAnEditItsUndoAndTheHalves"));
}

} // namespace
} // namespace morvane
