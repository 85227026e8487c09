#include "WindowJourney.h"

#include "app/ModelSheet.h"
#include "app/WidgetDialogs.h"
#include "controls/EffectTimelineInterval.h"
#include "document/FeatureTable.h"
#include "media/editing/VideoMediaEditing.h"
#include "media/views/VideoMediaImportView.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QImage>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <optional>

namespace morvane {
namespace {

using test::waitUntil;
using test::xdotool;

const char* projectVariable = "MORVANE_MEDIA_IMPORT_PROJECT";

void screenshot(const QString& name) {
    test::screenshot(QStringLiteral("media-import-") + name);
}

// Runs in a child process on the virtual screen: the timeline cursor's "+", its media bubble and
// "Наложить медиа…" open the panel; the picture typed into it appears over the preview, selected
// for editing. Then the same way a 40 s video opens the sheet, the range bar's start grip is
// dragged to about 10 s and Return inserts the part.
TEST(MediaImportScene, APictureAndAPartOfALongVideoThroughTheCursorMenu) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by MediaImportJourney on a virtual screen";
    test::JourneyWindow journey;
    ASSERT_NO_FATAL_FAILURE(journey.show(QSize(1200, 760)));
    ASSERT_NO_FATAL_FAILURE(journey.openFirstFragment(path));
    EditorViewModel* model = journey.model.get();
    MainWindow& window = journey.window;
    model->dialogs = WidgetDialogs::make([&window] { return static_cast<QWidget*>(&window); },
                                         [] { return std::optional<QString>(); });
    const auto settled = [&] { return journey.settled(); };
    VideoMediaEditing& media = model->componentRegistry().get<VideoMediaEditing>();
    const auto overlays = [&] {
        return model->selectionValue(FeatureTable::entry<VideoMediaOverlay>()).vector();
    };
    model->transport().scrub(1);
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(1000);

    // The media menu's item at the timeline cursor; a file is typed into the open panel.
    const auto insertThroughCursorMenu = [&](const QString& item, const QString& file) {
        QToolButton* bubble = test::openCursorInsertionMenu(window, QStringLiteral("insertMedia"));
        ASSERT_NE(bubble, nullptr);
        test::runEventsFor(800);
        screenshot(QStringLiteral("menu"));
        auto* menu = window.findChild<QMenu*>(QStringLiteral("insertionMediaMenu"));
        ASSERT_NE(menu, nullptr);
        // The bubble's menu and the panel run event loops of their own: timers answer them.
        test::chooseMenuItem(*menu, item, QStringLiteral("media-import-media-menu"));
        if (!file.isEmpty())
            test::answerOpenPanel(file, QStringLiteral("media-import-panel"));
        test::clickAt(test::screenCentre(*bubble));
    };

    const QString fromFile = QStringLiteral("Наложить медиа…");
    ASSERT_NO_FATAL_FAILURE(insertThroughCursorMenu(fromFile, test::MediaFixtures::stillPicture()));
    ASSERT_TRUE(waitUntil([&] { return overlays().size() == 1; }));
    ASSERT_TRUE(waitUntil(settled));
    const VideoMediaOverlay picture = overlays()[0];
    EXPECT_EQ(picture.kind, VideoMediaKind::image);
    EXPECT_NEAR(picture.start, 1, 1e-6);
    EXPECT_NEAR(picture.end, 4, 1e-6);
    EXPECT_EQ(media.selectedVideoMediaID(), picture.id);
    EXPECT_TRUE(media.isEditingVideoMedia.get());
    test::runEventsFor(1500);
    screenshot(QStringLiteral("picture"));

    const std::size_t steps = model->undoCount();
    ASSERT_NO_FATAL_FAILURE(
        insertThroughCursorMenu(fromFile, test::journeyVideo("media-import-journey-40s.mp4", 40)));
    ASSERT_TRUE(waitUntil([&] { return window.mediaImportSheet().dialog() != nullptr; }));
    auto* sheet = qobject_cast<VideoMediaImportView*>(window.mediaImportSheet().dialog());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !sheet->isMakingThumbnails(); }));
    test::runEventsFor(1500);
    screenshot(QStringLiteral("sheet"));
    EffectTimelineInterval& bar = *sheet->rangeBar();
    const QPoint from = bar.mapToGlobal(bar.gripRect(-1).center().toPoint());
    const QPoint to = bar.mapToGlobal(QPointF(bar.position(10), bar.height() / 2.0).toPoint());
    xdotool({"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"});
    for (int step = 1; step <= 5; ++step)
        xdotool({"mousemove", QString::number(from.x() + (to.x() - from.x()) * step / 5),
                 QString::number(to.y())});
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(waitUntil([&] { return sheet->start() > 9; }));
    test::runEventsFor(1000);
    screenshot(QStringLiteral("sheet-range"));
    const double start = sheet->start();
    const double end = sheet->end();
    // The grip is taken at its centre, 5 points inside the bar's start: about 0.3 s short.
    EXPECT_NEAR(start, 10, 0.5);
    EXPECT_DOUBLE_EQ(end, 15);
    xdotool({"key", "--clearmodifiers", "Return"});
    ASSERT_TRUE(waitUntil([&] { return overlays().size() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return window.mediaImportSheet().dialog() == nullptr; }));
    const VideoMediaOverlay part = overlays()[1];
    EXPECT_DOUBLE_EQ(part.sourceOffset, start);
    EXPECT_NEAR(part.end - part.start, end - start, 1e-9);
    EXPECT_EQ(model->undoCount(), steps + 1);
    EXPECT_EQ(media.selectedVideoMediaID(), part.id);
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(1500);
    screenshot(QStringLiteral("video"));

    // A screenshot copied to the system clipboard goes over the video as a picture of its own.
    QImage shot(320, 180, QImage::Format_RGB32);
    shot.fill(QColor(40, 160, 90));
    QGuiApplication::clipboard()->setImage(shot);
    ASSERT_NO_FATAL_FAILURE(insertThroughCursorMenu(QStringLiteral("Буфер обмена"), QString()));
    ASSERT_TRUE(waitUntil([&] { return overlays().size() == 3; }));
    const VideoMediaOverlay pasted = overlays()[2];
    EXPECT_EQ(pasted.kind, VideoMediaKind::image);
    EXPECT_TRUE(pasted.sourcePath.endsWith(QStringLiteral(".png")));
    EXPECT_EQ(QImage(pasted.sourcePath).pixelColor(10, 10), QColor(40, 160, 90));
    EXPECT_EQ(model->undoCount(), steps + 2);
    EXPECT_EQ(media.selectedVideoMediaID(), pasted.id);
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(1500);
    screenshot(QStringLiteral("pasted"));
}

TEST(MediaImportJourney, APictureAndAVideoPartAreAddedFromTheTimelineCursor) {
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    test::runJourney(
        projectVariable,
        test::journeyProject(test::journeyVideo("media-import-journey.mp4"),
                             QStringLiteral("Видео")),
        QStringLiteral("MediaImportScene.APictureAndAPartOfALongVideoThroughTheCursorMenu"));
}

} // namespace
} // namespace morvane
