/*
 * Checks the order of work when the program starts with a file: opening begins before a window
 * exists, and the first picture is painted before most of the file is read. Both tests build the
 * application around a view model whose `playerItemForFile` hook is replaced, so they can look at
 * the state at the moment of opening or keep the item for later. They then call `launch`, wait
 * until loading and key frame analysis are over, and compare what was recorded on the way with the
 * final state.
 */
#include "ShellTestSupport.h"

#include "app/MainWindow.h"
#include "app/MorvaneApp.h"
#include "platform/ProcessIo.h"
#include "platform/av/Player.h"
#include "platform/av/PlayerItem.h"
#include "platform/av/VideoSurface.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace morvane {
namespace {

// Counts hidden windows too, since Qt lists top-level widgets whether they are shown or not.
bool anEditorWindowExists() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<MainWindow*>(widget))
            return true;
    return false;
}

// A file given at launch starts opening (its probe and the engine's reading of it) before the
// window is built, and its first picture shows in the window.
TEST(LaunchOrder, TheFileStartsOpeningBeforeTheWindowIsMade) {
    ASSERT_FALSE(anEditorWindowExists());
    EditorViewModel::Options options = test::editorOptions();
    // Stays empty until the hook runs, which keeps "never opened" apart from "opened with no
    // window".
    std::optional<bool> windowWhenOpened;
    options.playerItemForFile = [&windowWhenOpened](const QString& path) {
        // Only the first opening counts: a later call, made with the window up, must not overwrite
        // the answer.
        if (!windowWhenOpened)
            windowWhenOpened = anEditorWindowExists();
        return av::PlayerItem::forFile(path);
    };
    MorvaneApp app(std::make_unique<EditorViewModel>(std::move(options)));
    EXPECT_FALSE(anEditorWindowExists());
    app.launch({test::MediaFixtures::standard()});
    ASSERT_TRUE(windowWhenOpened.has_value());
    EXPECT_FALSE(*windowWhenOpened);
    EXPECT_TRUE(app.window().isVisible());

    EditorViewModel& model = app.model();
    ASSERT_TRUE(test::waitUntil([&] {
        return !model.loadJob() && !model.isLoadingVideo && !model.isAnalyzingKeyframes &&
               !model.player().currentImage().isNull();
    }));
    EXPECT_EQ(model.sourceURL.get(), test::MediaFixtures::standard());
}

// Runs `seen` at each paint of the player's surface with a picture on it.
class PicturePaints : public QObject {
public:
    PicturePaints(const av::Player& player, std::function<void()> seen)
        : player(player), seen(std::move(seen)) {
        // A filter on the application sees the events of all its widgets, so the surface need not
        // be found first. It runs before the surface handles its paint.
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && qobject_cast<av::VideoSurface*>(watched) &&
            !player.currentImage().isNull())
            seen();
        // False lets the event go on to the surface; true would swallow the paint.
        return false;
    }

private:
    const av::Player& player;
    std::function<void()> seen;
};

// What needs the file's packet index waits for its first picture on screen: Matroska's index is
// read from every packet of the file, and the key frames and the thumbnails read it.
TEST(LaunchOrder, TheFirstPictureIsOnScreenBeforeTheFilesIndexIsRead) {
    // Six hundred frames (20 s at 30 a second) with a key frame every 60 give the 10 key frames
    // expected at the end.
    const QString file = test::MediaFixtures::make(
        QStringLiteral("launch-20s.mkv"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=640x360:rate=30:duration=20"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=duration=20"),
         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
         QStringLiteral("ultrafast"), QStringLiteral("-g"), QStringLiteral("60"),
         QStringLiteral("-b:v"), QStringLiteral("8M"), QStringLiteral("-c:a"),
         QStringLiteral("aac")});
    EditorViewModel::Options options = test::editorOptions();
    std::shared_ptr<av::PlayerItem> item;
    options.playerItemForFile = [&item](const QString& path) {
        item = av::PlayerItem::forFile(path);
        return item;
    };
    MorvaneApp app(std::make_unique<EditorViewModel>(std::move(options)));
    EditorViewModel& model = app.model();
    struct AtFirstPaint {
        std::int64_t read = 0;
        av::PlayerItem::Status status = av::PlayerItem::Status::unknown;
        bool thumbnails = false;
        bool keyframes = false;
    };
    std::optional<AtFirstPaint> atFirstPaint;
    // Taken after the application is built and before the launch, so the difference leaves out
    // what construction read.
    const std::int64_t before = ProcessIo::bytesRead();
    // Declared after `app`, so it is destroyed first and its reference to the player stays valid.
    PicturePaints paints(model.player(), [&] {
        if (!atFirstPaint)
            atFirstPaint =
                AtFirstPaint{ProcessIo::bytesRead() - before, item->status(),
                             model.mappedBaseThumbnails().baseMediaThumbnailTask().has_value(),
                             !model.keyframes->empty()};
    });
    app.launch({file});
    ASSERT_TRUE(test::waitUntil([&] {
        return !model.loadJob() && !model.isLoadingVideo && !model.isAnalyzingKeyframes &&
               atFirstPaint.has_value();
    }));
    EXPECT_LT(atFirstPaint->read, QFileInfo(file).size() / 2);
    // The picture is on screen while the item's status is still unknown: showing a picture does
    // not wait for readiness.
    EXPECT_EQ(atFirstPaint->status, av::PlayerItem::Status::unknown);
    EXPECT_FALSE(atFirstPaint->thumbnails);
    EXPECT_FALSE(atFirstPaint->keyframes);
    // Then all of it comes.
    EXPECT_EQ(item->status(), av::PlayerItem::Status::readyToPlay);
    EXPECT_EQ(model.keyframes->size(), 10u);
    EXPECT_NEAR(model.duration(), 20, 0.05);
}

} // namespace
} // namespace morvane
