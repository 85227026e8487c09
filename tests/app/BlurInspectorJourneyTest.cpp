#include "WindowJourney.h"

#include "blur/editing/VideoBlurEditing.h"
#include "blur/views/BlurRenamePopover.h"
#include "blur/views/VideoBlurInspector.h"
#include "controls/FilledValueControl.h"
#include "controls/FilledValueInputView.h"
#include "controls/LatticeProgressPanel.h"
#include "controls/SegmentedPicker.h"
#include "document/FeatureTable.h"

#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;
using test::xdotool;

const char* projectVariable = "MORVANE_BLUR_INSPECTOR_PROJECT";

void screenshot(const QString& name) {
    test::screenshot(QStringLiteral("blur-inspector-") + name);
}

// 6 s of testsrc2 at 3840 × 2160 in one group of pictures: the text analysis of a 5 s region
// takes some seconds on it (about 2 s at 1080p is too short to cancel by hand).
QString heavyVideo() {
    return test::MediaFixtures::make("blur-inspector-2160p-one-gop.mp4",
                                     {"-f", "lavfi", "-i",
                                      "testsrc2=size=3840x2160:rate=30:duration=6", "-c:v",
                                      "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                      "-g", "300", "-keyint_min", "300", "-sc_threshold", "0"});
}

// A project over the whole of `source` (6 s) whose one fragment holds no effect.
EditorProject emptyProject(const QString& source) {
    EditorProject project;
    project.sourcePath = source;
    project.outPoint = 6;
    ClipSegment fragment;
    fragment.name = QStringLiteral("Размытие");
    fragment.end = 6;
    project.segments = {fragment};
    return project;
}

// Runs in a child process on the virtual screen: the blur section adds a region, renames it in
// its popover, drags its strength (one undo step), switches it to text and starts its mask
// analysis, which the progress panel's "Отмена" stops without storing anything.
TEST(BlurInspectorScene, AddRenameStrengthenAndCancelTheMask) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by BlurInspectorJourney on a virtual screen";
    test::JourneyWindow journey;
    ASSERT_NO_FATAL_FAILURE(journey.show(QSize(1260, 780)));
    ASSERT_NO_FATAL_FAILURE(journey.openFirstFragment(path));
    EditorViewModel& model = *journey.model;
    VideoBlurEditing& blur = model.componentRegistry().get<VideoBlurEditing>();
    const auto regions = [&] {
        return model.selectionValue(FeatureTable::entry<VideoBlurRegion>()).vector();
    };
    model.playback().scrub(1.0);
    model.showInspectorSection(InspectorSection::blur);
    auto* inspector = journey.window.findChild<VideoBlurInspector*>();
    ASSERT_NE(inspector, nullptr);
    ASSERT_TRUE(waitUntil([&] { return inspector->isVisible(); }));
    const auto child = [&](const QString& name) {
        QWidget* found = inspector->findChild<QWidget*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    };
    test::runEventsFor(500);
    screenshot(QStringLiteral("1-empty"));

    // "Добавить область".
    test::clickWidget(*child(QStringLiteral("blur.add")));
    ASSERT_TRUE(waitUntil([&] { return regions().size() == 1; }));
    const QUuid id = regions()[0].id;
    ASSERT_TRUE(waitUntil([&] { return inspector->row(id) != nullptr; }));
    test::runEventsFor(500);
    screenshot(QStringLiteral("2-added"));

    // The pencil opens the popover; the typed name is saved with Return. Its Space and L are
    // letters, not the editor's keys. (xdotool cannot type Cyrillic on the virtual screen.)
    test::clickWidget(*inspector->row(id)->findChild<QToolButton*>(QStringLiteral("blur.rename")));
    BlurRenamePopover& popover = inspector->renamePopover();
    ASSERT_TRUE(waitUntil([&] { return popover.isVisible() && popover.field().hasFocus(); }));
    EXPECT_EQ(popover.field().placeholderText(), QStringLiteral("Область 1"));
    xdotool({"type", "--delay", "40", "Plate 7"});
    test::runEventsFor(300);
    screenshot(QStringLiteral("3-rename"));
    xdotool({"key", "--clearmodifiers", "Return"});
    ASSERT_TRUE(waitUntil([&] { return regions()[0].name == QStringLiteral("Plate 7"); }, 10000))
        << regions()[0].name.value_or(QString()).toStdString();
    EXPECT_FALSE(popover.isVisible());

    // A drag across "Сила размытия" is one undo step.
    auto* strength = static_cast<FilledValueControl*>(child(QStringLiteral("blur.strength")));
    const double before = regions()[0].strength;
    const std::size_t steps = model.undoCount();
    test::dragOnScreen(strength->input(), QPointF(30, strength->input().height() / 2.0),
                       QPointF(80, 0));
    ASSERT_TRUE(waitUntil([&] { return !blur.isAdjustingBlur; }));
    EXPECT_GT(regions()[0].strength, before);
    EXPECT_EQ(model.undoCount(), steps + 1);
    test::runEventsFor(300);
    screenshot(QStringLiteral("4-strength"));

    // "Текст".
    auto* mode = static_cast<SegmentedPicker*>(child(QStringLiteral("blur.mode")));
    test::clickWidget(mode->segment(2));
    ASSERT_TRUE(waitUntil([&] { return regions()[0].mode == VideoBlurMode::text; }));
    ASSERT_TRUE(waitUntil([&] { return child(QStringLiteral("blur.analyzeMask"))->isVisible(); }));
    test::runEventsFor(300);
    screenshot(QStringLiteral("5-text"));

    // The mask analysis starts from its button and is cancelled from the progress panel.
    const VideoBlurRegion unmasked = regions()[0];
    test::clickWidget(*child(QStringLiteral("blur.analyzeMask")));
    auto* progress = static_cast<LatticeProgressPanel*>(child(QStringLiteral("blur.progress")));
    ASSERT_TRUE(waitUntil([&] { return blur.isAnalyzingBlurMask && progress->isVisible(); }));
    EXPECT_FALSE(child(QStringLiteral("blur.editing"))->isEnabled());
    screenshot(QStringLiteral("6-masking"));
    QPushButton* cancel = nullptr;
    for (QPushButton* each : progress->findChildren<QPushButton*>())
        if (each->text() == QStringLiteral("Отмена"))
            cancel = each;
    ASSERT_NE(cancel, nullptr);
    test::clickWidget(*cancel);
    ASSERT_TRUE(waitUntil([&] { return !blur.isAnalyzingBlurMask; }));
    ASSERT_TRUE(waitUntil([&] { return journey.settled(); }));
    test::runEventsFor(500);
    EXPECT_FALSE(progress->isVisible());
    EXPECT_TRUE(child(QStringLiteral("blur.editing"))->isEnabled());
    EXPECT_EQ(regions()[0], unmasked) << "a cancelled analysis stores nothing";
    EXPECT_FALSE(model.alert->has_value());
    screenshot(QStringLiteral("7-cancelled"));
}

TEST(BlurInspectorJourney, ARegionIsAddedRenamedStrengthenedAndItsMaskJobCancelled) {
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    test::runJourney(projectVariable, emptyProject(heavyVideo()),
                     QStringLiteral("BlurInspectorScene.AddRenameStrengthenAndCancelTheMask"));
}

} // namespace
} // namespace morvane
