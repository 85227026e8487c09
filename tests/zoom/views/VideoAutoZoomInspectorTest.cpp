/*
 * Works the auto-zoom inspector through its own widgets, and checks both that edits reach the
 * stored zooms and that stored zooms show in the widgets. A test puts a list of zooms into the
 * model, may select one, runs the event loop, then finds controls by object name and clicks them
 * or calls their callbacks. The selection, the scope for the next zoom and the two placing flags
 * live in the zoom editing component, which the inspector shares with the overlay on the video.
 * Widgets are read after `settle()`, once pending events have run.
 */
#include "zoom/views/VideoAutoZoomInspector.h"

#include "controls/FilledValueControl.h"
#include "controls/PairedIconValueControl.h"
#include "controls/PointerEvents.h"
#include "controls/ScrubbableTimeField.h"
#include "controls/SegmentedPicker.h"
#include "controls/VideoPivotControl.h"
#include "zoom/views/AutoZoomViewsFixture.h"
#include "zoom/views/VideoAutoZoomOverlay.h"
#include "zoom/views/VideoCanvasPointInput.h"
#include "zoom/views/VideoTiltPad.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <memory>

namespace morvane {
namespace {

using Scope = VideoAutoZoomScope;

// The inspector in a shown window over the editor with the standard source.
class AutoZoomInspector : public test::AutoZoomViewsFixture {
protected:
    void SetUp() override {
        AutoZoomViewsFixture::SetUp();
        // A fatal assertion leaves only the function it is in, so a failed base set-up would
        // otherwise carry on here and build the inspector over a model with no media.
        if (HasFatalFailure())
            return;
        // The window owns the inspector. As a member of the derived class it is destroyed before
        // the model in the base class, so the widgets never outlive their model.
        inspector = new VideoAutoZoomInspector(model, zooms(), &window);
        window.resize(320, 1400);
        inspector->resize(320, 1400);
        window.show();
        settle();
    }

    // Searches nested widgets too, and gives null when the name or the type does not match.
    template <class Widget = QWidget> Widget* find(const char* name) {
        return inspector->findChild<Widget*>(QString::fromUtf8(name));
    }
    // Shown: the widget and every container up to the inspector.
    bool shown(const QWidget* widget) { return widget && widget->isVisibleTo(inspector); }
    // Stores first and selects second, so the id is already in the list. Without an id the
    // selection is not touched.
    void arrange(std::vector<VideoAutoZoom> zoomList, std::optional<QUuid> select = {}) {
        store(std::move(zoomList));
        if (select)
            zooms().selectAutoZoom(*select);
        settle();
    }

    QWidget window;
    VideoAutoZoomInspector* inspector = nullptr;
};

TEST_F(AutoZoomInspector, WithoutPanelsAPanelZoomOffersTheWholeFrame) {
    // No stacked layout is stored here, so the zoom names a panel that does not exist. The scope
    // picker gives way to a message and a button that turns the zoom into a full-frame one.
    const VideoAutoZoom onPanel = panelZoom(0, 1, VideoAutoZoom::legacyTopPanelID);
    arrange({onPanel}, onPanel.id);
    ASSERT_TRUE(zooms().availableAutoZoomPanels().empty());
    EXPECT_FALSE(shown(find("autozoom.scopePicker")));
    ASSERT_TRUE(shown(find("autozoom.noPanel")));
    EXPECT_EQ(find<QLabel>("autozoom.noPanel")->text(),
              QStringLiteral("На этом кадре нет блока для выбранного приближения."));
    auto* wholeFrame = find<QPushButton>("autozoom.wholeFrame");
    ASSERT_TRUE(shown(wholeFrame));
    EXPECT_EQ(wholeFrame->text(), QStringLiteral("Применить ко всему кадру"));
    wholeFrame->click();
    settle();
    EXPECT_EQ(stored(onPanel.id).scope, Scope::fullFrame);
    EXPECT_FALSE(shown(find("autozoom.scope")));
    EXPECT_EQ(find<QLabel>("autozoom.center")->text(), QStringLiteral("Центр: 50 % × 50 %"));
}

TEST_F(AutoZoomInspector, WithNothingSelectedThePickerChoosesTheScopeOfTheNextZoom) {
    storeTwoHalves();
    settle();
    ASSERT_EQ(zooms().availableAutoZoomPanels().size(), 2u);
    auto* picker = find<SegmentedPicker>("autozoom.scopePicker");
    ASSERT_TRUE(shown(picker));
    EXPECT_EQ(picker->current(), 0);
    // With no zoom selected the click has only the pending scope to change; the next zoom placed
    // takes its scope from there.
    picker->segment(1).click();
    settle();
    EXPECT_EQ(zooms().pendingAutoZoomScope.get(), Scope::panel);
    EXPECT_EQ(picker->current(), 1);

    auto* add = find<QPushButton>("autozoom.add");
    EXPECT_EQ(add->text(), QStringLiteral("Добавить приближение"));
    add->click();
    settle();
    EXPECT_TRUE(zooms().isPlacingAutoZoom.get());
    EXPECT_EQ(zooms().pendingAutoZoomScope.get(), Scope::panel);
    // The click on the lower half places a zoom on that panel.
    zooms().placeAutoZoom(0.5, 0.75);
    settle();
    ASSERT_EQ(list().size(), 1u);
    EXPECT_EQ(list()[0].scope, Scope::panel);
    // The height of 0.75 falls in the lower of the two halves, which is the second panel in the
    // list.
    EXPECT_EQ(list()[0].panelID, zooms().availableAutoZoomPanels()[1].id);

    // With a zoom selected the picker changes that zoom.
    EXPECT_EQ(zooms().selectedAutoZoomID(), list()[0].id);
    picker->segment(0).click();
    settle();
    EXPECT_EQ(list()[0].scope, Scope::fullFrame);
    // The pending scope is kept apart from the zooms, so switching the selected zoom to the full
    // frame leaves it at the panel.
    EXPECT_EQ(zooms().pendingAutoZoomScope.get(), Scope::panel);
}

TEST_F(AutoZoomInspector, AddingStopsAtOneHundredTwentyEightZooms) {
    std::vector<VideoAutoZoom> many;
    for (int i = 0; i < 128; ++i) {
        VideoAutoZoom z = zoom(0, 1);
        z.enabled = false; // disabled zooms may overlap
        many.push_back(z);
    }
    arrange(many);
    EXPECT_FALSE(find<QPushButton>("autozoom.add")->isEnabled());
    many.pop_back();
    arrange(many);
    EXPECT_TRUE(find<QPushButton>("autozoom.add")->isEnabled());
    // Only direct children are counted, one for each zoom. The list has just shrunk from 128 to
    // 127, so a row left over from before would show up here.
    const QList<QWidget*> rows =
        find("autozoom.rows")
            ->findChildren<QWidget*>(QStringLiteral("autozoom.row"), Qt::FindDirectChildrenOnly);
    EXPECT_EQ(rows.size(), 127);
}

TEST_F(AutoZoomInspector, RowsSelectEnableAndRemoveByTheirNumber) {
    const VideoAutoZoom first = zoom(0, 1);
    const VideoAutoZoom second = zoom(1.5, 2.5);
    arrange({first, second});
    const QList<QWidget*> rows =
        find("autozoom.rows")
            ->findChildren<QWidget*>(QStringLiteral("autozoom.row"), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(rows.size(), 2);
    QWidget* row = nullptr;
    // The row is found by the number in its label, so the test does not depend on the order of the
    // child widgets.
    for (QWidget* each : rows)
        if (each->findChild<QPushButton*>(QStringLiteral("select"))->text() ==
            QStringLiteral("Приближение 2"))
            row = each;
    ASSERT_TRUE(row);
    EXPECT_EQ(row->findChild<QCheckBox*>(QStringLiteral("enabled"))->accessibleName(),
              QStringLiteral("Включить приближение 2"));
    // The same row pointer serves for selecting, switching and removing, so a row has to survive
    // the refreshes that the first two cause.
    row->findChild<QPushButton*>(QStringLiteral("select"))->click();
    settle();
    EXPECT_EQ(zooms().selectedAutoZoomID(), second.id);
    ASSERT_TRUE(inspector->editor());
    row->findChild<QCheckBox*>(QStringLiteral("enabled"))->click();
    settle();
    EXPECT_FALSE(stored(second.id).enabled);
    row->findChild<QToolButton*>(QStringLiteral("remove"))->click();
    settle();
    ASSERT_EQ(list().size(), 1u);
    EXPECT_EQ(list()[0].id, first.id);
    // The removed zoom was the selected one, so nothing is selected now: the editor goes away and
    // the general hint takes its place.
    EXPECT_FALSE(inspector->editor());
    EXPECT_EQ(find<QLabel>("autozoom.hint")->text(),
              QStringLiteral("Приближение плавно появляется и возвращается к исходному кадру в "
                             "пределах интервала. Его края можно двигать на дорожке."));
}

TEST_F(AutoZoomInspector, APanelMissingFromThePanelsReadsAsUnchosen) {
    storeTwoHalves();
    // A fresh id matches neither of the two panels, so the menu shows its prompt and ticks
    // nothing, though the zoom does hold a panel id.
    const VideoAutoZoom lost = panelZoom(0, 1, QUuid::createUuid());
    arrange({lost}, lost.id);
    auto* menu = find<QPushButton>("autozoom.panel");
    ASSERT_TRUE(shown(menu));
    EXPECT_EQ(menu->text(), QStringLiteral("Выберите блок на видео"));
    ASSERT_EQ(menu->menu()->actions().size(), 2);
    for (QAction* action : menu->menu()->actions())
        EXPECT_FALSE(action->isChecked());

    // Choosing a panel binds the zoom; the menu then names and ticks it.
    const SmartPanel lower = zooms().availableAutoZoomPanels()[1];
    menu->menu()->actions()[1]->trigger();
    settle();
    EXPECT_EQ(stored(lost.id).panelID, lower.id);
    EXPECT_EQ(menu->text(), lower.title);
    EXPECT_TRUE(menu->menu()->actions()[1]->isChecked());
    EXPECT_FALSE(menu->menu()->actions()[0]->isChecked());
    // Compares just the 15 characters before the numbers. They differ from the full-frame label
    // because the centre is now given within the panel.
    EXPECT_EQ(find<QLabel>("autozoom.center")->text().left(15), QStringLiteral("Центр в блоке: "));
}

TEST_F(AutoZoomInspector, TimeFieldsScaleAndCentreShowTheZoom) {
    VideoAutoZoom brief = zoom(0, 0.02); // ends within the first frame
    brief.centerX = 0.125;
    brief.scale = 2.5;
    arrange({brief}, brief.id);
    auto* start = find<ScrubbableTimeField>("autozoom.start");
    auto* end = find<ScrubbableTimeField>("autozoom.end");
    ASSERT_TRUE(start && end);
    // A frame at 30 fps lasts about 0.033 s, longer than this zoom. The latest start, one frame
    // before the end, would be 0.02 − 0.033 and so below zero; the limit stays at 0.
    EXPECT_EQ(start->parameters().upper, 0);
    EXPECT_DOUBLE_EQ(end->parameters().lower, brief.start + model.frameDuration());
    EXPECT_DOUBLE_EQ(end->parameters().upper, model.duration());
    // 0.125 is 12.5 %, which the label rounds up to 13.
    EXPECT_EQ(find<QLabel>("autozoom.center")->text(), QStringLiteral("Центр: 13 % × 50 %"));
    EXPECT_EQ(find<FilledValueControl>("autozoom.scale")->value(), 2.5);
    EXPECT_TRUE(shown(find("autozoom.place")));
    EXPECT_EQ(find<QPushButton>("autozoom.place")->text(),
              QStringLiteral("Выбрать точку на видео"));

    // A committed end keeps the start.
    end->onCommit(2);
    settle();
    EXPECT_DOUBLE_EQ(stored(brief.id).start, 0);
    EXPECT_DOUBLE_EQ(stored(brief.id).end, 2);
    // With the end at 2 s the limit is positive again and is simply one frame before the end.
    EXPECT_DOUBLE_EQ(start->parameters().upper, 2 - model.frameDuration());

    // The place button enters and leaves placing mode.
    find<QPushButton>("autozoom.place")->click();
    settle();
    EXPECT_TRUE(zooms().isPlacingAutoZoom.get());
    // Placing the centre and placing the pivot both set the first flag; this second one tells them
    // apart and has to stay off here.
    EXPECT_FALSE(zooms().isPlacingAutoZoomPivot.get());
    EXPECT_EQ(find<QPushButton>("autozoom.place")->text(), QStringLiteral("Готово"));
    find<QPushButton>("autozoom.place")->click();
    settle();
    EXPECT_FALSE(zooms().isPlacingAutoZoom.get());
}

TEST_F(AutoZoomInspector, ATrackedZoomShowsNoCentreAndItsOwnTrackingPlace) {
    const VideoAutoZoom plain = zoom(0, 1);
    const VideoAutoZoom tracked = trackedZoom(1.5, 2.5);
    // The path decides where a tracked zoom looks, so the centre label and the button for choosing
    // a point are hidden.
    arrange({plain, tracked}, tracked.id);
    ASSERT_TRUE(inspector->editor());
    EXPECT_FALSE(shown(find("autozoom.place")));
    EXPECT_FALSE(shown(find("autozoom.center")));
    QWidget* slot = inspector->trackingSlot();
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->objectName(), QStringLiteral("autozoom.tracking"));

    // Another zoom gets a new editor and a new tracking place.
    const QPointer<QWidget> before = slot;
    zooms().selectAutoZoom(plain.id);
    settle();
    EXPECT_TRUE(before.isNull());
    ASSERT_TRUE(inspector->trackingSlot());
    EXPECT_TRUE(shown(find("autozoom.place")));
}

TEST_F(AutoZoomInspector, BusyOrAudioOnlyDisablesTheSection) {
    const VideoAutoZoom z = zoom(0, 1);
    arrange({z}, z.id);
    EXPECT_TRUE(inspector->isEnabled());
    busy = true;
    // The model learns of `busy` through a callback and cannot see the flag change, so the test
    // has to announce it before the inspector asks again.
    model.notifyWillChange(Topic::jobs);
    settle();
    EXPECT_FALSE(inspector->isEnabled());
    busy = false;
    model.notifyWillChange(Topic::jobs);
    settle();
    EXPECT_TRUE(inspector->isEnabled());
    // The job is over by now, so it is the audio-only selection alone that disables the inspector.
    model.setSelectionAudioOnly(true);
    settle();
    EXPECT_FALSE(inspector->isEnabled());
}

TEST_F(AutoZoomInspector, TheTiltSwitchPadAnglesAndFillEditTheTilt) {
    const VideoAutoZoom z = zoom(0, 2);
    arrange({z}, z.id);
    auto* tiltSwitch = find<QCheckBox>("autozoom.tilt");
    ASSERT_TRUE(tiltSwitch);
    EXPECT_FALSE(shown(find("autozoom.tiltControls")));
    tiltSwitch->click();
    settle();
    ASSERT_TRUE(stored(z.id).tilt);
    // Switching the tilt on stores a default one, which the pad below shows as 15 degrees
    // horizontally and 0 vertically.
    EXPECT_EQ(*stored(z.id).tilt, (VideoAutoZoomTilt{}));
    ASSERT_TRUE(shown(find("autozoom.tiltControls")));
    auto* pad = find<VideoTiltPad>("autozoom.tilt.pad");
    ASSERT_TRUE(pad);
    EXPECT_EQ(pad->height(), VideoTiltPad::padHeight);
    EXPECT_EQ(pad->horizontal(), 15);
    EXPECT_EQ(pad->vertical(), 0);

    // A drag over the pad is one undo step.
    const std::size_t steps = model.undoCount();
    const QRectF plot = pad->plot();
    // The drag ends a quarter of the plot to the right of the centre and a quarter below it, which
    // stands for 15 degrees on each axis.
    test::press(*pad, plot.center());
    test::move(*pad, plot.center() + QPointF(plot.width() / 4, 0));
    test::move(*pad, plot.center() + QPointF(plot.width() / 4, plot.height() / 4));
    test::release(*pad, plot.center() + QPointF(plot.width() / 4, plot.height() / 4));
    settle();
    EXPECT_EQ(model.undoCount(), steps + 1);
    EXPECT_EQ(stored(z.id).tilt->resolvedHorizontalDegrees(), 15);
    EXPECT_EQ(stored(z.id).tilt->resolvedVerticalDegrees(), 15);
    EXPECT_EQ(find<PairedIconValueControl>("autozoom.tilt.angles")->parameters().second, 15);
    // One undo goes back to the tilt from before the press, past both moves.
    model.undo();
    settle();
    EXPECT_EQ(*stored(z.id).tilt, (VideoAutoZoomTilt{}));

    // An exact angle keeps the other axis.
    auto* angles = find<PairedIconValueControl>("autozoom.tilt.angles");
    angles->onSecondChange(-7);
    settle();
    EXPECT_EQ(stored(z.id).tilt->resolvedHorizontalDegrees(), 15);
    EXPECT_EQ(stored(z.id).tilt->resolvedVerticalDegrees(), -7);
    find<QToolButton>("autozoom.tilt.reset")->click();
    settle();
    // Reset means a flat picture, 0 and 0, and not the default tilt with its 15 degrees.
    EXPECT_EQ(stored(z.id).tilt->resolvedHorizontalDegrees(), 0);
    EXPECT_EQ(stored(z.id).tilt->resolvedVerticalDegrees(), 0);

    find<QCheckBox>("autozoom.tilt.fill")->click();
    settle();
    EXPECT_TRUE(stored(z.id).tilt->fillSpace);

    // The pivot control stores both coordinates.
    auto* pivot = find<VideoPivotControl>("autozoom.tilt.pivot");
    ASSERT_TRUE(pivot);
    // Only the horizontal coordinate is edited; the vertical one is stored along with it as 0.5.
    pivot->fields().onFirstChange(0.3);
    settle();
    EXPECT_EQ(stored(z.id).tilt->pivotX, 0.3);
    EXPECT_EQ(stored(z.id).tilt->pivotY, 0.5);
    EXPECT_EQ(pivot->header().text(), QStringLiteral("30% · 50%"));

    // Switching off removes the whole tilt from the zoom, with its angles, fill and pivot.
    tiltSwitch->click();
    settle();
    EXPECT_FALSE(stored(z.id).tilt);
    EXPECT_FALSE(shown(find("autozoom.tiltControls")));
}

TEST_F(AutoZoomInspector, ThePivotButtonThenAClickOnThePictureSetsThePivot) {
    QWidget surface;
    surface.resize(640, 480);
    // The overlay has a surface of its own and no link to the inspector. The two meet only through
    // the model and the zoom editing component, whose placing flags bring the overlay up.
    auto* overlay = new VideoAutoZoomOverlay(model, zooms(), vertical(), &surface);
    overlay->resize(640, 480);
    surface.show();
    VideoAutoZoom z = zoom(0, 2);
    // The pivot button is one of the tilt controls, so the zoom needs a tilt for the button to be
    // shown.
    z.tilt = VideoAutoZoomTilt{};
    arrange({z}, z.id);
    EXPECT_FALSE(overlay->isVisible());

    auto* placePivot = find<QPushButton>("autozoom.tilt.placePivot");
    ASSERT_TRUE(shown(placePivot));
    EXPECT_EQ(placePivot->text(), QStringLiteral("Указать центр наклона на видео"));
    placePivot->click();
    settle();
    EXPECT_TRUE(zooms().isPlacingAutoZoom.get());
    EXPECT_TRUE(zooms().isPlacingAutoZoomPivot.get());
    ASSERT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->hint(), QStringLiteral("Нажмите на центр наклона"));

    // The surface has the 4:3 shape of the source, so the picture fills it and the click lands at
    // 160 / 640 = 0.25 and 360 / 480 = 0.75.
    test::press(overlay->input(), {160, 360});
    test::release(overlay->input(), {160, 360});
    settle();
    ASSERT_TRUE(stored(z.id).tilt);
    EXPECT_NEAR(*stored(z.id).tilt->pivotX, 0.25, 1e-9);
    EXPECT_NEAR(*stored(z.id).tilt->pivotY, 0.75, 1e-9);
    // A single click both stores the pivot and ends placing, which hides the overlay again.
    EXPECT_FALSE(zooms().isPlacingAutoZoom.get());
    EXPECT_FALSE(overlay->isVisible());
}

} // namespace
} // namespace morvane
