/*
 * Drives the blur page of the inspector through its child widgets, found by object name, and
 * checks both what they display and what they store. A typical test stores regions, selects one
 * and refreshes the page, then clicks or types and refreshes again before reading the widgets and
 * the stored region. Undo counts taken before and after show how edits are grouped into steps.
 * Scripted services hold a mask or tracking job open so that its progress panel can be cancelled
 * midway. A separate test without the fixture checks where the rename popover opens beside its
 * row.
 */
#include "blur/views/VideoBlurInspector.h"

#include "blur/editing/BlurEditingFixture.h"
#include "blur/editing/BlurJobsScript.h"
#include "blur/views/BlurRenamePopover.h"
#include "blur/views/VideoBlurRegionSettings.h"
#include "controls/FilledValueControl.h"
#include "controls/FilledValueInputView.h"
#include "controls/LatticeProgressPanel.h"
#include "controls/PointerEvents.h"
#include "controls/ScrubbableTimeField.h"
#include "controls/SegmentedPicker.h"
#include "editor/EditorActivity.h"
#include "support/EventLoop.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace morvane {
namespace {

using test::waitUntil;

// The blur page on the standard 3 s source; a job flag stands in for a busy editor.
class VideoBlurInspectorTest : public test::BlurEditingFixture {
protected:
    void SetUp() override {
        BlurEditingFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The callback reads the flag whenever it is asked, so a test sets busy and refreshes the
        // page; nothing has to be registered again.
        model.activity().add(EditorActivity::Kind::job, QStringLiteral("testJob"),
                             [this] { return busy; });
        inspector = std::make_unique<VideoBlurInspector>(model, blur());
        inspector->resize(320, 1600);
        inspector->show();
    }
    // The page is built on the model and the blur editor of the base fixture, so it is destroyed
    // before they are.
    void TearDown() override { inspector.reset(); }

    // Puts the page in a known state: stores the list, selects the entry at the given index, or
    // nothing for nullopt, and refreshes. The order matters, as the selection names a region by id
    // and the page reads both. An index beyond the list makes at() throw, which fails the test.
    void show(std::vector<VideoBlurRegion> list, std::optional<std::size_t> selected = 0) {
        storeRegions(list);
        blur().setSelectedBlurRegionID(selected ? std::optional(list.at(*selected).id)
                                                : std::nullopt);
        inspector->refresh();
    }
    // Returns a copy of the region as it is now. A copy taken earlier does not follow later edits,
    // which lets a test compare before and after; to see a change, call it again.
    VideoBlurRegion stored(std::size_t index = 0) {
        return blur().selectionBlurRegions().vector().at(index);
    }

    // Finds a descendant by type and object name, within the given widget or else the whole page.
    // Names inside rows repeat, so a lookup for one row must pass that row. A missing widget
    // throws with its name, because a function returning a reference cannot use ASSERT; GoogleTest
    // reports the exception as a failure.
    template <class T> T& child(const QString& name, QWidget* in = nullptr) {
        T* found = (in ? in : inspector.get())->findChild<T*>(name);
        if (!found)
            throw std::runtime_error(name.toStdString());
        return *found;
    }
    // Asks about visibility relative to the page, so a control inside a hidden block counts as
    // hidden even if it was not hidden itself.
    bool shown(const QString& name) { return child<QWidget>(name).isVisibleTo(inspector.get()); }
    QString text(const QString& name) { return child<QLabel>(name).text(); }
    // Goes from index to stored id to row widget. The page must have been refreshed since the
    // region was stored, or the row is not there to dereference.
    QWidget& rowOf(std::size_t index) { return *inspector->row(stored(index).id); }
    // Reads the title from a property instead of the label's text, so the check does not depend on
    // how much of the title the label displays.
    QString rowTitle(std::size_t index) {
        return child<QLabel>(QStringLiteral("title"), &rowOf(index))
            .property("fullTitle")
            .toString();
    }
    FilledValueControl& value(const QString& name) { return child<FilledValueControl>(name); }
    ScrubbableTimeField& field(const QString& name) { return child<ScrubbableTimeField>(name); }
    QString buttonText(const QString& name) { return child<QPushButton>(name).text(); }
    // Clicks the number of a value control and types `typed` with Return.
    void type(FilledValueControl& control, const QString& typed) {
        // Pressing and releasing at the same point opens the text entry; moving in between would
        // drag the value instead.
        FilledValueInputView& input = control.input();
        const QPointF number = input.numberArea().center();
        test::press(input, number);
        test::release(input, number);
        // This assertion returns from the helper alone. Callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE so that the test stops too.
        ASSERT_TRUE(input.isTyping());
        input.entry()->setText(typed);
        QTest::keyClick(input.entry(), Qt::Key_Return);
        inspector->refresh();
    }

    bool busy = false;
    std::unique_ptr<VideoBlurInspector> inspector;
};

// ---------------------------------------------------------------------------------------------
// The list

TEST_F(VideoBlurInspectorTest, AnEmptyListShowsTheAddButtonAndItsHintOnly) {
    EXPECT_TRUE(shown(QStringLiteral("blur.add")));
    EXPECT_TRUE(child<QPushButton>(QStringLiteral("blur.add")).isEnabled());
    EXPECT_EQ(buttonText(QStringLiteral("blur.add")), QStringLiteral("Добавить область"));
    EXPECT_FALSE(shown(QStringLiteral("blur.rows")));
    EXPECT_FALSE(shown(QStringLiteral("blur.settings")));
    EXPECT_FALSE(shown(QStringLiteral("blur.progress")));
    EXPECT_FALSE(shown(QStringLiteral("blur.trackingNotice")));
    EXPECT_FALSE(shown(QStringLiteral("blur.maskNotice")));
    EXPECT_TRUE(shown(QStringLiteral("blur.hint")));
    EXPECT_EQ(text(QStringLiteral("blur.hint")),
              QStringLiteral("Добавьте область, затем разместите её на видео. Коррекция "
                             "сохраняется в проекте и попадает в экспорт."));

    // The button adds a selected region edited on the preview, as one undo step.
    const std::size_t steps = model.undoCount();
    QTest::mouseClick(&child<QPushButton>(QStringLiteral("blur.add")), Qt::LeftButton);
    // The tests refresh by hand after an edit, so what they read next does not depend on when the
    // page would update itself.
    inspector->refresh();
    ASSERT_EQ(blur().selectionBlurRegions().size(), 1u);
    EXPECT_EQ(model.undoCount(), steps + 1);
    EXPECT_EQ(blur().selectedBlurRegionID(), stored().id);
    EXPECT_TRUE(shown(QStringLiteral("blur.settings")));
    // The new region has no name, so its title is built from its place in the list, counted from
    // 1.
    EXPECT_EQ(rowTitle(0), QStringLiteral("Область 1"));
}

TEST_F(VideoBlurInspectorTest, TheAddButtonStopsAtThirtyTwoRegions) {
    // The two counts lie on either side of the limit: with 31 regions one more fits, with 32 none
    // does.
    for (const std::size_t count : {31u, 32u}) {
        std::vector<VideoBlurRegion> list(count, region());
        // The copies share one id at first. Selection and row lookup go by id, so each copy needs
        // its own.
        for (VideoBlurRegion& each : list)
            each.id = QUuid::createUuid();
        show(list, std::nullopt);
        EXPECT_EQ(child<QPushButton>(QStringLiteral("blur.add")).isEnabled(), count < 32)
            << count << " regions";
        EXPECT_FALSE(shown(QStringLiteral("blur.hint"))) << "nothing selected, no hint";
    }
}

TEST_F(VideoBlurInspectorTest, BusyOrAudioOnlyDisablesTheGroupButNotTheNotices) {
    show({region()});
    blur().showBlurTrackingNotice(QStringLiteral("Сообщение трекера"));
    inspector->refresh();
    // The reference is kept across several refreshes, so the page has to update this widget in
    // place; rebuilding it would leave the reference dangling.
    auto& group = child<QWidget>(QStringLiteral("blur.editing"));
    EXPECT_TRUE(group.isEnabled());

    model.storeSelectionAudioOnly(true);
    inspector->refresh();
    EXPECT_FALSE(group.isEnabled());
    // In Qt isEnabled() is false for a widget whose ancestor is disabled, so disabling the group
    // is enough to switch off the controls inside it.
    EXPECT_FALSE(child<QPushButton>(QStringLiteral("blur.add")).isEnabled());
    EXPECT_FALSE(child<QCheckBox>(QStringLiteral("blur.fullFrame")).isEnabled());
    EXPECT_TRUE(shown(QStringLiteral("blur.trackingNotice")));
    EXPECT_TRUE(child<QWidget>(QStringLiteral("blur.trackingNotice")).isEnabled());
    // For the same reason the notice must sit outside the group: as a descendant it could not stay
    // enabled while the group is disabled.
    EXPECT_FALSE(child<QWidget>(QStringLiteral("blur.editing"))
                     .isAncestorOf(&child<QWidget>(QStringLiteral("blur.trackingNotice"))));

    model.storeSelectionAudioOnly(false);
    // The second way to disable the group: this flag makes the job registered in SetUp count as
    // running.
    busy = true;
    inspector->refresh();
    EXPECT_FALSE(group.isEnabled());
    EXPECT_TRUE(child<QWidget>(QStringLiteral("blur.trackingNotice")).isEnabled());
    busy = false;
    inspector->refresh();
    EXPECT_TRUE(group.isEnabled());
}

TEST_F(VideoBlurInspectorTest, RowsAreTitledByTrimmedNameOrPlaceAndNamedForAssistiveTools) {
    VideoBlurRegion padded = region();
    // The padding is kept in the stored name and trimmed for the title, which is why the rename
    // field below shows it again.
    padded.name = QStringLiteral("  Лицо \n");
    VideoBlurRegion spaces = region();
    // Nothing is left of this name after trimming, so the row falls back to the title by place, as
    // for a region without a name.
    spaces.name = QStringLiteral("   ");
    show({padded, spaces, region()});
    EXPECT_EQ(rowTitle(0), QStringLiteral("Лицо"));
    EXPECT_EQ(rowTitle(1), QStringLiteral("Область 2"));
    EXPECT_EQ(rowTitle(2), QStringLiteral("Область 3"));
    EXPECT_EQ(child<QPushButton>(QStringLiteral("blur.select"), &rowOf(0)).accessibleName(),
              QStringLiteral("Выбрать «Лицо»"));
    EXPECT_TRUE(child<QPushButton>(QStringLiteral("blur.select"), &rowOf(0)).isChecked());
    EXPECT_FALSE(child<QPushButton>(QStringLiteral("blur.select"), &rowOf(2)).isChecked());
    auto& rename = child<QToolButton>(QStringLiteral("blur.rename"), &rowOf(2));
    EXPECT_EQ(rename.accessibleName(), QStringLiteral("Переименовать «Область 3»"));
    EXPECT_EQ(rename.toolTip(), rename.accessibleName());
    EXPECT_EQ(child<QToolButton>(QStringLiteral("blur.remove"), &rowOf(2)).accessibleName(),
              QStringLiteral("Удалить «Область 3»"));

    // The popover opens with the stored name as it is; the default title is its placeholder.
    inspector->beginRename(stored(0).id);
    EXPECT_EQ(inspector->renamingID(), stored(0).id);
    EXPECT_EQ(inspector->renamePopover().field().text(), *padded.name);
    EXPECT_EQ(inspector->renamePopover().field().placeholderText(), QStringLiteral("Область 1"));
    inspector->renamePopover().dismiss();

    // Rename through the pencil of the third row: selected, the field empty.
    QTest::mouseClick(&rename, Qt::LeftButton);
    // The first region was selected until now, so the click on the pencil moved the selection as
    // well as opening the popover.
    EXPECT_EQ(blur().selectedBlurRegionID(), stored(2).id);
    EXPECT_EQ(inspector->renamingID(), stored(2).id);
    EXPECT_EQ(inspector->renamePopover().field().text(), QString());
    EXPECT_EQ(inspector->renamePopover().field().placeholderText(), QStringLiteral("Область 3"));

    // Removing the row removes the region at once.
    QTest::mouseClick(&child<QToolButton>(QStringLiteral("blur.remove"), &rowOf(1)),
                      Qt::LeftButton);
    inspector->refresh();
    ASSERT_EQ(blur().selectionBlurRegions().size(), 2u);
    // The former third region is now the second, so its title changes from «Область 3» to «Область
    // 2»: the number follows the current place and is not stored.
    EXPECT_EQ(rowTitle(1), QStringLiteral("Область 2")) << "an unnamed region keeps its place";
}

TEST_F(VideoBlurInspectorTest, ThePopoverSavesOnReturnAndRestoresTheDefaultTitleForAnEmptyName) {
    VideoBlurRegion named = region();
    named.name = QStringLiteral("Номер");
    show({region(), named});

    inspector->beginRename(stored(1).id);
    // The reference is used for the later renames too, so the page has to reuse one popover
    // instead of making a new one each time.
    BlurRenamePopover& popover = inspector->renamePopover();
    ASSERT_TRUE(popover.isVisible());
    EXPECT_TRUE(popover.saveButton().isDefault());
    popover.field().clear();
    const std::size_t steps = model.undoCount();
    QTest::keyClick(&popover.field(), Qt::Key_Return);
    inspector->refresh();
    EXPECT_FALSE(popover.isVisible());
    EXPECT_FALSE(inspector->renamingID());
    // An empty entry removes the name altogether; an empty string is not stored in its place.
    EXPECT_FALSE(stored(1).name.has_value());
    EXPECT_EQ(rowTitle(1), QStringLiteral("Область 2"));
    // Clearing the name is an edit like any other and can be undone in one step.
    EXPECT_EQ(model.undoCount(), steps + 1);

    // "Сохранить" stores the trimmed name; "Отмена" stores nothing.
    inspector->beginRename(stored(0).id);
    popover.field().setText(QStringLiteral(" Лицо "));
    QTest::mouseClick(&popover.saveButton(), Qt::LeftButton);
    inspector->refresh();
    EXPECT_EQ(stored(0).name, QStringLiteral("Лицо"));
    inspector->beginRename(stored(0).id);
    popover.field().setText(QStringLiteral("Другое"));
    QTest::mouseClick(&popover.cancelButton(), Qt::LeftButton);
    inspector->refresh();
    EXPECT_FALSE(popover.isVisible());
    EXPECT_FALSE(inspector->renamingID());
    // The typed «Другое» is dropped and the name saved just before stays.
    EXPECT_EQ(stored(0).name, QStringLiteral("Лицо"));
}

TEST_F(VideoBlurInspectorTest, TheCanvasHintNeedsASelectedMainVideoRegionWithItsOwnBox) {
    VideoBlurRegion full = region();
    full.usesFullFrame = true;
    const VideoMediaOverlay video = insertedVideo(0, 3);
    storeMedia({video});
    VideoBlurRegion onVideo = region();
    onVideo.targetMediaID = video.id;
    const QString canvasHint = QStringLiteral("Перетаскивайте область на видео. Угол меняет "
                                              "размер. Время действия показано отдельной "
                                              "дорожкой.");
    const std::vector<VideoBlurRegion> list{region(), full, onVideo};
    // The first region alone has a box to drag on the main video: the second covers the full frame
    // and the third lies on an inserted video. The last case selects nothing and is printed as -1
    // on failure.
    const struct {
        std::optional<std::size_t> selected;
        bool hint;
    } cases[] = {{0, true}, {1, false}, {2, false}, {std::nullopt, false}};
    for (const auto& each : cases) {
        show(list, each.selected);
        EXPECT_EQ(shown(QStringLiteral("blur.hint")), each.hint)
            << (each.selected ? int(*each.selected) : -1);
        if (each.hint) {
            EXPECT_EQ(text(QStringLiteral("blur.hint")), canvasHint);
        }
    }
}

TEST_F(VideoBlurInspectorTest, ASwitchedOffRegionIsDimmedAndItsMenuSwitchesItOn) {
    VideoBlurRegion off = region();
    off.enabled = false;
    show({region(), off});
    // Looks the row up again on each call, so it stays valid after a refresh. The cast is
    // unchecked and needs an opacity effect on the button of a switched-on region too, where it
    // reads 1.0.
    const auto opacity = [&](std::size_t index) {
        return static_cast<QGraphicsOpacityEffect*>(
                   child<QPushButton>(QStringLiteral("blur.select"), &rowOf(index))
                       .graphicsEffect())
            ->opacity();
    };
    EXPECT_DOUBLE_EQ(opacity(0), 1.0);
    EXPECT_DOUBLE_EQ(opacity(1), 0.55);
    EXPECT_FALSE(child<QLabel>(QStringLiteral("blur.paused"), &rowOf(0)).isVisibleTo(&rowOf(0)));
    EXPECT_TRUE(child<QLabel>(QStringLiteral("blur.paused"), &rowOf(1)).isVisibleTo(&rowOf(1)));
    // The row's menu is its list of widget actions, and the positions matter here: renaming comes
    // first, the switch second.
    const QList<QAction*> menu = rowOf(1).actions();
    ASSERT_EQ(menu.size(), 2);
    EXPECT_EQ(menu[0]->text(), QStringLiteral("Переименовать…"));
    EXPECT_EQ(menu[1]->text(), QStringLiteral("Включить эффект"));
    EXPECT_EQ(rowOf(0).actions()[1]->text(), QStringLiteral("Отключить эффект"));

    const std::size_t steps = model.undoCount();
    menu[1]->trigger();
    inspector->refresh();
    EXPECT_TRUE(stored(1).enabled);
    EXPECT_EQ(model.undoCount(), steps + 1);
    EXPECT_DOUBLE_EQ(opacity(1), 1.0);
    // The actions are fetched from the row again, as the refresh may have replaced those held in
    // the list above.
    EXPECT_EQ(rowOf(1).actions()[1]->text(), QStringLiteral("Отключить эффект"));
}

TEST_F(VideoBlurInspectorTest, TheProgressPanelCancelsTheRunningMaskAnalysis) {
    test::BlurJobsScript script;
    // Keeps the analysis from finishing, so that the page can be examined while the job runs. The
    // services have to be in place before the analysis starts.
    script.holdsMasks = true;
    blur().services = script.services();
    show({region(VideoBlurMode::object)});
    blur().analyzeSelectedBlurMask();
    // Waits for the request to reach the script; from then on the job is under way and cancelling
    // it interrupts real work, not a job still waiting to start.
    ASSERT_TRUE(waitUntil([&] { return !script.maskRequests().empty(); }));
    inspector->refresh();
    ASSERT_TRUE(blur().isAnalyzingBlurMask);
    EXPECT_TRUE(shown(QStringLiteral("blur.progress")));
    EXPECT_FALSE(child<QWidget>(QStringLiteral("blur.editing")).isEnabled());
    auto& panel = child<LatticeProgressPanel>(QStringLiteral("blur.progress"));
    // The running job disables the editing group, so the panel has to stay enabled on its own or
    // its cancel button could not be clicked.
    EXPECT_TRUE(panel.isEnabled());

    QPushButton* cancel = nullptr;
    for (QPushButton* each : panel.findChildren<QPushButton*>())
        if (each->text() == QStringLiteral("Отмена"))
            cancel = each;
    ASSERT_NE(cancel, nullptr);
    const VideoBlurRegion before = stored();
    QTest::mouseClick(cancel, Qt::LeftButton);
    // The flag drops during the click itself, but the model may stay busy until the job has wound
    // down, so that is waited for separately.
    EXPECT_FALSE(blur().isAnalyzingBlurMask);
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    // Lifting the hold and running events for a while gives a late result the chance to arrive.
    // Without this the comparison below could pass merely because it came too early.
    script.holdsMasks = false;
    test::runEventsFor(100);
    inspector->refresh();
    EXPECT_FALSE(shown(QStringLiteral("blur.progress")));
    EXPECT_TRUE(child<QWidget>(QStringLiteral("blur.editing")).isEnabled());
    EXPECT_EQ(stored(), before) << "a cancelled job stores nothing";
}

TEST_F(VideoBlurInspectorTest, TheProgressPanelCancelsTheRunningTracking) {
    test::BlurJobsScript script;
    script.holdsTracking = true;
    blur().services = script.services();
    show({region()});
    blur().trackSelectedBlurRegion();
    ASSERT_TRUE(waitUntil([&] { return !script.trackRequests().empty(); }));
    inspector->refresh();
    ASSERT_TRUE(blur().isTrackingBlur);
    auto& panel = child<LatticeProgressPanel>(QStringLiteral("blur.progress"));
    EXPECT_TRUE(panel.isVisibleTo(inspector.get()));
    for (QPushButton* each : panel.findChildren<QPushButton*>())
        if (each->text() == QStringLiteral("Отмена"))
            QTest::mouseClick(each, Qt::LeftButton);
    // This also proves that the loop found and clicked the button: without a click the tracking,
    // held by the script, would still be running.
    EXPECT_FALSE(blur().isTrackingBlur);
    script.holdsTracking = false;
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    // A region that was never tracked has no samples at all, and cancelling leaves it that way.
    EXPECT_FALSE(stored().samples.has_value());
}

// ---------------------------------------------------------------------------------------------
// The settings of the selected region

TEST_F(VideoBlurInspectorTest, SaturationIsShownInPercentAndExposureWithTwoDecimals) {
    VideoBlurRegion r = region();
    r.exposure = 0.25;
    show({r});
    FilledValueControl& saturation = value(QStringLiteral("blur.saturation"));
    // The region stores saturation as a factor and the control shows it times 100: 1 appears as
    // 100 %, a typed 75 is stored as 0.75, and the upper limit of 200 stands for a factor of 2.
    EXPECT_EQ(saturation.input().displayedNumber(), QStringLiteral("100 %"));
    EXPECT_EQ(saturation.parameters().upper, 200);
    const std::size_t steps = model.undoCount();
    ASSERT_NO_FATAL_FAILURE(type(saturation, QStringLiteral("75")));
    EXPECT_DOUBLE_EQ(stored().saturation, 0.75);
    EXPECT_EQ(model.undoCount(), steps + 1);
    // Typing must also close the adjustment it opens; one left open would blur the border between
    // this edit and the next.
    EXPECT_FALSE(blur().isAdjustingBlur);
    EXPECT_EQ(saturation.input().displayedNumber(), QStringLiteral("75 %"));

    FilledValueControl& exposure = value(QStringLiteral("blur.exposure"));
    // Both separators are accepted because the decimal sign may be a point or a comma, depending
    // on the locale.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^0[.,]25 EV$"))
                    .match(exposure.input().displayedNumber())
                    .hasMatch())
        << exposure.input().displayedNumber().toStdString();
    EXPECT_EQ(exposure.parameters().lower, -4);
    EXPECT_EQ(exposure.parameters().step, 0.05);
    ASSERT_NO_FATAL_FAILURE(type(exposure, QStringLiteral("-1.5")));
    EXPECT_DOUBLE_EQ(stored().exposure, -1.5);

    // The strength goes through its command, and only while blurring.
    FilledValueControl& strength = value(QStringLiteral("blur.strength"));
    EXPECT_EQ(strength.parameters().lower, 5);
    EXPECT_EQ(strength.parameters().upper, 60);
    ASSERT_NO_FATAL_FAILURE(type(strength, QStringLiteral("45")));
    EXPECT_DOUBLE_EQ(stored().strength, 45);
    // Switching the blur off hides the strength, while saturation and exposure are corrections
    // that do not depend on it.
    child<QCheckBox>(QStringLiteral("object.blurEnabled")).click();
    inspector->refresh();
    EXPECT_FALSE(stored().blurEnabled);
    EXPECT_FALSE(shown(QStringLiteral("blur.strength")));
}

TEST_F(VideoBlurInspectorTest, ADragOfTheStrengthIsOneUndoStep) {
    show({region()});
    FilledValueInputView& input = value(QStringLiteral("blur.strength")).input();
    const std::size_t steps = model.undoCount();
    // The press is near the left end of the control, which leaves room to drag to the right and
    // raise the value.
    const QPointF from(10, input.height() / 2.0);
    test::press(input, from);
    // Five moves of 20 points lead from x 10 to x 110, where the button is released. If each move
    // were stored as its own step, the undo count would grow by more than 1.
    for (int step = 1; step <= 5; ++step) {
        test::move(input, from + QPointF(step * 20, 0));
        test::runEventsFor(10);
    }
    // The adjustment stays open while the button is held; the release closes it and turns the
    // moves into one step.
    EXPECT_TRUE(blur().isAdjustingBlur);
    test::release(input, from + QPointF(100, 0));
    inspector->refresh();
    EXPECT_FALSE(blur().isAdjustingBlur);
    EXPECT_GT(stored().strength, 20);
    EXPECT_EQ(model.undoCount(), steps + 1);
    // A single undo returns to the value before the press, not to one of the values passed on the
    // way.
    model.undo();
    EXPECT_DOUBLE_EQ(stored().strength, 20);
}

TEST_F(VideoBlurInspectorTest, FullFrameAndModeChooseWhichControlsShow) {
    // A rectangle over the full frame has nothing outside it, so a note replaces the choice of
    // side. An object still has a background there and keeps the choice, but loses the box, keys
    // and tracking. The area flag stands for four controls that appear together, and sides is read
    // just where the picker is shown.
    const struct {
        const char* name;
        VideoBlurMode mode;
        bool fullFrame;
        bool invertedPicker, refine, mask, area, trackNote;
        QString sides[2];
    } cases[] = {
        {"rectangle",
         VideoBlurMode::rectangle,
         false,
         true,
         false,
         false,
         true,
         false,
         {QStringLiteral("Выделение"), QStringLiteral("Вне выделения")}},
        {"object",
         VideoBlurMode::object,
         false,
         true,
         true,
         true,
         true,
         true,
         {QStringLiteral("Объект"), QStringLiteral("Фон")}},
        {"text",
         VideoBlurMode::text,
         false,
         true,
         false,
         true,
         true,
         true,
         {QStringLiteral("Выделение"), QStringLiteral("Вне выделения")}},
        {"full-frame rectangle",
         VideoBlurMode::rectangle,
         true,
         false,
         false,
         false,
         false,
         false,
         {}},
        {"full-frame object",
         VideoBlurMode::object,
         true,
         true,
         true,
         true,
         false,
         false,
         {QStringLiteral("Объект"), QStringLiteral("Фон")}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        VideoBlurRegion r = region(each.mode);
        r.usesFullFrame = each.fullFrame;
        show({r});
        EXPECT_EQ(child<QCheckBox>(QStringLiteral("blur.fullFrame")).isChecked(), each.fullFrame);
        // The picker's index is compared with the integer value of the mode, so the order of the
        // segments must follow the order of the enum.
        EXPECT_EQ(child<SegmentedPicker>(QStringLiteral("blur.mode")).current(), int(each.mode));
        EXPECT_EQ(shown(QStringLiteral("blur.invertedRow")), each.invertedPicker);
        // The picker and its note take turns: exactly one of them is visible in each case.
        EXPECT_EQ(shown(QStringLiteral("blur.invertedNote")), !each.invertedPicker);
        EXPECT_EQ(shown(QStringLiteral("object.refineSelection")), each.refine);
        EXPECT_EQ(shown(QStringLiteral("blur.maskBlock")), each.mask);
        EXPECT_EQ(shown(QStringLiteral("blur.area")), each.area);
        EXPECT_EQ(shown(QStringLiteral("blur.addManualKey")), each.area);
        EXPECT_EQ(shown(QStringLiteral("blur.track")), each.area);
        EXPECT_EQ(shown(QStringLiteral("blur.edit")), each.area);
        EXPECT_EQ(shown(QStringLiteral("blur.trackNote")), each.trackNote);
        if (each.invertedPicker) {
            auto& sides = child<SegmentedPicker>(QStringLiteral("blur.inverted"));
            EXPECT_EQ(sides.segment(0).text(), each.sides[0]);
            EXPECT_EQ(sides.segment(1).text(), each.sides[1]);
            EXPECT_EQ(sides.toolTip(),
                      QStringLiteral("Коррекция следует выбранной области и её траектории."));
        }
        if (each.area) {
            // For object and text regions the same button also computes the mask, and its label
            // says so.
            EXPECT_EQ(buttonText(QStringLiteral("blur.track")),
                      each.mode == VideoBlurMode::rectangle
                          ? QStringLiteral("Отследить движение области")
                          : QStringLiteral("Движение области + маска"));
        }
    }
}

TEST_F(VideoBlurInspectorTest, PickersAndSwitchesGoThroughTheBlurCommands) {
    show({region()});
    const std::size_t steps = model.undoCount();
    // Segment 2 is the text mode. The picker counts from 0, in the order of the modes.
    QTest::mouseClick(&child<SegmentedPicker>(QStringLiteral("blur.mode")).segment(2),
                      Qt::LeftButton);
    inspector->refresh();
    EXPECT_EQ(stored().mode, VideoBlurMode::text);
    EXPECT_EQ(text(QStringLiteral("blur.modeNote")),
              QStringLiteral("Размываются распознанные участки текста внутри рамки. Проверьте "
                             "результат на всём интервале."));
    // Segment 1 is the side outside the selection, which is stored as inverted.
    QTest::mouseClick(&child<SegmentedPicker>(QStringLiteral("blur.inverted")).segment(1),
                      Qt::LeftButton);
    inspector->refresh();
    EXPECT_TRUE(stored().inverted);
    child<QCheckBox>(QStringLiteral("blur.fadesIn")).click();
    inspector->refresh();
    EXPECT_TRUE(stored().fadesIn);
    child<QCheckBox>(QStringLiteral("blur.fullFrame")).click();
    inspector->refresh();
    EXPECT_TRUE(stored().usesFullFrame);
    // The four edits are the mode, the side, the fade and the full frame; each is an undo step of
    // its own.
    EXPECT_EQ(model.undoCount(), steps + 4);
}

TEST_F(VideoBlurInspectorTest, TheTimeFieldsKeepAFrameBetweenStartAndEnd) {
    const double f = model.frameDuration();
    const double d = model.duration();
    ASSERT_GT(f, 0);
    // With f for one frame and d for the duration, the start may go up to end − f but not below 0,
    // and the end down to start + f but not above d. An end of f / 2 would allow a start of −f /
    // 2, so the limit is 0; a start of d − f / 2 would need an end of d + f / 2, so the limit is
    // d.
    const struct {
        double start, end;
        double startUpper, endLower;
    } cases[] = {
        {1, 2, 2 - f, 1 + f},
        {0, f / 2, 0, f},         // shorter than a frame: the start stays at 0
        {d - f / 2, d, d - f, d}, // near the end: the end cannot go below the duration
    };
    for (const auto& each : cases) {
        VideoBlurRegion r = region();
        r.start = each.start;
        r.end = each.end;
        show({r});
        const ScrubbableTimeField::Parameters start =
            field(QStringLiteral("blur.start")).parameters();
        const ScrubbableTimeField::Parameters end = field(QStringLiteral("blur.end")).parameters();
        // The value is shown as stored even when it lies outside the limits: in the second case
        // the end is f / 2 although its lower limit is f.
        EXPECT_EQ(start.value, each.start);
        EXPECT_EQ(start.lower, 0);
        EXPECT_NEAR(start.upper, each.startUpper, 1e-12) << each.start;
        EXPECT_EQ(start.step, f);
        EXPECT_EQ(end.value, each.end);
        EXPECT_NEAR(end.lower, each.endLower, 1e-12) << each.start;
        EXPECT_EQ(end.upper, d);
    }

    // A typed end goes through the range command.
    VideoBlurRegion r = region();
    r.start = 1;
    r.end = 2;
    show({r});
    // Sets the text through the accessibility entry point, which commits it without a mouse or a
    // key press.
    field(QStringLiteral("blur.end")).accessibilitySetText(QStringLiteral("2.5"));
    EXPECT_DOUBLE_EQ(stored().end, 2.5);
    // Changing the end leaves the start alone as long as the two are at least a frame apart.
    EXPECT_DOUBLE_EQ(stored().start, 1);
    EXPECT_FALSE(blur().isAdjustingBlur);
}

TEST_F(VideoBlurInspectorTest, TheKeyListGrowsTo116PointsAndHighlightsTheKeyUnderThePlayhead) {
    // A row takes 28 points and the gap between rows 4, so n rows need 32 × n − 4: 28, 60 and 92.
    // Six rows would need 188 and are held at 116.
    for (const auto& [keys, height] :
         std::vector<std::pair<std::size_t, int>>{{1, 28}, {2, 60}, {3, 92}, {6, 116}}) {
        VideoBlurRegion r = region();
        // The keys get ids and times of their own, 0.25 s apart: 0.25, 0.5, 0.75 and so on.
        for (std::size_t i = 0; i < keys; ++i)
            r.manualKeys.mutate().push_back({QUuid::createUuid(), 0.25 * double(i + 1), r.box});
        show({r});
        EXPECT_EQ(child<QScrollArea>(QStringLiteral("blur.keyList")).height(), height) << keys;
        EXPECT_EQ(text(QStringLiteral("blur.keyCount")), QString::number(keys));
        // A row exists for every key, also for those that lie beyond the visible height and have
        // to be scrolled to.
        EXPECT_EQ(child<QScrollArea>(QStringLiteral("blur.keyList"))
                      .widget()
                      ->findChildren<QFrame*>(QStringLiteral("blur.keyRow"))
                      .size(),
                  qsizetype(keys));
    }
    // Four is the first count to meet the limit: it would need 32 × 4 − 4 = 124 points.
    EXPECT_EQ(VideoBlurRegionSettings::keyListHeight(4), 116);

    VideoBlurRegion r = region();
    r.manualKeys = CowVector<BlurManualKey>{{QUuid::createUuid(), 0.5, r.box},
                                            {QUuid::createUuid(), 1.0, r.box}};
    show({r});
    // Collects the flag of each time button in the order Qt returns the children, which the test
    // takes to be the order of the keys.
    const auto highlighted = [&] {
        std::vector<bool> flags;
        for (QPushButton* key : child<QScrollArea>(QStringLiteral("blur.keyList"))
                                    .widget()
                                    ->findChildren<QPushButton*>(QStringLiteral("blur.keyTime")))
            flags.push_back(key->property("current").toBool());
        return flags;
    };
    // A key is highlighted within a small distance on either side. 0.00009 s after the key still
    // counts and 0.0002 s does not, so the limit lies between the two; 0.49995 shows that it holds
    // before the key as well.
    const struct {
        double playhead;
        std::vector<bool> expected;
    } cases[] = {{1.0, {false, true}},
                 {1.00009, {false, true}},
                 {1.0002, {false, false}},
                 {0.49995, {true, false}}};
    for (const auto& each : cases) {
        model.storeCurrentTime(each.playhead);
        test::runEventsFor(20); // the playhead's tick refreshes the highlight
        EXPECT_EQ(highlighted(), each.expected) << each.playhead;
    }
    auto& first = *child<QScrollArea>(QStringLiteral("blur.keyList"))
                       .widget()
                       ->findChildren<QPushButton*>(QStringLiteral("blur.keyTime"))
                       .at(0);
    EXPECT_EQ(first.text(), QStringLiteral("00:00:00.500"));
    EXPECT_EQ(first.accessibleName(), QStringLiteral("Перейти к ручному ключу 00:00:00.500"));
    // This button is held while the click on the key's time moves the playhead, so a change of
    // time must update the rows and not rebuild them.
    auto& trash = *child<QScrollArea>(QStringLiteral("blur.keyList"))
                       .widget()
                       ->findChildren<QToolButton*>(QStringLiteral("blur.keyRemove"))
                       .at(0);
    EXPECT_EQ(trash.toolTip(), QStringLiteral("Удалить ручной ключ"));
    EXPECT_EQ(trash.accessibleName(), QStringLiteral("Удалить ручной ключ 00:00:00.500"));
    EXPECT_EQ(buttonText(QStringLiteral("blur.clearKeys")), QStringLiteral("Удалить ручные ключи"));

    // A key's time moves the playhead to it.
    QTest::mouseClick(&first, Qt::LeftButton);
    // The playhead may arrive later than the click, so the test waits for it and allows a tiny
    // difference.
    EXPECT_TRUE(waitUntil([&] { return std::abs(model.currentTime - 0.5) < 1e-6; }))
        << model.currentTime;

    // The trash removes its key, the row goes with it.
    QTest::mouseClick(&trash, Qt::LeftButton);
    // The held buttons belong to the removed key, so they must not be used after this refresh.
    inspector->refresh();
    ASSERT_EQ(stored().manualKeys.size(), 1u);
    EXPECT_EQ(stored().manualKeys[0].time, 1.0);
    // One key is left, and the list shrinks back to the height of a single row.
    EXPECT_EQ(child<QScrollArea>(QStringLiteral("blur.keyList")).height(), 28);
}

TEST_F(VideoBlurInspectorTest, KeysCanBeAddedOnlyWhileTheRegionActsAtThePlayhead) {
    VideoBlurRegion r = region();
    r.start = 1;
    r.end = 2;
    VideoBlurRegion off = r;
    // The copy needs its own id, or selecting it could not be told from selecting the first
    // region.
    off.id = QUuid::createUuid();
    off.enabled = false;
    // The start belongs to the region's range and the end does not: at 1.0 a key can be added, at
    // 2.0 no longer. The last case is inside the range, but its region is switched off.
    const struct {
        std::size_t selected;
        double playhead;
        bool enabled;
    } cases[] = {{0, 0.5, false}, {0, 1.0, true}, {0, 1.5, true}, {0, 2.0, false}, {1, 1.5, false}};
    for (const auto& each : cases) {
        show({r, off}, each.selected);
        model.storeCurrentTime(each.playhead);
        inspector->refresh();
        EXPECT_EQ(child<QPushButton>(QStringLiteral("blur.addManualKey")).isEnabled(), each.enabled)
            << each.selected << " at " << each.playhead;
    }
    EXPECT_EQ(text(QStringLiteral("blur.keysNote")),
              QStringLiteral("Для движения области добавьте первый ключ. Затем перейдите к "
                             "другому моменту и поправьте рамку — появится следующий ключ."));

    // Goes back to the enabled region: the loop ended with the switched-off one selected, where
    // the button does nothing.
    show({r, off}, 0);
    model.storeCurrentTime(1.5);
    inspector->refresh();
    const std::size_t steps = model.undoCount();
    QTest::mouseClick(&child<QPushButton>(QStringLiteral("blur.addManualKey")), Qt::LeftButton);
    inspector->refresh();
    ASSERT_EQ(stored().manualKeys.size(), 1u);
    EXPECT_EQ(model.undoCount(), steps + 1);
    // The first key changes the note from how to begin to what happens between and after keys.
    EXPECT_EQ(text(QStringLiteral("blur.keysNote")),
              QStringLiteral("Правка рамки добавляет ручной ключ. Между ключами область движется "
                             "плавно, после последнего — удерживается."));
}

TEST_F(VideoBlurInspectorTest, TargetsNamedAlikeShowTheirStartAndAMissingOneIsUnavailable) {
    // The first two overlays share a name, so the picker adds their start times to tell them
    // apart; «Другая» is unique and stays without one. The picture is not offered, since targets
    // are videos.
    VideoMediaOverlay first = insertedVideo(0.5, 3);
    VideoMediaOverlay second = insertedVideo(1, 3);
    VideoMediaOverlay other = insertedVideo(0, 3);
    other.name = QStringLiteral("Другая");
    VideoMediaOverlay picture = insertedVideo(0, 3);
    picture.kind = VideoMediaKind::image;
    storeMedia({first, second, other, picture});
    VideoBlurRegion r = region();
    // A fresh id matches none of the stored overlays. The picker then gets an extra last entry, so
    // the selection still has something to show.
    r.targetMediaID = QUuid::createUuid();
    show({r});

    auto& picker = child<QComboBox>(QStringLiteral("blur.target"));
    QStringList entries;
    for (int index = 0; index < picker.count(); ++index)
        entries << picker.itemText(index);
    EXPECT_EQ(
        entries,
        QStringList({QStringLiteral("Основное видео"), QStringLiteral("Вставка · 00:00:00.500"),
                     QStringLiteral("Вставка · 00:00:01.000"), QStringLiteral("Другая"),
                     QStringLiteral("Вставка недоступна")}));
    EXPECT_EQ(picker.currentText(), QStringLiteral("Вставка недоступна"));
    EXPECT_TRUE(shown(QStringLiteral("blur.targetNote")));
    EXPECT_EQ(buttonText(QStringLiteral("blur.edit")),
              QStringLiteral("Задать область на вставке…"));

    // "Основное видео" puts the region back on the main video.
    emit picker.activated(0);
    inspector->refresh();
    EXPECT_FALSE(stored().targetMediaID.has_value());
    // Emitting activated does not change the index of the combo box, so the page itself must have
    // moved it here from the stored region.
    EXPECT_EQ(picker.currentIndex(), 0);
    // The main video and three inserted ones remain; the entry for the missing target goes once
    // nothing refers to it.
    EXPECT_EQ(picker.count(), 4);
    EXPECT_FALSE(shown(QStringLiteral("blur.targetNote")));

    // Onto a video: its range is fitted to the video's.
    emit picker.activated(2);
    inspector->refresh();
    // Entry 0 is the main video, so entry 2 is the second overlay.
    EXPECT_EQ(stored().targetMediaID, second.id);
    // That overlay starts at 1 s, and the region's start is moved to match it.
    EXPECT_DOUBLE_EQ(stored().start, 1);

    // Without targets and on the main video there is no picker.
    storeMedia({picture});
    // The remaining overlay is a picture and the region has no target, so there is nothing to
    // choose from. A region with a missing target would still need the picker.
    show({region()});
    EXPECT_FALSE(shown(QStringLiteral("blur.targetBlock")));
}

TEST_F(VideoBlurInspectorTest, TheMaskStatusAndButtonFollowTheRegionsPathAndMasks) {
    VideoBlurRegion plain = region(VideoBlurMode::object);
    show({plain});
    EXPECT_EQ(buttonText(QStringLiteral("blur.analyzeMask")),
              QStringLiteral("Маска в выбранной области"));
    EXPECT_EQ(text(QStringLiteral("blur.maskStatus")), QStringLiteral("Нужно рассчитать маску"));

    // One manual key is enough to give the region a path, and the button then offers a mask along
    // it instead of within the fixed box.
    VideoBlurRegion keyed = plain;
    keyed.manualKeys = CowVector<BlurManualKey>{{QUuid::createUuid(), 0.5, plain.box}};
    show({keyed});
    EXPECT_EQ(buttonText(QStringLiteral("blur.analyzeMask")),
              QStringLiteral("Маска по текущей траектории"));

    // A track from the analysis counts as a path as well, even without manual keys.
    VideoBlurRegion tracked = trackedRegion(VideoBlurMode::text);
    show({tracked});
    EXPECT_EQ(buttonText(QStringLiteral("blur.analyzeMask")),
              QStringLiteral("Маска по текущей траектории"));
    EXPECT_FALSE(shown(QStringLiteral("blur.clearKeys"))) << "no keys to clear";

    // A tracked region with a key: the keys go, its track stays.
    tracked.manualKeys = CowVector<BlurManualKey>{{QUuid::createUuid(), 0.5, tracked.box}};
    show({tracked});
    // Asserted because the click further down needs a visible button.
    ASSERT_TRUE(shown(QStringLiteral("blur.clearKeys")));
    EXPECT_EQ(buttonText(QStringLiteral("blur.clearKeys")),
              QStringLiteral("Вернуть автоматическую траекторию"));
    EXPECT_EQ(text(QStringLiteral("blur.keysNote")),
              QStringLiteral("Правка рамки добавляет ручной ключ. До первого ключа сохраняется "
                             "автоматический путь, между ручными ключами — плавное движение, после "
                             "последнего — удержание."));
    const std::size_t steps = model.undoCount();
    QTest::mouseClick(&child<QPushButton>(QStringLiteral("blur.clearKeys")), Qt::LeftButton);
    inspector->refresh();
    EXPECT_TRUE(stored().manualKeys.empty());
    // Clearing keys must not touch the samples, as the automatic path is what the button promises
    // to bring back.
    EXPECT_EQ(stored().samples, tracked.samples);
    EXPECT_EQ(model.undoCount(), steps + 1);
    EXPECT_FALSE(shown(QStringLiteral("blur.clearKeys")));

    // The review flag changes the wording and nothing else: in both rounds the mask covers 0 to 2
    // s and counts as ready.
    for (const bool review : {false, true}) {
        // Masks count on a track that fits the canvas.
        VideoBlurRegion masked = trackedRegion(VideoBlurMode::object);
        addMasks(masked, 0, 2, review);
        show({masked});
        ASSERT_TRUE(blur().selectedBlurMaskReady()) << review;
        EXPECT_EQ(text(QStringLiteral("blur.maskStatus")),
                  review ? QStringLiteral("Проверьте результат")
                         : QStringLiteral("Маска рассчитана"));
    }
}

TEST_F(VideoBlurInspectorTest, TheBoxButtonTurnsEditingOnThePreviewOnAndOff) {
    show({region()});
    // Goes through the selection command instead of the plain setter used by show, because the
    // test needs editing on the preview to be on.
    blur().selectBlurRegion(stored().id);
    inspector->refresh();
    ASSERT_TRUE(blur().isEditingBlur);
    EXPECT_EQ(buttonText(QStringLiteral("blur.edit")), QStringLiteral("Готово"));
    QTest::mouseClick(&child<QPushButton>(QStringLiteral("blur.edit")), Qt::LeftButton);
    inspector->refresh();
    // Leaving the editing mode keeps the region selected, so the same button can turn it on again.
    EXPECT_FALSE(blur().isEditingBlur);
    EXPECT_EQ(buttonText(QStringLiteral("blur.edit")), QStringLiteral("Изменить область"));
    QTest::mouseClick(&child<QPushButton>(QStringLiteral("blur.edit")), Qt::LeftButton);
    inspector->refresh();
    EXPECT_TRUE(blur().isEditingBlur);
    EXPECT_EQ(buttonText(QStringLiteral("blur.edit")), QStringLiteral("Готово"));
}

} // namespace
} // namespace morvane

namespace morvane {
namespace {

TEST(BlurRenamePopover, OpensBesideItsRowAndStaysOnTheScreen) {
    QWidget host(nullptr, Qt::FramelessWindowHint);
    // The host has no frame and fills the available area, so a row's position in the host
    // corresponds to its position on the screen.
    host.setGeometry(QApplication::primaryScreen()->availableGeometry());
    host.show();
    const QRect screen = host.screen()->availableGeometry();
    QWidget row(&host);
    BlurRenamePopover popover;
    // Rows that leave different amounts of room. In the second case 10 points remain to the right
    // of the row, too few for a popover 280 wide, so it opens on the left. In the third the row
    // starts 40 points above the bottom edge, and the popover has to stay on the screen there too.
    const struct {
        const char* name;
        QRect row;
        bool trailing;
    } cases[] = {
        {"room on the right", QRect(20, 100, 200, 38), true},
        {"at the screen's right edge", QRect(screen.width() - 210, 100, 200, 38), false},
        {"at the bottom", QRect(20, screen.height() - 40, 200, 38), true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        row.setGeometry(each.row);
        popover.present(QStringLiteral("Лицо"), QStringLiteral("Область 1"), row);
        // The geometry with the window frame is used, as that is what has to fit on the screen.
        // QRect::right() is left + width − 1, which is why 1 is added when the right edge is
        // compared; the gap to the row is 4 points on either side.
        const QRect shown = popover.frameGeometry();
        EXPECT_TRUE(screen.contains(shown)) << shown.x() << "," << shown.y();
        const QPoint rowLeft = row.mapToGlobal(QPoint(0, 0));
        // The offscreen platform may shift a window by its frame of 2 pixels.
        if (each.trailing)
            EXPECT_NEAR(shown.left(), rowLeft.x() + row.width() + 4, 2);
        else
            EXPECT_NEAR(shown.right() + 1, rowLeft.x() - 4, 4);
        EXPECT_EQ(popover.field().text(), QStringLiteral("Лицо"));
        EXPECT_EQ(popover.width(), 280);
        // Closes the popover so that the next case places it afresh.
        popover.dismiss();
    }
}

} // namespace
} // namespace morvane
