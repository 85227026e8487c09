#include "ShellTestSupport.h"

#include "app/MainWindow.h"
#include "app/MorvaneApp.h"
#include "platform/av/Player.h"
#include "platform/av/PlayerItem.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

namespace morvane {
namespace {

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
    std::optional<bool> windowWhenOpened;
    options.playerItemForFile = [&windowWhenOpened](const QString& path) {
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

} // namespace
} // namespace morvane
