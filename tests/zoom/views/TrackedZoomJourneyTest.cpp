/*
 * Takes a user's whole path through tracking an object in the real window, with xdotool working
 * the mouse. The journey test hands a project and the name of the scene test to a child process;
 * the environment variable with the project's path tells the two apart, so in either process only
 * one of the tests runs its body. The scene opens the fragment, draws a box on the sheet, applies
 * it, waits for the analysis and checks the notice and the stored path.
 */
#include "app/WindowJourney.h"

#include "document/FeatureTable.h"
#include "editor/EditorTransport.h"
#include "zoom/editing/TrackedZoomEditor.h"
#include "zoom/editing/VideoAutoZoomEditing.h"
#include "zoom/views/TrackedZoomControls.h"
#include "zoom/views/TrackedZoomSetupView.h"

#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <cmath>

namespace morvane {
namespace {

using test::waitUntil;

const char* projectVariable = "MORVANE_TRACKED_ZOOM_PROJECT";

// A project over the 6 s journey video whose fragment holds one full-frame zoom over 1…5 s.
EditorProject zoomProject(const QString& source) {
    // One zoom value is copied into both the fragment and the project, so the two lists hold a
    // zoom with the same id.
    VideoAutoZoom zoom;
    zoom.start = 1;
    zoom.end = 5;
    EditorProject project;
    project.sourcePath = source;
    project.outPoint = 6;
    ClipSegment fragment;
    fragment.name = QStringLiteral("Приближение");
    fragment.end = 6;
    fragment.autoZooms = CowVector<VideoAutoZoom>{zoom};
    project.segments = {fragment};
    project.autoZooms = CowVector<VideoAutoZoom>{zoom};
    return project;
}

// The centre of `widget` on the screen.
QStringList screenPoint(QWidget& widget, QPoint local) {
    const QPoint global = widget.mapToGlobal(local);
    return {QString::number(global.x()), QString::number(global.y())};
}

// Runs in a child process on the virtual screen: the tracked-zoom block of the zoom sits in the
// inspector's auto-zoom section; the user presses "Выбрать и отследить объект…", draws a box on
// the still with the mouse, presses "Отследить объект" and reads the notice under the block.
TEST(TrackedZoomScene, TheUserBoxesAnObjectAndTheZoomFollowsIt) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by TrackedZoomJourney on a virtual screen";
    test::JourneyWindow journey;
    ASSERT_NO_FATAL_FAILURE(journey.show(QSize(1400, 900)));
    ASSERT_NO_FATAL_FAILURE(journey.openFirstFragment(path));
    EditorViewModel& model = *journey.model;
    const VideoAutoZoom zoom =
        model.selectionValue(FeatureTable::entry<VideoAutoZoom>()).vector().at(0);
    model.componentRegistry().get<VideoAutoZoomEditing>().selectAutoZoom(zoom.id);
    model.showInspectorSection(InspectorSection::autoZoom);
    TrackedZoomControls* controls = nullptr;
    // The condition also stores the pointer it finds, so after the wait `controls` is the visible
    // block.
    ASSERT_TRUE(waitUntil([&] {
        controls = journey.window.findChild<TrackedZoomControls*>();
        return controls && controls->isVisible();
    }));
    test::runEventsFor(300);

    auto* track = controls->findChild<QPushButton*>(QStringLiteral("autozoom.track"));
    ASSERT_TRUE(track && track->isVisible());
    // The block lies low in the section: the sidebar scrolls to it as a user would.
    for (QWidget* up = track->parentWidget(); up; up = up->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
            // Only the nearest enclosing scroll area is moved. The button's screen position has to
            // be read after this, since scrolling changes it.
            scroll->ensureWidgetVisible(track);
            break;
        }
    test::runEventsFor(200);
    test::xdotool(QStringList{"mousemove"} + screenPoint(*track, track->rect().center()));
    test::xdotool({"click", "1"});
    ASSERT_TRUE(
        waitUntil([&] { return controls->setupSheet() && controls->setupSheet()->isVisible(); }));
    // This reference holds only while the sheet is open. After the click on the apply button the
    // checks go through `controls` again.
    TrackedZoomSetupView& sheet = *controls->setupSheet();
    test::runEventsFor(500);

    // The still keeps its 640×360 shape inside the canvas, so the box's fractions are laid out
    // over the fitted picture and not over the whole widget.
    const QRectF picture =
        TrackedZoomSetupView::fittedRect(QSizeF(sheet.canvas().size()), QSizeF(640, 360));
    const QPoint from =
        (picture.topLeft() + QPointF(0.3 * picture.width(), 0.3 * picture.height())).toPoint();
    // From 0.3 to 0.55 across and from 0.3 to 0.7 down: the width of 0.25 and the height of 0.4
    // checked below.
    const QPoint to =
        (picture.topLeft() + QPointF(0.55 * picture.width(), 0.7 * picture.height())).toPoint();
    test::xdotool(QStringList{"mousemove"} + screenPoint(sheet.canvas(), from));
    test::xdotool({"mousedown", "1"});
    for (int step = 1; step <= 5; ++step) {
        // The fifth step covers 5/5 of the way, so the pointer is exactly on `to` before the
        // button is released.
        const QPoint at = from + (to - from) * step / 5;
        test::xdotool(QStringList{"mousemove"} + screenPoint(sheet.canvas(), at));
        test::runEventsFor(50);
    }
    test::xdotool({"mouseup", "1"});
    ASSERT_TRUE(waitUntil([&] { return std::abs(sheet.box().x - 0.3) < 0.02; }, 10000));
    EXPECT_NEAR(sheet.box().width, 0.25, 0.02);
    EXPECT_NEAR(sheet.box().height, 0.4, 0.02);
    test::screenshot(QStringLiteral("tracked-zoom-1-box"));

    QPushButton& apply = sheet.applyButton();
    test::xdotool(QStringList{"mousemove"} + screenPoint(apply, apply.rect().center()));
    test::xdotool({"click", "1"});
    ASSERT_TRUE(waitUntil([&] { return controls->setupSheet() == nullptr; }));
    test::runEventsFor(200);
    test::screenshot(QStringLiteral("tracked-zoom-2-progress"));
    ASSERT_TRUE(waitUntil([&] { return !controls->editor().isWorking; }, 300000));
    const std::optional<QString> notice = controls->editor().notice.get();
    ASSERT_TRUE(notice);
    // A complete path and one with lost stretches both pass, since either way a path is stored;
    // with another notice the test fails and prints it.
    EXPECT_TRUE(notice->startsWith(QStringLiteral("Объект отслежен.")) ||
                notice->startsWith(QStringLiteral("Есть потеря объекта с ")))
        << notice->toStdString();
    EXPECT_TRUE(model.selectionValue(FeatureTable::entry<VideoAutoZoom>()).vector().at(0).tracking);
    model.transport().scrub(3);
    test::runEventsFor(1500);
    test::screenshot(QStringLiteral("tracked-zoom-3-tracked"));
}

TEST(TrackedZoomJourney, AnObjectIsBoxedAndTrackedFromTheInspector) {
    // With the variable set this process is already the child, so the test skips here instead of
    // starting another journey.
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    test::runJourney(projectVariable, zoomProject(test::journeyVideo("tracked-zoom-journey.mp4")),
                     QStringLiteral("TrackedZoomScene.TheUserBoxesAnObjectAndTheZoomFollowsIt"));
}

} // namespace
} // namespace morvane
