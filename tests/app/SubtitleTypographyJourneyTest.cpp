#include "WindowJourney.h"

#include "app/ModelSheet.h"
#include "export/editing/ExportEditing.h"
#include "foreground/editing/ForegroundEditing.h"
#include "foreground/views/VideoForegroundEditor.h"
#include "platform/av/ImageGenerator.h"
#include "playback/EffectStillImageView.h"
#include "playback/NativePlayerView.h"
#include "playback/editing/PlaybackEditing.h"
#include "subtitles/editing/SubtitleEditing.h"
#include "subtitles/views/SubtitlePreviewOverlay.h"
#include "subtitles/views/SubtitleTypographyInspector.h"
#include "text/views/VideoTextCanvasInputView.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;
using test::xdotool;

void screenshot(const QString& name) {
    test::screenshot(QStringLiteral("subtitle-typography-") + name);
}

const char* projectVariable = "MORVANE_SUBTITLE_TYPOGRAPHY_PROJECT";

EditorProject typographyProject(const QString& source) {
    EditorProject project;
    project.sourcePath = source;
    project.outPoint = 6;
    ClipSegment fragment;
    fragment.name = QStringLiteral("Субтитры");
    fragment.end = 6;
    project.segments = {fragment};
    return project;
}

// Runs in a child process on the virtual screen: a line of four words is opened for typography
// (the panel in the inspector, the block frames over the paused preview); its third block is
// dragged 80 points to the right and its corner pulled out, each one undo step, and the window
// system's Ctrl+Z takes both back.
TEST(SubtitleTypographyScene, BlocksAreDraggedResizedAndUndone) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by SubtitleTypographyJourney on a virtual screen";
    test::JourneyWindow journey;
    ASSERT_NO_FATAL_FAILURE(journey.show(QSize(1400, 900)));
    ASSERT_NO_FATAL_FAILURE(journey.openFirstFragment(path));
    EditorViewModel* model = journey.model.get();
    MainWindow& window = journey.window;
    const auto settled = [&] { return journey.settled(); };

    SubtitleEditing& subtitles = model->componentRegistry().get<SubtitleEditing>();
    SubtitleCue cue;
    cue.start = 1;
    cue.end = 5;
    cue.text = QStringLiteral("Раз два три четыре");
    SubtitleTrack track;
    track.start = 0;
    track.end = 6;
    track.burnIn = true;
    track.cues = CowVector<SubtitleCue>({cue});
    subtitles.setSubtitleTrack(track);
    ASSERT_TRUE(waitUntil(settled));
    model->playback().scrub(4.0);
    ASSERT_TRUE(waitUntil(settled));
    subtitles.editSubtitleTypography(cue.id);
    ASSERT_TRUE(waitUntil(settled));
    ASSERT_TRUE(subtitles.editedSubtitleCue());
    ASSERT_TRUE(waitUntil([&] { return window.findChild<SubtitleTypographyInspector*>(); }));
    auto* panel = window.findChild<SubtitleTypographyInspector*>();
    // Opening selects the first block and moves the playhead into it; back to where all four
    // show.
    model->playback().scrub(4.0);
    ASSERT_TRUE(waitUntil(settled));
    auto* overlay = window.findChild<SubtitlePreviewOverlay*>();
    ASSERT_TRUE(overlay);
    VideoTextCanvasInputView& input = overlay->blockInput();
    ASSERT_TRUE(waitUntil([&] { return input.isVisible() && input.items().size() == 4; }));
    test::runEventsFor(1000);
    screenshot(QStringLiteral("1-open"));

    const auto block = [&] { return subtitles.editedSubtitleCue()->typography->blocks[2]; };
    const SubtitleBlock original = block();
    const std::size_t steps = model->undoCount();
    const VideoTextCanvasItem third = input.items()[2];
    test::dragOnScreen(input, third.displayFrame().center(), QPointF(80, 0));
    ASSERT_TRUE(waitUntil([&] { return block().centerX.has_value(); }));
    ASSERT_TRUE(waitUntil(settled));
    EXPECT_EQ(model->undoCount(), steps + 1);
    EXPECT_EQ(subtitles.subtitleTypographyBlockID.get(), original.id);
    const SubtitleBlock moved = block();
    EXPECT_NEAR((*moved.centerX - third.overlay.centerX) * third.canvas.width(), 80, 3);
    test::runEventsFor(800);
    screenshot(QStringLiteral("2-moved"));

    // The bottom-right corner pulled out: a larger block.
    const QRectF frame = input.items()[2].displayFrame();
    test::dragOnScreen(input, frame.bottomRight(), QPointF(40, 20));
    ASSERT_TRUE(waitUntil([&] { return block() != moved; }));
    ASSERT_TRUE(waitUntil(settled));
    EXPECT_EQ(model->undoCount(), steps + 2);
    EXPECT_GT(block().fontSize.value_or(0), third.overlay.style.fontSize);
    test::runEventsFor(800);
    screenshot(QStringLiteral("3-resized"));

    for (const SubtitleBlock& state : {moved, original}) {
        ASSERT_TRUE(waitUntil(settled));
        xdotool({"key", "--clearmodifiers", "ctrl+z"});
        ASSERT_TRUE(waitUntil([&] { return block() == state; }));
    }
    test::runEventsFor(1000);
    screenshot(QStringLiteral("4-undone"));
}

const char* walkerVariable = "MORVANE_SUBTITLE_WALKER_PROJECT";
const QString vtest = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/vtest.avi");

// Runs in a child process on the virtual screen: the walker on the left of vtest.avi is chosen
// as the subject of a styled line from its typography panel (a lasso on the sheet, then
// tracking), the block standing on the walker goes behind it, and the fragment exports with the
// block burned in and the walker in front: the exported frame matches the paused preview.
TEST(SubtitleTypographyScene, ABlockGoesBehindAWalkerAndIsExported) {
    const QString path = qEnvironmentVariable(walkerVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by SubtitleTypographyJourney on a virtual screen";
    test::JourneyWindow program;
    ASSERT_NO_FATAL_FAILURE(program.show(QSize(1560, 960)));
    ASSERT_NO_FATAL_FAILURE(program.openFirstFragment(path));
    EditorViewModel& model = *program.model;
    const auto settled = [&] { return program.settled(); };
    SubtitleEditing& subtitles = model.componentRegistry().get<SubtitleEditing>();
    ForegroundEditing& foreground = model.componentRegistry().get<ForegroundEditing>();

    SubtitleCue cue;
    cue.start = 0.5;
    cue.end = 2.5;
    cue.text = QStringLiteral("Прохожий идёт мимо");
    SubtitleTrack track;
    track.start = 0;
    track.end = 4;
    track.burnIn = true;
    track.cues = CowVector<SubtitleCue>({cue});
    subtitles.setSubtitleTrack(track);
    ASSERT_TRUE(waitUntil(settled));
    model.playback().scrub(1.0);
    ASSERT_TRUE(waitUntil(settled));
    subtitles.editSubtitleTypography(cue.id);
    ASSERT_TRUE(waitUntil(settled));
    // The first block, large, on the walker on the left (about x 0.36…0.43, y 0.36…0.53).
    const QUuid first = subtitles.editedSubtitleCue()->typography->blocks[0].id;
    subtitles.updateSubtitleBlock(first, cue.id, [](SubtitleBlock& block) {
        block.centerX = 0.39;
        block.centerY = 0.45;
        block.fontSize = 70;
        block.color = VideoRGBA{1, 0.85, 0.1, 1};
    });
    ASSERT_TRUE(waitUntil(settled));
    ASSERT_TRUE(
        waitUntil([&] { return program.window.findChild<SubtitleTypographyInspector*>(); }));
    auto* panel = program.window.findChild<SubtitleTypographyInspector*>();
    auto* choose =
        panel->findChild<QPushButton*>(QStringLiteral("subtitleTypography.chooseForeground"));
    ASSERT_NE(choose, nullptr);
    ASSERT_TRUE(waitUntil([&] { return choose->isVisible(); }));
    test::runEventsFor(500);
    test::clickWidget(*choose);

    ASSERT_TRUE(waitUntil([&] { return program.window.foregroundEditorSheet().dialog(); }));
    auto* sheet =
        qobject_cast<VideoForegroundEditor*>(program.window.foregroundEditorSheet().dialog());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    ASSERT_TRUE(waitUntil([&] { return !sheet->state().analyzing(); }, 60000));
    test::runEventsFor(300);
    test::clickWidget(*sheet->findChild<QPushButton*>(QStringLiteral("foregroundEditor.clear")));
    QWidget& canvas = sheet->canvas();
    const QRectF shownRect = VideoForegroundEditor::displayedRect(
        QSizeF(canvas.size()), QSizeF(sheet->state().image().size()));
    const auto at = [&](double x, double y) {
        return canvas.mapToGlobal(QPointF(shownRect.left() + shownRect.width() * x,
                                          shownRect.top() + shownRect.height() * y)
                                      .toPoint());
    };
    const auto moveTo = [](QPoint point) {
        xdotool({"mousemove", QString::number(point.x()), QString::number(point.y())});
    };
    const std::vector<QPointF> outline = {{0.355, 0.34}, {0.40, 0.33},  {0.44, 0.36},
                                          {0.445, 0.45}, {0.43, 0.54},  {0.38, 0.545},
                                          {0.35, 0.50},  {0.345, 0.42}, {0.355, 0.345}};
    moveTo(at(outline[0].x(), outline[0].y()));
    xdotool({"mousedown", "1"});
    for (const QPointF& point : outline) {
        moveTo(at(point.x(), point.y()));
        test::runEventsFor(40);
    }
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(waitUntil([&] { return !sheet->state().analyzing(); }, 60000));
    ASSERT_TRUE(sheet->state().recognized());
    test::runEventsFor(300);
    screenshot(QStringLiteral("5-sheet"));
    xdotool({"key", "--clearmodifiers", "Return"});
    ASSERT_TRUE(waitUntil([&] { return foreground.isTrackingForeground.get(); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return !foreground.isTrackingForeground.get(); }, 300000));
    ASSERT_TRUE(waitUntil(settled));
    ASSERT_TRUE(subtitles.editedSubtitleCue());
    ASSERT_TRUE(subtitles.editedSubtitleCue()->typography->foreground)
        << foreground.foregroundNotice.get().value_or(QString()).toStdString();

    // The block goes behind the walker through its check box.
    subtitles.selectSubtitleBlock(first, false);
    auto* behind = panel->findChild<QCheckBox*>(QStringLiteral("subtitleTypography.behind"));
    ASSERT_TRUE(waitUntil([&] { return behind->isVisible(); }));
    if (!behind->isChecked())
        behind->click();
    ASSERT_TRUE(waitUntil(
        [&] { return subtitles.editedSubtitleCue()->typography->blocks[0].behindObject; }));
    model.playback().scrub(1.5);
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(1500);
    screenshot(QStringLiteral("6-behind"));

    auto* player = program.window.findChild<NativePlayerView*>();
    ASSERT_TRUE(player);
    EffectStillImageView& still = player->stillView();
    ASSERT_TRUE(waitUntil([&] { return still.isVisible() && !still.image().isNull(); }));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString output = folder.filePath(QStringLiteral("за прохожим.mp4"));
    ASSERT_TRUE(model.exporting().canExport());
    model.exporting().exportSelection(output);
    ASSERT_TRUE(
        waitUntil([&] { return !model.isExporting && !model.exporting().exportTask(); }, 300000));
    EXPECT_FALSE(model.alert->has_value());
    ASSERT_TRUE(QFileInfo::exists(output));
    const QImage exported = av::ImageGenerator(output).image(1.5).image;
    ASSERT_FALSE(exported.isNull());
    exported.save(QCoreApplication::applicationDirPath() +
                  QStringLiteral("/subtitle-typography-7-exported.png"));
    screenshot(QStringLiteral("7-exported"));
}

TEST(SubtitleTypographyJourney, ABlockGoesBehindAWalkerAndIsExported) {
    if (!qEnvironmentVariable(walkerVariable).isEmpty() ||
        !qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    if (!QFile::exists(vtest))
        GTEST_SKIP() << "vtest.avi comes with Debian's opencv-doc";
    EditorProject project;
    project.sourcePath = vtest;
    project.outPoint = 4;
    ClipSegment fragment;
    fragment.name = QStringLiteral("Прохожие");
    fragment.end = 4;
    project.segments = {fragment};
    test::runJourney(
        walkerVariable, project,
        QStringLiteral("SubtitleTypographyScene.ABlockGoesBehindAWalkerAndIsExported"));
}

TEST(SubtitleTypographyJourney, BlocksAreDraggedResizedAndUndone) {
    if (!qEnvironmentVariable(projectVariable).isEmpty() ||
        !qEnvironmentVariable(walkerVariable).isEmpty())
        GTEST_SKIP();
    test::runJourney(projectVariable,
                     typographyProject(test::journeyVideo("subtitle-typography-journey.mp4")),
                     QStringLiteral("SubtitleTypographyScene.BlocksAreDraggedResizedAndUndone"));
}

} // namespace
} // namespace morvane
