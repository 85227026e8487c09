/*
 * Builds a styled counter through the inspector with on-screen input, then checks it in the model,
 * in the saved project file and after two undos. The journey test starts the scene through
 * runJourney with a project that has one fragment and no overlays, and the scene runs only when
 * the shared environment variable names a project. Each edit is waited for in the model before the
 * next one begins, since later clicks need the widgets that earlier ones reveal. Saving comes
 * before undoing, so the file is compared with the fully styled counter.
 */
#include "WindowJourney.h"

#include "controls/FontPicker.h"
#include "controls/StyleEditor.h"
#include "dynamic/editing/VideoDynamicEditing.h"
#include "dynamic/views/VideoDynamicInspector.h"
#include "dynamic/views/VideoDynamicNumberField.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;

const char* projectVariable = "MORVANE_DYNAMIC_INSPECTOR_PROJECT";

// The first overlay of the saved project's fragment.
Json savedOverlay(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // With exceptions turned off, text that is not valid JSON gives a discarded value, which is
    // not an object. A file caught half written therefore yields an empty result, and the caller
    // can poll again.
    const Json project = Json::parse(file.readAll().toStdString(), nullptr, false);
    // The file as first written holds no overlay: every step is looked for before it is read.
    const auto segments = project.is_object() ? project.find("segments") : project.end();
    // When the project is not an object, segments equals project.end(), so this first test returns
    // before the iterator is dereferenced.
    if (segments == project.end() || !segments->is_array() || segments->empty())
        return {};
    const Json& fragment = segments->front();
    const auto overlays = fragment.is_object() ? fragment.find("videoDynamics") : fragment.end();
    if (overlays == fragment.end() || !overlays->is_array() || overlays->empty())
        return {};
    // Returned by value, because the parsed document it belongs to ends with this function.
    return overlays->front();
}

// Runs in a child process on the virtual screen: a counter is added from the inspector, its
// start typed exactly, set in DejaVu Serif on a glass plate and saved; undo takes back the plate.
TEST(DynamicInspectorScene, CounterTypedStyledAndSaved) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by DynamicInspectorJourney on a virtual screen";
    test::JourneyWindow program;
    ASSERT_NO_FATAL_FAILURE(program.show(QSize(1260, 900)));
    ASSERT_NO_FATAL_FAILURE(program.openFirstFragment(path));
    EditorViewModel& model = *program.model;
    VideoDynamicEditing& dynamics = model.componentRegistry().get<VideoDynamicEditing>();
    model.playback().scrub(1.0);
    model.showInspectorSection(InspectorSection::dynamic);
    auto* inspector = program.window.findChild<VideoDynamicInspector*>();
    ASSERT_NE(inspector, nullptr);
    ASSERT_TRUE(waitUntil([&] { return inspector->isVisible(); }));

    // "Добавить" → "Счётчик".
    // The menu runs its own event loop: its item is clicked from a timer inside it.
    auto* add = inspector->findChild<QToolButton*>(QStringLiteral("videoDynamic.add"));
    QMenu* menu = add->menu();
    // The timer must be set before the click that opens the menu. The item is picked by position,
    // and the wait below confirms through the overlay's kind that it was the counter.
    QTimer::singleShot(1000, menu, [menu] {
        test::screenshot(QStringLiteral("dynamic-inspector-0-menu"));
        QAction* counter = menu->actions().value(2);
        test::clickAt(menu->mapToGlobal(menu->actionGeometry(counter).center()));
    });
    test::clickWidget(*add);
    ASSERT_TRUE(waitUntil([&] {
        return dynamics.selectedVideoDynamic() &&
               dynamics.selectedVideoDynamic()->kind == VideoDynamicKind::counter;
    }));
    ASSERT_TRUE(waitUntil([&] { return inspector->fromField().isVisible(); }));
    test::runEventsFor(500);
    test::screenshot(QStringLiteral("dynamic-inspector-1-counter"));

    // "12,5" typed into "От A" and entered.
    test::clickWidget(inspector->fromField().textField());
    // Selecting the old text first makes the typed number replace it instead of being added to it.
    test::xdotool({"key", "--clearmodifiers", "ctrl+a"});
    test::xdotool({"type", "--delay", "40", "12,5"});
    test::xdotool({"key", "--clearmodifiers", "Return"});
    // 12.5 has an exact binary form, so plain equality is enough. The comma typed by the user is
    // read as a decimal separator, and the field then shows the value with a point.
    ASSERT_TRUE(waitUntil([&] { return dynamics.selectedVideoDynamic()->fromValue == 12.5; }))
        << dynamics.selectedVideoDynamic()->fromValue;
    ASSERT_TRUE(waitUntil([&] { return !dynamics.isAdjustingVideoDynamic.get(); }));
    EXPECT_EQ(inspector->fromField().draft(), QStringLiteral("12.5"));

    // DejaVu Serif from the font list.
    StyleEditor& style = inspector->styleEditor();
    test::clickWidget(style.fontButton());
    ASSERT_TRUE(waitUntil([&] { return style.fontPicker() && style.fontPicker()->isVisible(); }));
    FontPicker& picker = *style.fontPicker();
    test::runEventsFor(300);
    test::screenshot(QStringLiteral("dynamic-inspector-2-fonts"));
    picker.searchField().setText(QStringLiteral("dejavu serif"));
    test::runEventsFor(300);
    // The position among the shown families serves as the row in the list below. indexOf gives -1
    // when the family is not shown, and the assertion then stops the scene before a wrong row is
    // clicked.
    const int serif = int(picker.shownFamilies().indexOf(QStringLiteral("DejaVu Serif")));
    ASSERT_GE(serif, 0);
    QString serifName;
    // The style stores a PostScript name, not the family name, so the expected value is taken from
    // the picker's own font record.
    for (const FontPicker::InstalledTextFont& font : picker.fonts())
        if (font.family == QStringLiteral("DejaVu Serif"))
            serifName = font.face.postScriptName;
    QListView& list = picker.list();
    const QRect rowRect = list.visualRect(list.model()->index(serif, 0));
    // visualRect is in viewport coordinates, so the point is mapped through the viewport and not
    // through the list itself.
    test::clickAt(list.viewport()->mapToGlobal(rowRect.center()));
    ASSERT_TRUE(waitUntil([&] { return !style.showsFonts(); }, 5000));
    EXPECT_EQ(dynamics.selectedVideoDynamic()->style.fontName, serifName);

    // The glass plate.
    test::clickWidget(*inspector->findChild<QCheckBox*>(QStringLiteral("style.plateEnabled")));
    // The plate is switched on first and its kind chosen second, which makes two undo steps. The
    // second button of the kind row selects the blur mode.
    ASSERT_TRUE(
        waitUntil([&] { return dynamics.selectedVideoDynamic()->style.backgroundEnabled; }));
    QWidget* kind = inspector->findChild<QWidget*>(QStringLiteral("style.plateKind"));
    ASSERT_TRUE(waitUntil([&] { return kind->isVisible(); }));
    test::clickWidget(*kind->findChildren<QPushButton*>().value(1));
    ASSERT_TRUE(waitUntil([&] {
        return dynamics.selectedVideoDynamic()->style.backgroundMode ==
               VideoTextBackgroundMode::blur;
    }));
    test::runEventsFor(1500);
    test::screenshot(QStringLiteral("dynamic-inspector-3-glass"));

    test::xdotool({"key", "--clearmodifiers", "ctrl+s"});
    // The key press returns before the file is known to be written, so the file is polled. An
    // empty result has no fromValue and keeps the wait going for up to 10 s.
    ASSERT_TRUE(waitUntil([&] { return savedOverlay(path).contains("fromValue"); }, 10000));
    const Json saved = savedOverlay(path);
    EXPECT_EQ(saved["fromValue"].get<double>(), 12.5);
    EXPECT_EQ(saved["style"]["fontName"].get<std::string>(), serifName.toStdString());
    EXPECT_EQ(saved["style"]["backgroundMode"].get<std::string>(), "blur");

    // Each plate click was one step: undo takes back the glass, then the plate, and nothing else.
    const VideoDynamicOverlay before = *dynamics.selectedVideoDynamic();
    test::xdotool({"key", "--clearmodifiers", "ctrl+z"});
    ASSERT_TRUE(waitUntil([&] {
        return dynamics.selectionVideoDynamics()[0].style.backgroundMode ==
               VideoTextBackgroundMode::color;
    }));
    // The first undo leaves the plate on in colour mode, and this one switches it off. The typed
    // 12.5 and the font were set earlier and must survive both.
    test::xdotool({"key", "--clearmodifiers", "ctrl+z"});
    ASSERT_TRUE(
        waitUntil([&] { return !dynamics.selectionVideoDynamics()[0].style.backgroundEnabled; }));
    test::runEventsFor(500);
    const VideoDynamicOverlay undone = dynamics.selectionVideoDynamics()[0];
    EXPECT_EQ(undone.fromValue, 12.5);
    EXPECT_EQ(undone.style.fontName, before.style.fontName);
    EXPECT_EQ(undone.kind, VideoDynamicKind::counter);
    test::runEventsFor(1000);
    test::screenshot(QStringLiteral("dynamic-inspector-4-undone"));
}

// The fragment starts without overlays, so the counter added by the scene is the first one, both
// in the selection and in the saved file.
TEST(DynamicInspectorJourney, ACounterIsTypedStyledAndSavedFromTheInspector) {
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    const QString source = test::journeyVideo("dynamic-inspector-journey.mp4");
    EditorProject project;
    project.sourcePath = source;
    project.outPoint = 6;
    ClipSegment fragment;
    fragment.name = QStringLiteral("Счётчик");
    fragment.end = 6;
    project.segments = {fragment};
    test::runJourney(projectVariable, project,
                     QStringLiteral("DynamicInspectorScene.CounterTypedStyledAndSaved"));
}

} // namespace
} // namespace morvane
