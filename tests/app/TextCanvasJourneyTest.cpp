#include "WindowJourney.h"

#include "core/VideoObjectCanvasGeometry.h"
#include "document/FeatureTable.h"
#include "export/editing/ExportEditing.h"
#include "platform/av/ImageGenerator.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/EventLoop.h"
#include "support/ImageComparison.h"
#include "text/editing/VideoTextEditing.h"
#include "text/views/VideoTextCanvasInputView.h"
#include "text/views/VideoTextPreviewOverlay.h"

#include <QPolygonF>
#include <QTemporaryDir>

#include <iostream>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;
using test::xdotool;

void screenshot(const QString& name) {
    test::screenshot(QStringLiteral("text-canvas-") + name);
}

const char* projectVariable = "MORVANE_TEXT_CANVAS_PROJECT";

// Two texts over the whole fixture: "Левый" left of the middle and "Правый" right of it, both
// on a dark plate so that their boxes are easy to see.
std::vector<VideoTextOverlay> texts() {
    std::vector<VideoTextOverlay> made;
    for (const auto& [name, x] :
         {std::pair{QStringLiteral("Левый"), 0.3}, std::pair{QStringLiteral("Правый"), 0.7}}) {
        VideoTextOverlay text;
        text.text = name;
        text.start = 0;
        text.end = 6;
        text.centerX = x;
        text.centerY = 0.4;
        text.width = 0.3;
        text.style.fontSize = 60;
        text.style.backgroundEnabled = true;
        text.style.backgroundOpacity = 0.8;
        made.push_back(text);
    }
    return made;
}

EditorProject canvasProject(const QString& source) {
    EffectRecords records;
    records.videoTexts = texts();
    return test::journeyProject(source, QStringLiteral("Тексты"), records);
}

// Runs in a child process on the virtual screen: with text editing open on "Левый" (as its lane
// bar opens it), a click on "Правый" in the picture selects it; it is then moved, scaled by a
// corner, turned by its round handle and distorted by a Ctrl-drag of a corner, each one undo
// step. The fragment is exported, and the exported frame at the playhead matches the paused
// preview. The window system's Ctrl+Z then takes the four gestures back one at a time.
TEST(TextCanvasScene, SelectMoveScaleTurnDistortExportAndUndo) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by TextCanvasJourney on a virtual screen";
    test::JourneyWindow journey;
    ASSERT_NO_FATAL_FAILURE(journey.show(QSize(1200, 800)));
    ASSERT_NO_FATAL_FAILURE(journey.openFirstFragment(path));
    EditorViewModel* model = journey.model.get();
    MainWindow& window = journey.window;
    const auto settled = [&] { return journey.settled(); };
    model->playback().scrub(2.0);
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(1000);

    VideoTextEditing& editing = model->componentRegistry().get<VideoTextEditing>();
    const auto list = [&] {
        return model->selectionValue(FeatureTable::entry<VideoTextOverlay>()).vector();
    };
    const auto right = [&] { return list().at(1); };
    ASSERT_EQ(list().size(), 2u);
    const VideoTextOverlay original = right();
    editing.selectVideoText(list().at(0).id);
    auto* layer = window.findChild<VideoTextPreviewOverlay*>();
    ASSERT_TRUE(layer);
    VideoTextCanvasInputView& canvas = layer->canvas();
    ASSERT_TRUE(waitUntil([&] { return layer->isVisible() && canvas.items().size() == 2; }));
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(1000);
    screenshot(QStringLiteral("1-editing"));
    const std::size_t steps = model->undoCount();

    // A click on the right text selects it and records nothing.
    {
        const QPoint centre =
            canvas.mapToGlobal(canvas.items()[1].displayFrame().center().toPoint());
        test::clickAt(centre);
    }
    ASSERT_TRUE(waitUntil([&] { return editing.selectedVideoTextID() == original.id; }));
    EXPECT_EQ(model->undoCount(), steps);
    EXPECT_EQ(right(), original);
    test::runEventsFor(500);
    screenshot(QStringLiteral("2-selected"));
    const auto item = [&] { return canvas.items().at(1); };

    // Moved 100 points to the left, towards the middle.
    // Beside the centre: the centre itself is the selected text's pivot.
    const QPointF wasAt =
        item().displayFrame().center() - QPointF(item().displayFrame().width() / 4, 0);
    test::dragOnScreen(canvas, wasAt, QPointF(-100, 0));
    ASSERT_TRUE(waitUntil([&] { return !editing.isAdjustingVideoText && right() != original; }));
    EXPECT_EQ(model->undoCount(), steps + 1);
    const VideoTextOverlay moved = right();
    EXPECT_NEAR((original.centerX - moved.centerX) * item().canvas.width(), 100, 2);
    test::runEventsFor(800);
    screenshot(QStringLiteral("3-moved"));

    // The bottom-right corner pulled out: a larger font, the top-left corner in place.
    ASSERT_TRUE(waitUntil([&] { return item().overlay == moved; }));
    const std::array<QPointF, 4> before = item().displayCorners();
    test::dragOnScreen(canvas, before[2], QPointF(40, 20));
    ASSERT_TRUE(waitUntil([&] { return !editing.isAdjustingVideoText && right() != moved; }));
    EXPECT_EQ(model->undoCount(), steps + 2);
    const VideoTextOverlay scaled = right();
    EXPECT_GT(scaled.style.fontSize, moved.style.fontSize);
    ASSERT_TRUE(waitUntil([&] { return item().overlay == scaled; }));
    EXPECT_NEAR(item().displayCorners()[0].x(), before[0].x(), 1.5);
    EXPECT_NEAR(item().displayCorners()[0].y(), before[0].y(), 1.5);
    test::runEventsFor(800);
    screenshot(QStringLiteral("4-scaled"));

    // The round handle dragged down: a clockwise turn.
    const QPointF handle = VideoObjectCanvasGeometry::rotationHandle(item().displayCorners());
    test::dragOnScreen(canvas, handle, QPointF(0, 60));
    ASSERT_TRUE(waitUntil([&] { return !editing.isAdjustingVideoText && right() != scaled; }));
    EXPECT_EQ(model->undoCount(), steps + 3);
    const VideoTextOverlay turned = right();
    ASSERT_TRUE(turned.transform);
    EXPECT_GT(turned.transform->rotationDegrees, 10);
    test::runEventsFor(800);
    screenshot(QStringLiteral("5-turned"));

    // Ctrl with the top-left corner: that corner of the pin moves, the size stays.
    ASSERT_TRUE(waitUntil([&] { return item().overlay == turned; }));
    test::dragOnScreen(canvas, item().displayCorners()[0], QPointF(-15, -10), true);
    ASSERT_TRUE(waitUntil([&] { return !editing.isAdjustingVideoText && right() != turned; }));
    EXPECT_EQ(model->undoCount(), steps + 4);
    const VideoTextOverlay distorted = right();
    ASSERT_TRUE(distorted.transform && distorted.transform->corners);
    EXPECT_LT((*distorted.transform->corners)[0].x, 0);
    EXPECT_EQ(distorted.style.fontSize, turned.style.fontSize);
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(1500);
    screenshot(QStringLiteral("6-distorted"));

    // The paused preview against the exported frame at the playhead.
    ASSERT_TRUE(waitUntil([&] { return !test::shownStill(window).isNull(); }));
    test::runEventsFor(1000);
    QImage shown;
    ASSERT_TRUE(waitUntil([&] { return !(shown = test::shownStill(window)).isNull(); }));
    const double time = model->currentTime.get();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString output = folder.filePath(QStringLiteral("тексты.mp4"));
    ASSERT_TRUE(model->exporting().canExport());
    model->exporting().exportSelection(output);
    ASSERT_TRUE(
        waitUntil([&] { return !model->isExporting && !model->exporting().exportTask(); }, 180000));
    EXPECT_FALSE(model->alert->has_value());
    ASSERT_TRUE(QFileInfo::exists(output));
    const QImage exported =
        av::ImageGenerator(output)
            .image(time)
            .image.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(shown.format());
    // Brightness only: the colour of a 4:2:0 export blurs at the bars' saturated edges (31 dB
    // in RGB here with the texts placed right), which says nothing of where the texts are. The
    // whole frame, and the turned and distorted text's bounds on their own.
    const double whole = test::lumaPsnr(shown, exported);
    QPolygonF outline;
    for (const QPointF& corner : item().displayCorners())
        outline << QPointF((corner.x() - item().canvas.x()) / item().canvas.width() * shown.width(),
                           (corner.y() - item().canvas.y()) / item().canvas.height() *
                               shown.height());
    const QRect bounds =
        outline.boundingRect().toAlignedRect().adjusted(-4, -4, 4, 4) & shown.rect();
    ASSERT_GT(bounds.width(), 40);
    const double around = test::lumaPsnr(shown.copy(bounds), exported.copy(bounds));
    std::cout << "exported frame against the paused preview, brightness: " << whole << " dB whole, "
              << around << " dB around the edited text\n";
    EXPECT_GE(whole, 35) << "the exported frame differs from the paused preview";
    EXPECT_GE(around, 35) << "the edited text is drawn elsewhere in the export";
    screenshot(QStringLiteral("7-exported"));

    // Each undo once the editor is idle again.
    for (const VideoTextOverlay& state : {turned, scaled, moved, original}) {
        ASSERT_TRUE(waitUntil(settled));
        xdotool({"key", "--clearmodifiers", "ctrl+z"});
        ASSERT_TRUE(waitUntil([&] { return right() == state; }));
    }
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(1500);
    screenshot(QStringLiteral("8-undone"));
}

TEST(TextCanvasJourney, ATextIsMovedScaledTurnedAndDistortedThenExportedAndUndone) {
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    test::runJourney(projectVariable, canvasProject(test::journeyVideo("text-canvas-journey.mp4")),
                     QStringLiteral("TextCanvasScene.SelectMoveScaleTurnDistortExportAndUndo"));
}

} // namespace
} // namespace morvane
