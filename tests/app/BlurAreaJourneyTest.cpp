#include "WindowJourney.h"

#include "app/ModelSheet.h"
#include "blur/editing/VideoBlurEditing.h"
#include "blur/views/BlurSelectionSheet.h"
#include "document/FeatureTable.h"
#include "export/editing/ExportEditing.h"
#include "foreground/views/VideoForegroundEditor.h"
#include "platform/av/ImageGenerator.h"
#include "reframe/views/SmartCropCanvas.h"
#include "reframe/views/SmartPanelEditor.h"
#include "support/EventLoop.h"
#include "support/ImageComparison.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;
using test::xdotool;

const char* projectVariable = "MORVANE_BLUR_AREA_PROJECT";
const char* objectVariable = "MORVANE_BLUR_OBJECT_PROJECT";
const char* outputVariable = "MORVANE_BLUR_OBJECT_OUTPUT";

void screenshot(const QString& name) {
    test::screenshot(QStringLiteral("blur-area-") + name);
}

// 6 s of the plain testsrc pattern at 320 × 240, to insert over the journey video.
QString insertedFile() {
    return test::MediaFixtures::make("blur-area-inserted-320x240.mp4",
                                     {"-f", "lavfi", "-i",
                                      "testsrc=size=320x240:rate=30:duration=6", "-c:v", "libx264",
                                      "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "30"});
}

// The inserted video over the right half of the picture for [0, 5), showing its file from
// 1 s, and a strong blur on it over [0, 4) whose box sits in the video's top-left corner.
EditorProject areaProject(const QString& source) {
    VideoMediaOverlay video;
    video.name = QStringLiteral("Вставка");
    video.sourcePath = insertedFile();
    video.kind = VideoMediaKind::video;
    video.sourceWidth = 320;
    video.sourceHeight = 240;
    video.sourceDuration = 6;
    video.sourceOffset = 1;
    video.start = 0;
    video.end = 5;
    video.muted = true;
    video.centerX = 0.72;
    video.width = 0.5;
    VideoBlurRegion region;
    region.name = QStringLiteral("Номер");
    region.start = 0;
    region.end = 4;
    region.box = {0.05, 0.05, 0.3, 0.3};
    region.strength = 60;
    region.targetMediaID = video.id;
    EffectRecords records;
    records.blurRegions = {region};
    records.videoMedia = {video};
    return test::journeyProject(source, QStringLiteral("Размытие"), records);
}

// Runs in a child process on the virtual screen: the program opens the project, the area
// editor of the region on the inserted video opens on that video's frame, a new box is drawn
// there with the pointer and applied, and the preview blurs the new place.
TEST(BlurAreaScene, DrawTheBoxOnTheInsertedVideosFrame) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by BlurAreaJourney on a virtual screen";
    test::JourneyWindow journey;
    ASSERT_NO_FATAL_FAILURE(journey.show(QSize(1200, 800)));
    ASSERT_NO_FATAL_FAILURE(journey.openFirstFragment(path));
    EditorViewModel* model = journey.model.get();
    MainWindow& window = journey.window;
    const auto settled = [&] { return journey.settled(); };
    VideoBlurEditing& blur = model->componentRegistry().get<VideoBlurEditing>();
    const auto region = [&] {
        return model->selectionValue(FeatureTable::entry<VideoBlurRegion>()).vector().at(0);
    };
    const VideoBlurRegion original = region();
    blur.selectBlurRegion(original.id);
    model->playback().seek(1);
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(1500);
    screenshot(QStringLiteral("1-before"));

    // The inspector's button comes with the blur section; the command it calls:
    blur.prepareBlurMediaArea();
    ASSERT_TRUE(waitUntil([&] { return window.blurSelectionSheet().dialog() != nullptr; }))
        << blur.blurMaskNotice->value_or(QString()).toStdString();
    auto* sheet = qobject_cast<SmartPanelEditor*>(window.blurSelectionSheet().dialog());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Область коррекции на вставке"));
    EXPECT_EQ(sheet->resultPreview(), nullptr) << "the area mode";
    // The frame of the inserted file: 1 s of the timeline is 2 s of the file.
    EXPECT_NEAR(sheet->canvas().imageRect().width() / sheet->canvas().imageRect().height(),
                320.0 / 240.0, 0.02);
    test::runEventsFor(500);
    screenshot(QStringLiteral("2-sheet"));

    // "Выделить заново", then a box drawn from (0.5, 0.45) to (0.9, 0.85) of the frame.
    test::clickWidget(sheet->drawAgainBox());
    ASSERT_TRUE(sheet->canvas().isDrawing());
    const QRectF frame = sheet->canvas().imageRect();
    const auto at = [&](double x, double y) {
        return sheet->canvas().mapToGlobal(
            QPointF(frame.left() + frame.width() * x, frame.top() + frame.height() * y).toPoint());
    };
    const QPoint from = at(0.5, 0.45);
    const QPoint to = at(0.9, 0.85);
    xdotool({"mousemove", QString::number(from.x()), QString::number(from.y())});
    xdotool({"mousedown", "1"});
    for (int step = 1; step <= 5; ++step) {
        const QPoint point = from + (to - from) * step / 5;
        xdotool({"mousemove", QString::number(point.x()), QString::number(point.y())});
        test::runEventsFor(80);
    }
    xdotool({"mouseup", "1"});
    test::runEventsFor(300);
    const SubjectBox drawn = sheet->source();
    EXPECT_NEAR(drawn.x, 0.5, 0.02);
    EXPECT_NEAR(drawn.y, 0.45, 0.02);
    EXPECT_NEAR(drawn.width, 0.4, 0.02);
    EXPECT_NEAR(drawn.height, 0.4, 0.02);
    screenshot(QStringLiteral("3-drawn"));

    const std::size_t steps = model->undoCount();
    test::clickWidget(sheet->applyButton());
    ASSERT_TRUE(waitUntil([&] { return window.blurSelectionSheet().dialog() == nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return region().box != original.box; }));
    EXPECT_NEAR(region().box.x, drawn.x, 1e-9);
    EXPECT_NEAR(region().box.width, drawn.width, 1e-9);
    EXPECT_EQ(model->undoCount(), steps + 1);
    EXPECT_EQ(model->segments.get()[0].blurRegions.vector().at(0), region())
        << "the fragment is synced";
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(2000);
    screenshot(QStringLiteral("4-applied"));
}

TEST(BlurAreaJourney, TheBoxOfARegionOnAnInsertedVideoIsDrawnOnThatVideosFrame) {
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    test::runJourney(projectVariable, areaProject(test::journeyVideo("blur-area-journey.mp4")),
                     QStringLiteral("BlurAreaScene.DrawTheBoxOnTheInsertedVideosFrame"));
}

} // namespace
} // namespace morvane

namespace morvane {
namespace {

// An object blur over [0, 1) over the middle of the journey video.
VideoBlurRegion objectRegion() {
    VideoBlurRegion region;
    region.name = QStringLiteral("Круг");
    region.start = 0;
    region.end = 1;
    region.box = {0.3, 0.15, 0.4, 0.7};
    region.strength = 60;
    region.mode = VideoBlurMode::object;
    return region;
}

// Runs in a child process on the virtual screen: the object sheet opens on the frame at the
// playhead, a lasso is drawn around the middle with the pointer, Return applies it, and the
// real mask analysis computes the region's masks, stored as one undo step.
TEST(BlurObjectScene, OutlineTheObjectAndComputeItsMasks) {
    const QString path = qEnvironmentVariable(objectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by BlurObjectJourney on a virtual screen";
    test::JourneyWindow journey;
    ASSERT_NO_FATAL_FAILURE(journey.show(QSize(1400, 900)));
    ASSERT_NO_FATAL_FAILURE(journey.openFirstFragment(path));
    EditorViewModel* model = journey.model.get();
    MainWindow& window = journey.window;
    VideoBlurEditing& blur = model->componentRegistry().get<VideoBlurEditing>();
    const auto region = [&] {
        return model->selectionValue(FeatureTable::entry<VideoBlurRegion>()).vector().at(0);
    };
    blur.selectBlurRegion(region().id);
    model->playback().seek(0.5);
    ASSERT_TRUE(waitUntil([&] { return journey.settled(); }));

    blur.prepareBlurObjectSelection();
    ASSERT_TRUE(waitUntil([&] { return window.blurSelectionSheet().dialog() != nullptr; }))
        << blur.blurMaskNotice->value_or(QString()).toStdString();
    auto* sheet = qobject_cast<VideoForegroundEditor*>(window.blurSelectionSheet().dialog());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(sheet->windowTitle(), BlurSelectionSheet::objectTitle);
    ASSERT_TRUE(waitUntil([&] { return !sheet->state().analyzing(); }, 60000));
    test::clickWidget(*sheet->findChild<QPushButton*>(QStringLiteral("foregroundEditor.clear")));

    // A lasso around the middle (about 0.32…0.68 × 0.17…0.83 of the frame), closed on its start.
    QWidget& canvas = sheet->canvas();
    const QRectF shown = VideoForegroundEditor::displayedRect(
        QSizeF(canvas.size()), QSizeF(sheet->state().image().size()));
    const auto at = [&](double x, double y) {
        return canvas.mapToGlobal(
            QPointF(shown.left() + shown.width() * x, shown.top() + shown.height() * y).toPoint());
    };
    const std::vector<QPointF> lasso = {{0.36, 0.2}, {0.5, 0.17}, {0.64, 0.2},
                                        {0.68, 0.5}, {0.64, 0.8}, {0.5, 0.83},
                                        {0.36, 0.8}, {0.32, 0.5}, {0.36, 0.21}};
    const auto moveTo = [](QPoint point) {
        xdotool({"mousemove", QString::number(point.x()), QString::number(point.y())});
    };
    moveTo(at(lasso[0].x(), lasso[0].y()));
    xdotool({"mousedown", "1"});
    for (const QPointF& point : lasso) {
        moveTo(at(point.x(), point.y()));
        test::runEventsFor(40);
    }
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(waitUntil([&] { return sheet->state().selection().operations.size() == 1; }));
    const bool recognized = waitUntil(
        [&] { return !sheet->state().analyzing() && sheet->state().recognized(); }, 60000);
    screenshot(QStringLiteral("object-1-outlined"));
    ASSERT_TRUE(recognized) << sheet->state().analysisError().value_or(QString()).toStdString();

    const std::size_t steps = model->undoCount();
    xdotool({"key", "--clearmodifiers", "Return"});
    ASSERT_TRUE(waitUntil([&] { return window.blurSelectionSheet().dialog() == nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return !blur.isAnalyzingBlurMask; }, 300000));
    ASSERT_FALSE(model->alert->has_value()) << model->alert->value().message.toStdString();
    const VideoBlurRegion stored = region();
    EXPECT_TRUE(stored.objectSelection.has_value());
    EXPECT_TRUE(stored.hasMaskCoverage(0, 1));
    EXPECT_EQ(model->undoCount(), steps + 1);
    ASSERT_TRUE(waitUntil([&] { return journey.settled(); }));
    test::runEventsFor(2000);
    screenshot(QStringLiteral("object-2-masked"));

    // Paused, the picture is blurred inside the outline only: against the picture without the
    // masks (an object region without masks draws nothing), the strip of the box left of the
    // outline's reach keeps every pixel and the outline's middle changes.
    const auto shownPicture = [&] {
        return model->player().currentImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage masked = shownPicture();
    model->undo();
    model->playback().seek(0.5);
    ASSERT_TRUE(waitUntil([&] { return !region().hasMaskCoverage(0, 1) && journey.settled(); }));
    test::runEventsFor(500);
    const QImage unmasked = shownPicture();
    ASSERT_EQ(masked.size(), unmasked.size());
    model->redo();
    ASSERT_TRUE(waitUntil([&] { return region().hasMaskCoverage(0, 1) && journey.settled(); }));
    const auto part = [](const QImage& image, double left, double top, double right,
                         double bottom) {
        return image.copy(QRectF(left * image.width(), top * image.height(),
                                 (right - left) * image.width(), (bottom - top) * image.height())
                              .toRect());
    };
    const auto strip = [&](const QImage& image) { return part(image, 0.3, 0.2, 0.308, 0.8); };
    const auto middle = [&](const QImage& image) { return part(image, 0.42, 0.35, 0.58, 0.65); };
    EXPECT_TRUE(test::samePixels(strip(masked), strip(unmasked)));
    EXPECT_LT(test::lumaPsnr(middle(masked), middle(unmasked)), 30);

    // The exported fragment shows the same: its frame at 0.5 s is the paused picture's inside
    // the outline and the source's beside it.
    const QString output = qEnvironmentVariable(outputVariable);
    model->exporting().exportSelection(output);
    ASSERT_TRUE(
        waitUntil([&] { return !model->isExporting && !model->exporting().exportTask(); }, 180000));
    ASSERT_FALSE(model->alert->has_value()) << model->alert->value().message.toStdString();
    const QImage exported = av::ImageGenerator(output).image(0.5).image;
    const QImage source =
        av::ImageGenerator(model->sourceURL->value_or(QString())).image(0.5).image;
    ASSERT_EQ(exported.size(), source.size());
    const QImage paused =
        masked.scaled(source.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_GE(test::lumaPsnr(strip(exported), strip(source)), 35);
    EXPECT_GE(test::lumaPsnr(middle(exported), middle(paused)),
              test::lumaPsnr(middle(exported), middle(source)) + 6);
}

TEST(BlurObjectJourney, AnObjectIsOutlinedOnOneFrameAndItsMasksComputed) {
    if (!qEnvironmentVariable(objectVariable).isEmpty())
        GTEST_SKIP();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    qputenv(outputVariable, folder.filePath(QStringLiteral("объект.mp4")).toUtf8());
    test::runJourney(
        objectVariable,
        test::blurProject(test::journeyVideo("blur-object-journey.mp4"), objectRegion()),
        QStringLiteral("BlurObjectScene.OutlineTheObjectAndComputeItsMasks"));
    qunsetenv(outputVariable);
}

} // namespace
} // namespace morvane
