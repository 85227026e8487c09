#include "ShellTestSupport.h"

#include "app/MainWindow.h"
#include "editor/EditorTransport.h"
#include "reframe/editing/SmartLayoutEditing.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "support/EventLoop.h"
#include "support/Gallery.h"
#include "support/MediaFixtures.h"
#include "timeline/views/MainStripLayers.h"
#include "timeline/views/MainStripView.h"
#include "timeline/views/TimelinePanel.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace morvane {
namespace {

using test::waitUntil;

// The editor window with the standard 3 s source open, in the 9:16 smart layout.
class WindowSceneBoundaries : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        model->dialogs.askDiscardChanges = [] { return DiscardChangesAnswer::discard; };
        window.show();
        const QString video = folder.filePath(QStringLiteral("scenes.mp4"));
        ASSERT_TRUE(QFile::copy(test::MediaFixtures::standard(), video));
        model->openVideo(video);
        settle();
        ASSERT_TRUE(model->mediaInfo->has_value());
    }

    void settle() {
        ASSERT_TRUE(waitUntil([&] {
            return !model->loadJob() && !model->isLoadingVideo && !model->isAnalyzingKeyframes &&
                   !model->isBusy();
        }));
        test::runEventsFor(20);
    }

    void splitSceneAt(double at) {
        model->transport().seek(at);
        settle();
        model->componentRegistry().get<SmartLayoutEditing>().splitSmartSceneAtCursor();
        settle();
    }

    MainStripView& strip() { return window.findChild<TimelinePanel*>()->strip(); }
    std::vector<double> lines() { return strip().layers().state().sceneBoundaries; }
    // Where the strip puts the time `at`.
    double xOf(double at) { return strip().width() * at / model->duration(); }
    VerticalReframeEditing& vertical() {
        return model->componentRegistry().get<VerticalReframeEditing>();
    }

    QTemporaryDir folder;
    std::unique_ptr<EditorViewModel> model = test::makeModel();
    MainWindow window{*model, {[] {}, [] {}, [] {}}};
};

// A dashed line marks the start of every smart scene but the first, where the strip puts that
// time at its current width; without scenes, or with one, there is none.
TEST_F(WindowSceneBoundaries, TheMainStripMarksTheStartOfEverySceneButTheFirst) {
    EXPECT_TRUE(lines().empty()) << "no 9:16 plan";
    vertical().setVerticalLayoutMode(VerticalLayoutMode::smart);
    settle();
    ASSERT_LE(vertical().smartScenes().size(), 1u);
    EXPECT_TRUE(lines().empty()) << "one scene";

    splitSceneAt(1);
    ASSERT_EQ(vertical().smartScenes().size(), 2u);
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_NEAR(lines()[0], xOf(1), 1e-6);

    splitSceneAt(2.25);
    const std::vector<SmartScene> scenes = vertical().smartScenes();
    ASSERT_EQ(scenes.size(), 3u);
    EXPECT_EQ(scenes[0].start, 0);
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_NEAR(lines()[0], xOf(1), 1e-6);
    EXPECT_NEAR(lines()[1], xOf(2.25), 1e-6);
    test::saveToGallery(window, QStringLiteral("window-scene-boundaries"));

    // Zoomed in, the lines follow the strip's width.
    const double before = strip().width();
    window.findChild<TimelinePanel*>()->zoomIn();
    test::runEventsFor(20);
    ASSERT_GT(strip().width(), before);
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_NEAR(lines()[0], xOf(1), 1e-6);
    EXPECT_NEAR(lines()[1], xOf(2.25), 1e-6);

    // Undone, one cut is left; in another layout there are no scenes.
    model->undo();
    settle();
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_NEAR(lines()[0], xOf(1), 1e-6);
    vertical().setVerticalLayoutMode(VerticalLayoutMode::tracking);
    settle();
    EXPECT_TRUE(vertical().smartScenes().empty());
    EXPECT_TRUE(lines().empty());
}

} // namespace
} // namespace morvane
