#include "WindowJourney.h"

#include "app/ModelSheet.h"
#include "app/VideoMergePanelDialogs.h"
#include "merge/editing/VideoMergeEditing.h"
#include "merge/views/VideoMergeRow.h"
#include "merge/views/VideoMergeView.h"
#include "tools/ToolLocator.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace morvane {
namespace {

using test::waitUntil;
using test::xdotool;

const char* folderVariable = "MORVANE_VIDEO_MERGE_JOURNEY_FOLDER";

// Real footage: a 79.5 s street scene at 768 × 576 and 10 fps without sound, an 11.3 s cartoon
// at 720 × 528 and 23.976 fps with AC-3 sound, and a 29.6 s cinepak clip at 320 × 240.
QString footage(const char* name) {
    return QStringLiteral("/usr/share/doc/opencv-doc/examples/data/") + QLatin1String(name);
}

void screenshot(const QString& name) {
    test::screenshot(QStringLiteral("video-merge-") + name);
}

// Clicks the middle of a widget with the window system's pointer.
void click(QWidget& widget) {
    const QPoint centre = widget.mapToGlobal(widget.rect().center());
    xdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "1"});
}

// Acts once on the next modal file panel: the panels run their own event loop.
std::unique_ptr<QTimer> whenPanelShows(std::function<void()> action) {
    auto poll = std::make_unique<QTimer>();
    QTimer* timer = poll.get();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!panel || !panel->isVisible())
            return;
        timer->stop();
        // Let the panel take the keyboard first. A completion list that the typed path opened
        // takes the first Return: a panel still shown then gets one more.
        QTimer::singleShot(700, [action] {
            action();
            QTimer::singleShot(2000, [] {
                if (qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
                    xdotool({"key", "Return"});
            });
        });
    });
    timer->start(50);
    return poll;
}

QStringList names(const VideoMergeModel& merge) {
    QStringList result;
    for (const MergeSource& source : merge.sources.get())
        result << QFileInfo(source.url.toLocalFile()).fileName();
    return result;
}

// One frame of `file` at `seconds`, as 90 × 66 grey pixels.
QImage frame(const QString& file, double seconds, const QString& folder) {
    const QString picture = folder + QStringLiteral("/frame-") + QFileInfo(file).baseName() +
                            QString::number(seconds) + QStringLiteral(".png");
    QProcess ffmpeg;
    ffmpeg.start(*ToolLocator::locateMediaTools().ffmpeg,
                 {"-v", "error", "-y", "-ss", QString::number(seconds), "-i", file, "-frames:v",
                  "1", "-vf", "scale=90:66", picture});
    ffmpeg.waitForFinished(60000);
    return QImage(picture).convertToFormat(QImage::Format_Grayscale8);
}

double difference(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    return sum / (a.width() * a.height());
}

// Runs in a child process on the virtual screen: the program opens vtest.avi, Ctrl+Shift+M
// opens the join sheet with it as entry 1, "Добавить видео" takes Megamind.avi and tree.avi
// typed into the panel, Megamind moves up once, its sound is switched off and on again in its
// picker, and "Склеить видео…" joins the three in automatic mode into a name typed into the save
// panel. The result takes its frame from Megamind, and plays in the editor.
TEST(VideoMergeScene, ThreeRealVideosAreJoinedFromTheSheet) {
    const QString folder = qEnvironmentVariable(folderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "run by VideoMergeJourney on a virtual screen";
    test::JourneyWindow journey;
    ASSERT_NO_FATAL_FAILURE(journey.show(QSize(1280, 860)));
    EditorViewModel& model = *journey.model;
    VideoMergeModel& merge = model.componentRegistry().get<VideoMergeEditing>().videoMerge;
    // The program's own panels, as the application installs them.
    merge.dialogs = VideoMergePanelDialogs::make([&journey] { return &journey.window; });
    const auto settled = [&] { return journey.settled(); };
    model.openVideo(footage("vtest.avi"));
    ASSERT_TRUE(waitUntil(settled));
    ASSERT_TRUE(model.mediaInfo->has_value());
    test::runEventsFor(500);

    xdotool({"key", "--clearmodifiers", "ctrl+shift+m"});
    ModelSheet& sheet = journey.window.videoMergeSheet();
    ASSERT_TRUE(waitUntil([&] { return sheet.dialog() != nullptr; }));
    auto* view = qobject_cast<VideoMergeView*>(sheet.dialog());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !merge.isWorking() && merge.sources->size() == 1; }));
    EXPECT_EQ(names(merge), QStringList{"vtest.avi"});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    test::runEventsFor(800);
    screenshot(QStringLiteral("1-opened"));

    const auto adding = whenPanelShows([] {
        xdotool(
            {"type", "--delay", "15",
             QStringLiteral("\"%1\" \"%2\"").arg(footage("Megamind.avi"), footage("tree.avi"))});
        xdotool({"key", "Return"});
    });
    click(view->addButton());
    ASSERT_TRUE(waitUntil([&] { return !merge.isWorking() && merge.sources->size() == 3; }))
        << merge.error->value_or(QString()).toStdString();
    EXPECT_EQ(names(merge), (QStringList{"vtest.avi", "Megamind.avi", "tree.avi"}));
    test::runEventsFor(500);
    screenshot(QStringLiteral("2-added"));

    click(view->rows().at(1)->upButton());
    ASSERT_TRUE(waitUntil([&] {
        return names(merge) == QStringList{"Megamind.avi", "vtest.avi", "tree.avi"};
    }));
    test::runEventsFor(500);

    // Megamind's sound: "Без звука" in its picker, then its track again.
    const std::optional<int> track = merge.sources->front().audioIndex;
    ASSERT_TRUE(track.has_value());
    QComboBox& picker = view->rows().at(0)->soundPicker();
    ASSERT_TRUE(picker.isVisible());
    picker.setFocus();
    test::runEventsFor(300);
    xdotool({"key", "--clearmodifiers", "Up"});
    ASSERT_TRUE(waitUntil([&] { return !merge.sources->front().audioIndex.has_value(); }));
    test::runEventsFor(300);
    xdotool({"key", "--clearmodifiers", "Down"});
    ASSERT_TRUE(waitUntil([&] { return merge.sources->front().audioIndex == track; }));
    test::runEventsFor(500);
    EXPECT_EQ(merge.mode.get(), VideoMergeMode::automatic);
    EXPECT_TRUE(view->exportButton().isEnabled());
    screenshot(QStringLiteral("3-ordered"));

    const QString output = folder + QStringLiteral("/joined-journey.mp4");
    const auto saving = whenPanelShows([output] {
        xdotool({"key", "--clearmodifiers", "ctrl+a"});
        xdotool({"type", "--delay", "15", output});
        xdotool({"key", "Return"});
    });
    click(view->exportButton());
    ASSERT_TRUE(waitUntil([&] { return merge.isExporting.get(); }));
    ASSERT_TRUE(waitUntil([&] { return merge.progress.get() > 0.05 || !merge.isWorking(); }));
    test::runEventsFor(300);
    screenshot(QStringLiteral("4-joining"));
    ASSERT_TRUE(waitUntil([&] { return !merge.isWorking(); }, 900000));
    ASSERT_EQ(merge.outputURL.get(), std::optional<QString>(output))
        << merge.error->value_or(QString()).toStdString();
    test::runEventsFor(500);
    EXPECT_TRUE(view->revealButton().isVisible());
    EXPECT_TRUE(view->doneLabel().isVisible());
    screenshot(QStringLiteral("5-joined"));

    // 720 × 528 at 23.976 frames a second, as Megamind, which comes first.
    QProcess probe;
    probe.start(*ToolLocator::locateMediaTools().ffprobe,
                {"-v", "error", "-select_streams", "v:0", "-show_entries",
                 "stream=width,height,r_frame_rate", "-of", "csv=p=0", output});
    probe.waitForFinished(60000);
    EXPECT_EQ(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(),
              QStringLiteral("720,528,24000/1001"));
    const QImage joined = frame(output, 3, folder);
    const QImage megamind = frame(footage("Megamind.avi"), 3, folder);
    const QImage street = frame(footage("vtest.avi"), 3, folder);
    ASSERT_FALSE(joined.isNull());
    EXPECT_LT(difference(joined, megamind), 12);
    EXPECT_GT(difference(joined, street), 2 * difference(joined, megamind));

    // Closed, the sheet goes; the joined file opens and plays in the editor.
    click(view->closeButton());
    ASSERT_TRUE(waitUntil([&] { return sheet.dialog() == nullptr; }));
    model.openVideo(output);
    ASSERT_TRUE(waitUntil(settled));
    ASSERT_TRUE(model.mediaInfo->has_value());
    EXPECT_EQ(model.mediaInfo.get()->width, 720);
    model.commands().run(u"playFromCursor");
    ASSERT_TRUE(waitUntil([&] { return model.currentTime.get() > 1.5; }, 60000));
    screenshot(QStringLiteral("6-playing"));
}

TEST(VideoMergeJourney, ThreeRealVideosAreJoinedFromTheSheet) {
    if (!qEnvironmentVariable(folderVariable).isEmpty())
        GTEST_SKIP();
    for (const char* name : {"vtest.avi", "Megamind.avi", "tree.avi"})
        if (!QFileInfo::exists(footage(name)))
            GTEST_SKIP() << "the footage of opencv-doc is installed by scripts/setup";
    for (const char* tool : {"Xvfb", "xdotool", "import"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << "Xvfb, xdotool and ImageMagick are installed by scripts/setup";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto [exitCode, output] = test::runOnVirtualScreen(
        folderVariable, folder.path(),
        QStringLiteral("VideoMergeScene.ThreeRealVideosAreJoinedFromTheSheet"));
    EXPECT_EQ(exitCode, 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

} // namespace
} // namespace morvane
