#include "SidebarRecords.h"
#include "WindowJourney.h"

#include "app/MorvaneApp.h"
#include "app/SelectionInspectorView.h"
#include "audio/VideoAudioClip.h"
#include "controls/PageWheelGuard.h"
#include "document/FeatureTable.h"
#include "dynamic/VideoDynamicOverlay.h"
#include "reframe/VerticalReframe.h"
#include "speed/VideoSpeedEffect.h"
#include "subtitles/SubtitleTrack.h"
#include "text/VideoTextOverlay.h"
#include "tracking/VideoAutoZoom.h"
#include "tracking/VideoBlurRegion.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

namespace morvane {
namespace {

using Kind = TimelineSelection::Kind;
using test::waitUntil;

const char* sceneVariable = "MORVANE_SIDEBAR_WHEEL_PROJECT";

// What the wheel must leave alone: the document and the selection.
struct DocumentState {
    EffectRecords records;
    CowVector<ClipSegment> segments;
    double in = 0;
    double out = 0;
    std::size_t undoSteps = 0;
    bool dirty = false;

    explicit DocumentState(const EditorViewModel& model)
        : records(model.selectionRecords.get()), segments(model.segments.get()),
          in(model.inPoint.get()), out(model.outPoint.get()), undoSteps(model.undoCount()),
          dirty(model.isProjectDirty.get()) {}
    bool operator==(const DocumentState&) const = default;
};

// The value a control shows, as text, to see that the wheel did not move it either.
QString shownValue(const QWidget& control) {
    if (const auto* combo = qobject_cast<const QComboBox*>(&control))
        return QString::number(combo->currentIndex());
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(&control))
        return spin->text();
    if (const auto* slider = qobject_cast<const QAbstractSlider*>(&control))
        return QString::number(slider->value());
    return {};
}

// A section of the sidebar, shown for the record it edits (none for a section of the whole
// document).
struct ShownSection {
    InspectorSection section;
    std::optional<Kind> kind;
    QUuid id;
};

void turnWheel(QWidget& control, int steps) {
    const QPointF centre = QRectF(control.rect()).center();
    QWheelEvent wheel(centre, control.mapToGlobal(centre), QPoint(), QPoint(0, 120 * steps),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&control, &wheel);
}

class SidebarWheelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        const QString source = test::journeyVideoIn(folder, "sidebar-wheel.mp4");
        ASSERT_FALSE(source.isEmpty());
        ASSERT_NO_FATAL_FAILURE(test::openInWindow(
            app, folder, test::journeyProject(source, QStringLiteral("Всё сразу"), made.records),
            true));
    }

    EditorViewModel& model() { return app.model(); }
    bool settled() { return test::sidebarSettled(model()); }
    SelectionInspectorView& sidebar() { return *app.window().findChild<SelectionInspectorView*>(); }

    QTemporaryDir folder;
    test::SidebarRecords made;
    MorvaneApp app{test::makeModel()};
};

// Every control of every section, shown for its record, is turned by the wheel without the
// focus, both ways: the document and the control stay as they were. Given the focus, a control
// takes the wheel as before.
TEST_F(SidebarWheelTest, TheWheelChangesNoControlWithoutFocus) {
    const ShownSection rows[] = {
        {InspectorSection::file, {}, {}},
        {InspectorSection::vertical, {}, {}},
        {InspectorSection::blur, Kind::blur, made.blur.id},
        {InspectorSection::autoZoom, Kind::autoZoom, made.zoom.id},
        {InspectorSection::speed, Kind::speed, made.speed.id},
        {InspectorSection::text, Kind::text, made.text.id},
        {InspectorSection::audio, Kind::audio, made.clip.id},
        {InspectorSection::media, Kind::media, made.picture.id},
        {InspectorSection::dynamic, Kind::dynamic, made.stopwatch.id},
        {InspectorSection::subtitles, {}, {}},
        {InspectorSection::exportSection, {}, {}},
    };
    QStringList turned;
    int valueControls = 0;
    for (const ShownSection& row : rows) {
        const QString section = InspectorSections::rawValue(row.section);
        SCOPED_TRACE(section.toStdString());
        if (row.kind)
            model().setSelectedTimelineID(row.id, *row.kind);
        model().showInspectorSection(row.section);
        ASSERT_TRUE(waitUntil([&] { return settled(); }));
        test::runEventsFor(100);
        for (QWidget* control : sidebar().findChildren<QWidget*>()) {
            if (!control->isVisible() || control->focusPolicy() == Qt::NoFocus ||
                qobject_cast<QScrollBar*>(control) || qobject_cast<QAbstractScrollArea*>(control))
                continue;
            if (QWidget* focused = QApplication::focusWidget())
                focused->clearFocus();
            const DocumentState before(model());
            const QString value = shownValue(*control);
            for (const int steps : {1, -1, -3}) {
                turnWheel(*control, steps);
                test::runEventsFor(10);
                EXPECT_TRUE(DocumentState(model()) == before)
                    << control->metaObject()->className() << " "
                    << control->objectName().toStdString() << " turned " << steps;
                EXPECT_EQ(shownValue(*control), value) << control->metaObject()->className() << " "
                                                       << control->objectName().toStdString();
            }
            if (PageWheelGuard::changesUnderWheel(control))
                ++valueControls;
            turned << section + u':' + control->objectName();
        }
    }
    // The walk met the controls the wheel used to change: the side-chain's menus among them.
    EXPECT_TRUE(turned.contains(QStringLiteral("audio:videoAudio.duckingSource")))
        << turned.join(u' ').toStdString();
    EXPECT_TRUE(turned.contains(QStringLiteral("audio:videoAudio.duckingScope")));
    EXPECT_GE(valueControls, 4);

    // Focused by a click or Tab, the scope menu takes the wheel: the side-chain then acts on the
    // chosen place only.
    model().setSelectedTimelineID(made.clip.id, Kind::audio);
    model().showInspectorSection(InspectorSection::audio);
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    auto* scope = sidebar().findChild<QComboBox*>(QStringLiteral("videoAudio.duckingScope"));
    ASSERT_NE(scope, nullptr);
    ASSERT_EQ(scope->currentIndex(), 0);
    scope->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return scope->hasFocus(); }));
    turnWheel(*scope, -1);
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    EXPECT_EQ(scope->currentIndex(), 1);
    const auto& clips = model().selectionValue(FeatureTable::entry<VideoAudioClip>());
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_TRUE(clips[0].ducking.interval.has_value());
}

// On a virtual screen: the window system's wheel over the side-chain's source menu scrolls the
// sidebar and leaves the menu and the clip as they were; the menu takes no focus from it.
TEST_F(SidebarWheelTest, SidebarWheelScene) {
    if (qEnvironmentVariable(sceneVariable).isEmpty())
        GTEST_SKIP() << "run by SidebarWheelJourney on a virtual screen";
    // A low window, so that the audio section scrolls.
    app.window().resize(1280, 600);
    model().setSelectedTimelineID(made.clip.id, Kind::audio);
    model().showInspectorSection(InspectorSection::audio);
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    test::runEventsFor(500);
    auto* menu = sidebar().findChild<QComboBox*>(QStringLiteral("videoAudio.duckingSource"));
    ASSERT_NE(menu, nullptr);
    QScrollBar* bar = sidebar().scrollArea().verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the audio section is taller than the sidebar";
    // The menu in view, with room left to scroll on down.
    test::scrollIntoView(*menu);
    bar->setValue(std::min(bar->value(), bar->maximum() - 60));
    test::runEventsFor(300);
    const QWidget* view = sidebar().scrollArea().viewport();
    ASSERT_TRUE(view->rect().contains(view->mapFromGlobal(test::screenCentre(*menu))));
    const DocumentState before(model());
    const int index = menu->currentIndex();
    const int scrolled = bar->value();
    const QPoint over = test::screenCentre(*menu);
    test::screenshot(QStringLiteral("sidebar-wheel-1-before"));
    test::xdotool(
        {QStringLiteral("mousemove"), QString::number(over.x()), QString::number(over.y())});
    test::runEventsFor(200);
    test::xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("3"),
                   QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("5")});
    test::runEventsFor(500);
    test::screenshot(QStringLiteral("sidebar-wheel-2-after"));
    EXPECT_GT(bar->value(), scrolled) << "the sidebar scrolls";
    EXPECT_EQ(menu->currentIndex(), index);
    EXPECT_FALSE(menu->hasFocus());
    EXPECT_TRUE(DocumentState(model()) == before);
}

TEST(SidebarWheelJourney, TheWindowSystemsWheelScrollsTheSidebar) {
    test::expectSceneToPass(sceneVariable, QStringLiteral("1"),
                            QStringLiteral("SidebarWheelTest.SidebarWheelScene"));
}

} // namespace
} // namespace morvane
