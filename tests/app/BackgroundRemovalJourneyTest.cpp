#include "WindowJourney.h"

#include "app/ModelSheet.h"
#include "controls/FilledValueControl.h"
#include "document/FeatureTable.h"
#include "export/editing/ExportEditing.h"
#include "foreground/editing/BackgroundRemovalEditing.h"
#include "foreground/views/VideoForegroundEditor.h"
#include "foreground/views/VideoMediaBackgroundRemovalControls.h"
#include "foreground/views/VideoMediaBackgroundRemovalEditor.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;

const char* projectVariable = "MORVANE_BACKGROUND_REMOVAL_PROJECT";
const char* videoProjectVariable = "MORVANE_BACKGROUND_REMOVAL_VIDEO_PROJECT";

void screenshot(const QString& name) {
    test::screenshot(QStringLiteral("background-removal-") + name);
}

// Runs in a child process on the virtual screen: the inserted picture of a dark disc on green
// gets its background removed from the media section (the sheet opens with the default box,
// Return applies it), the switch turns it off and on, a replaced file shows its message and
// blocks the export until the object is chosen again, and the trash gives the background back;
// each change is one undo step.
TEST(BackgroundRemovalScene, RemoveThePicturesBackgroundFromTheMediaSection) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by BackgroundRemovalJourney on a virtual screen";
    test::JourneyWindow program;
    ASSERT_NO_FATAL_FAILURE(program.show(QSize(1200, 780)));
    ASSERT_NO_FATAL_FAILURE(program.openFirstFragment(path));
    EditorViewModel& model = *program.model;
    BackgroundRemovalEditing& removals = model.componentRegistry().get<BackgroundRemovalEditing>();
    const auto overlay = [&] {
        return model.selectionValue(FeatureTable::entry<VideoMediaOverlay>()).vector().at(0);
    };
    const QUuid id = overlay().id;
    model.transport().scrub(1);
    auto* block = program.showMediaBlock<VideoMediaBackgroundRemovalControls>(id);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->media(), id);
    auto* start = block->findChild<QPushButton*>(QStringLiteral("backgroundRemoval.start"));
    ASSERT_TRUE(waitUntil([&] { return start->isVisible() && program.settled(); }));
    test::runEventsFor(500);
    screenshot(QStringLiteral("1-block"));
    const std::size_t steps = model.undoCount();
    test::clickWidget(*start);

    auto* sheet = program.shownSheet<VideoMediaBackgroundRemovalEditor>(
        program.window.backgroundRemovalSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->frameChooser(), nullptr) << "a picture has one frame";
    EXPECT_EQ(sheet->selectionEditor().applyButton().text(), QStringLiteral("Удалить фон"));
    ASSERT_TRUE(waitUntil([&] { return !sheet->selectionEditor().state().analyzing(); }, 60000));
    ASSERT_TRUE(sheet->selectionEditor().state().recognized());
    test::runEventsFor(300);
    screenshot(QStringLiteral("2-sheet"));

    // Return applies: the sheet closes and the picture's mask is stored.
    test::xdotool({"key", "--clearmodifiers", "Return"});
    ASSERT_TRUE(waitUntil([&] { return !program.window.backgroundRemovalSheet().dialog(); }));
    ASSERT_TRUE(waitUntil(
        [&] { return overlay().backgroundRemoval.has_value() && program.settled(); }, 120000))
        << removals.backgroundRemovalNotice->value_or(QString()).toStdString();
    EXPECT_EQ(model.undoCount(), steps + 1);
    EXPECT_EQ(model.operationText.get(), QStringLiteral("Фон удалён"));
    auto* enabled = block->findChild<QCheckBox*>(QStringLiteral("backgroundRemoval.enabled"));
    ASSERT_TRUE(waitUntil([&] { return enabled->isVisible(); }));
    EXPECT_TRUE(enabled->isChecked());
    auto* notice = block->findChild<QLabel*>(QStringLiteral("backgroundRemoval.notice"));
    EXPECT_TRUE(notice->isVisible());
    test::runEventsFor(800);
    screenshot(QStringLiteral("3-removed"));

    // The switch off and on again: a step each.
    test::clickWidget(*enabled);
    ASSERT_TRUE(waitUntil([&] { return !overlay().backgroundRemoval->foreground.region.enabled; }));
    EXPECT_EQ(model.undoCount(), steps + 2);
    test::runEventsFor(500);
    screenshot(QStringLiteral("4-off"));
    test::clickWidget(*enabled);
    ASSERT_TRUE(waitUntil([&] { return overlay().backgroundRemoval->foreground.region.enabled; }));
    EXPECT_EQ(model.undoCount(), steps + 3);

    // The file replaced behind the editor's back: once the application is active again the block
    // shows the message and the export is refused with it.
    {
        QFile file(overlay().sourcePath);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-7200),
                                     QFileDevice::FileModificationTime));
    }
    removals.refreshBackgroundRemovalReadiness(true);
    auto* issue = block->findChild<QLabel*>(QStringLiteral("backgroundRemoval.issue"));
    ASSERT_TRUE(waitUntil([&] { return issue->isVisible(); }));
    const QString message = BackgroundRemovalEditing::sourceMessage(overlay().name);
    EXPECT_EQ(issue->text(), message);
    EXPECT_EQ(removals.backgroundRemovalReadinessIssue(overlay()), message);
    EXPECT_EQ(model.exporting().selectionReadinessIssue(), message);
    EXPECT_FALSE(model.exporting().canExport());
    test::runEventsFor(500);
    screenshot(QStringLiteral("5-changed"));

    // Redone on the file as it is now: the message goes and the export is allowed again.
    auto* rechoose = block->findChild<QPushButton*>(QStringLiteral("backgroundRemoval.rechoose"));
    test::clickWidget(*rechoose);
    sheet = program.shownSheet<VideoMediaBackgroundRemovalEditor>(
        program.window.backgroundRemovalSheet());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([&] { return sheet->selectionEditor().state().recognized(); }, 60000));
    test::xdotool({"key", "--clearmodifiers", "Return"});
    ASSERT_TRUE(waitUntil([&] { return !issue->isVisible() && program.settled(); }, 120000));
    EXPECT_FALSE(removals.backgroundRemovalReadinessIssue(overlay()));
    EXPECT_FALSE(model.exporting().selectionReadinessIssue());
    EXPECT_TRUE(model.exporting().canExport());
    EXPECT_EQ(model.undoCount(), steps + 4);

    // The trash gives the background back.
    auto* remove = block->findChild<QPushButton*>(QStringLiteral("backgroundRemoval.remove"));
    test::clickWidget(*remove);
    ASSERT_TRUE(waitUntil([&] { return !overlay().backgroundRemoval.has_value(); }));
    EXPECT_EQ(model.undoCount(), steps + 5);
    ASSERT_TRUE(waitUntil([&] { return start->isVisible(); }));
    test::runEventsFor(500);
    screenshot(QStringLiteral("6-restored"));
}

// Runs in a child process on the virtual screen: the inserted video of a disc moving over green
// gets its background removed: the sheet's frame chooser asks for a time between two frames and
// snaps to the frame shown, Return tracks the disc through the video, and the preview shows the
// disc alone over the main video.
TEST(BackgroundRemovalScene, TrackTheDiscOfAnInsertedVideo) {
    const QString path = qEnvironmentVariable(videoProjectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by BackgroundRemovalJourney on a virtual screen";
    test::JourneyWindow program;
    ASSERT_NO_FATAL_FAILURE(program.show(QSize(1200, 780)));
    ASSERT_NO_FATAL_FAILURE(program.openFirstFragment(path));
    EditorViewModel& model = *program.model;
    BackgroundRemovalEditing& removals = model.componentRegistry().get<BackgroundRemovalEditing>();
    const auto overlay = [&] {
        return model.selectionValue(FeatureTable::entry<VideoMediaOverlay>()).vector().at(0);
    };
    auto* block = program.showMediaBlock<VideoMediaBackgroundRemovalControls>(overlay().id);
    ASSERT_NE(block, nullptr);
    auto* start = block->findChild<QPushButton*>(QStringLiteral("backgroundRemoval.start"));
    ASSERT_TRUE(waitUntil([&] { return start->isVisible() && program.settled(); }));
    const std::size_t steps = model.undoCount();
    test::clickWidget(*start);

    auto* sheet = program.shownSheet<VideoMediaBackgroundRemovalEditor>(
        program.window.backgroundRemovalSheet());
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->frameChooser(), nullptr);
    EXPECT_EQ(sheet->selectionEditor().applyButton().text(),
              QStringLiteral("Отследить и удалить фон"));
    // Half-way between the frames at 1.000 and 1.033 s: the chooser snaps to the one shown.
    sheet->setReferenceTime(1.0167);
    ASSERT_TRUE(waitUntil(
        [&] { return sheet->currentPreview() && sheet->selectionEditor().state().recognized(); },
        60000));
    EXPECT_NEAR(sheet->previewTime(), 1.0, 1e-3);
    EXPECT_EQ(sheet->frameChooser()->value(), sheet->previewTime());
    test::runEventsFor(300);
    screenshot(QStringLiteral("video-1-sheet"));

    test::xdotool({"key", "--clearmodifiers", "Return"});
    ASSERT_TRUE(waitUntil([&] { return !program.window.backgroundRemovalSheet().dialog(); }));
    ASSERT_TRUE(waitUntil(
        [&] { return overlay().backgroundRemoval.has_value() && program.settled(); }, 300000))
        << removals.backgroundRemovalNotice->value_or(QString()).toStdString();
    EXPECT_EQ(model.undoCount(), steps + 1);
    EXPECT_NEAR(overlay().backgroundRemoval->referenceTime.value_or(-1), 1.0, 1e-3);
    EXPECT_FALSE(removals.backgroundRemovalReadinessIssue(overlay()));
    model.transport().scrub(2);
    test::runEventsFor(1500);
    screenshot(QStringLiteral("video-2-removed"));
}

TEST(BackgroundRemovalJourney, AnInsertedPicturesBackgroundIsRemovedFromTheMediaSection) {
    if (!qEnvironmentVariable(projectVariable).isEmpty() ||
        !qEnvironmentVariable(videoProjectVariable).isEmpty())
        GTEST_SKIP();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString source = test::journeyVideoIn(folder, "background-removal-journey.mp4");
    ASSERT_FALSE(source.isEmpty());
    // A dark disc of radius 70 on flat green, 320 × 240.
    const QString picture = folder.filePath(QStringLiteral("диск.png"));
    QImage disc(320, 240, QImage::Format_RGB32);
    disc.fill(QColor(32, 176, 48));
    {
        QPainter painter(&disc);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(40, 30, 70));
        painter.drawEllipse(QPointF(160, 120), 70, 70);
    }
    ASSERT_TRUE(disc.save(picture));
    VideoMediaOverlay still;
    still.name = QStringLiteral("Диск");
    still.kind = VideoMediaKind::image;
    still.sourcePath = picture;
    still.sourceWidth = 320;
    still.sourceHeight = 240;
    still.start = 0;
    still.end = 4;
    still.width = 0.5;
    test::runJourney(
        projectVariable, test::mediaProject(source, QStringLiteral("Диск"), {still}),
        QStringLiteral("BackgroundRemovalScene.RemoveThePicturesBackgroundFromTheMediaSection"));
}

TEST(BackgroundRemovalJourney, AnInsertedVideosDiscIsTrackedAndKeptAlone) {
    if (!qEnvironmentVariable(projectVariable).isEmpty() ||
        !qEnvironmentVariable(videoProjectVariable).isEmpty())
        GTEST_SKIP();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString source = test::journeyVideoIn(folder, "background-removal-journey.mp4");
    ASSERT_FALSE(source.isEmpty());
    // 3 s at 320 × 240 of a dark disc of radius 50 over flat green, its centre at
    // (80 + 40 t, 120).
    const QString disc = folder.filePath(QStringLiteral("диск.mp4"));
    ASSERT_TRUE(
        QFile::copy(test::MediaFixtures::make(
                        "background-removal-journey-disc.mp4",
                        {"-f", "lavfi", "-i",
                         "color=c=0x20B030:size=320x240:rate=30:duration=3,format=rgb24", "-vf",
                         "geq=r='if(lte(hypot(X-80-40*T,Y-120),50),40,32)':"
                         "g='if(lte(hypot(X-80-40*T,Y-120),50),30,176)':"
                         "b='if(lte(hypot(X-80-40*T,Y-120),50),70,48)'",
                         "-g", "30", "-c:v", "libx264", "-preset", "ultrafast", "-crf", "10",
                         "-pix_fmt", "yuv420p", "-an"}),
                    disc));
    VideoMediaOverlay clip;
    clip.name = QStringLiteral("Диск");
    clip.kind = VideoMediaKind::video;
    clip.sourcePath = disc;
    clip.sourceDuration = 3;
    clip.sourceWidth = 320;
    clip.sourceHeight = 240;
    clip.start = 0;
    clip.end = 3;
    clip.muted = true;
    clip.width = 0.5;
    test::runJourney(videoProjectVariable,
                     test::mediaProject(source, QStringLiteral("Диск"), {clip}),
                     QStringLiteral("BackgroundRemovalScene.TrackTheDiscOfAnInsertedVideo"));
}

} // namespace
} // namespace morvane
