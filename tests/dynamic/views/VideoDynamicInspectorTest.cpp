/*
 * Drives the inspector page for dynamic overlays on a real editor and checks three things
 * together: what the page shows, what the model stores, and how many undo steps an action costs. A
 * test stores a list, selects an overlay, acts through a widget or its callback, settles, and
 * reads the overlay again by id. The undo count is taken after the selection, so that only the
 * action under test is measured. The last tests need no editor: they build the font list or the
 * value readout alone, and the expected families rest on the fonts installed for this test
 * program.
 */
#include "dynamic/views/VideoDynamicInspector.h"

#include "controls/DragHandle.h"
#include "controls/EditorColorButton.h"
#include "controls/EditorColorPicker.h"
#include "controls/FilledValueControl.h"
#include "controls/FilledValueInputView.h"
#include "controls/FontPicker.h"
#include "controls/PointerEvents.h"
#include "controls/ScrubbableTimeField.h"
#include "controls/StyleEditor.h"
#include "document/FeatureTable.h"
#include "dynamic/editing/VideoDynamicEditing.h"
#include "dynamic/views/VideoDynamicNumberField.h"
#include "dynamic/views/VideoDynamicValueReadout.h"
#include "editor/EditorActivity.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace morvane {
namespace {

using test::waitUntil;

// 20 s of 30 fps picture: the frame is 1/30 s.
QString video30() {
    return test::MediaFixtures::make(
        QStringLiteral("dynamic-inspector-30fps.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=320x240:rate=30:duration=20"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
         QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
}

// Builds an overlay whose id depends on n alone, so a test can name it again later by number.
// Fields not set here keep the defaults of the type, and tests that depend on one set it
// themselves.
VideoDynamicOverlay overlayOf(int n, double start, double end,
                              VideoDynamicKind kind = VideoDynamicKind::counter) {
    VideoDynamicOverlay overlay;
    overlay.id = QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QChar('0')));
    overlay.start = start;
    overlay.end = end;
    overlay.kind = kind;
    return overlay;
}

// The dynamic page on a real editor with the 30 fps fixture. Undo steps are counted on the model.
class VideoDynamicInspectorTest : public ::testing::Test {
protected:
    // The order matters: the clip must be loaded and the editor idle before the page is built on
    // the model. The page is then shown and made the active window, because the typing tests need
    // a text field that can take keyboard focus.
    void SetUp() override {
        ASSERT_TRUE(test::openAndLoad(model, video30()));
        settle();
        model.activity().add(EditorActivity::Kind::job, QStringLiteral("testJob"),
                             [this] { return busy; });
        inspector = std::make_unique<VideoDynamicInspector>(model, dynamics());
        inspector->resize(340, 1600);
        inspector->show();
        QApplication::setActiveWindow(inspector.get());
        settle();
    }
    // Destroys the page while the model and the editing component it was built on still exist.
    void TearDown() override { inspector.reset(); }

    VideoDynamicEditing& dynamics() { return model.componentRegistry().get<VideoDynamicEditing>(); }
    // Waits for an idle editor, so it must not be called while the busy flag is set: the wait
    // would run out and fail. The assertion leaves only this helper, and the calling test goes on.
    // The second pass over the events serves work that was queued during the first.
    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // Replaces the whole overlay list of the selection and brings the segment in step before
    // settling. Tests also call it again with a changed copy under the same id, to see how the
    // open page follows.
    void store(std::vector<VideoDynamicOverlay> list) {
        model.storeSelectionValue(FeatureTable::entry<VideoDynamicOverlay>(),
                                  CowVector<VideoDynamicOverlay>(std::move(list)));
        model.syncSelectedSegment();
        settle();
    }
    // Takes the id from a throwaway overlay, so the numbering is written down in one place.
    QUuid id(int n) { return overlayOf(n, 0, 0).id; }
    // Returns a copy of the overlay as the model has it now; call it again after a change, since
    // an earlier copy does not follow. An unknown number fails the test and yields a default
    // overlay.
    VideoDynamicOverlay stored(int n) {
        for (const VideoDynamicOverlay& overlay : dynamics().selectionVideoDynamics())
            if (overlay.id == id(n))
                return overlay;
        ADD_FAILURE() << "no overlay " << n;
        return {};
    }
    void select(int n) {
        dynamics().selectVideoDynamic(id(n));
        settle();
    }

    // Finds a descendant of the page by type and object name. A missing widget throws, which
    // GoogleTest reports as a failure of that test, so callers can use the reference without a
    // null check.
    template <class T> T& child(const QString& name) {
        T* found = inspector->findChild<T*>(name);
        if (!found)
            throw std::runtime_error(name.toStdString());
        return *found;
    }
    // Asks whether the widget would be visible if the page were, so a hidden parent between the
    // two counts as hidden, while the state of the page's own window does not matter.
    bool shown(const QString& name) { return child<QWidget>(name).isVisibleTo(inspector.get()); }
    // The rows share one object name, so the right one is found by the overlay id each carries in
    // its dynamicID property.
    QWidget& row(int n) {
        for (QWidget* each : inspector->findChildren<QWidget*>(QStringLiteral("videoDynamic.row")))
            if (each->property("dynamicID").toUuid() == id(n))
                return *each;
        throw std::runtime_error("no row");
    }
    // Chooses the item of a menu row (or the add menu) whose data is `data`.
    void choose(const QString& button, int data) {
        // Triggers the action directly, without opening the menu, which would wait for a user. An
        // action without data reads as 0 and would match a search for 0, so the items of these
        // menus must carry their own values.
        for (QAction* action : child<QToolButton>(button).menu()->actions())
            if (action->data().toInt() == data) {
                action->trigger();
                settle();
                return;
            }
        throw std::runtime_error("no item");
    }
    // Reads the chosen value from a label inside the button, since the button's own text is not
    // where the page puts it.
    QString menuValue(const QString& button) {
        return child<QToolButton>(button).findChild<QLabel*>(QStringLiteral("value"))->text();
    }
    // Types as a user would, but presses no Enter, so the text stays an uncommitted draft. The
    // focus event is handled before the old text is selected, so that the selection still stands
    // when the keys arrive and the new text replaces the old.
    void typeInto(VideoDynamicNumberField& field, const QString& text) {
        field.textField().setFocus(Qt::MouseFocusReason);
        QCoreApplication::processEvents();
        field.textField().selectAll();
        QTest::keyClicks(&field.textField(), text);
    }
    StyleEditor& style() { return inspector->styleEditor(); }
    // The same search as for the page, limited to the style editor, with the same exception for a
    // missing widget.
    template <class T> T& styleChild(const QString& name) {
        T* found = style().findChild<T*>(name);
        if (!found)
            throw std::runtime_error(name.toStdString());
        return *found;
    }

    EditorViewModel model{test::editorOptions()};
    std::unique_ptr<VideoDynamicInspector> inspector;
    // Read by the test job whenever it is asked. Changing it sends no signal, so a test must
    // notify the model itself.
    bool busy = false;
};

// ---------------------------------------------------------------------------------------------
// List and rows

TEST_F(VideoDynamicInspectorTest, WithNothingSelectedOnlyTheHeaderMenuRowsAndHintShow) {
    store({overlayOf(1, 0, 5), overlayOf(2, 5, 10, VideoDynamicKind::stopwatch)});
    // Clears the selection explicitly, so the test does not depend on what storing a list does to
    // it.
    dynamics().setSelectedVideoDynamicID(std::nullopt);
    settle();
    EXPECT_TRUE(shown(QStringLiteral("videoDynamic.add")));
    EXPECT_TRUE(shown(QStringLiteral("videoDynamic.rows")));
    EXPECT_TRUE(shown(QStringLiteral("videoDynamic.hint")));
    EXPECT_FALSE(shown(QStringLiteral("videoDynamic.selected")));
    EXPECT_EQ(inspector->findChildren<QWidget*>(QStringLiteral("videoDynamic.row")).size(), 2);
    EXPECT_EQ(row(2).findChild<QLabel*>(QStringLiteral("title"))->text(),
              QStringLiteral("Секундомер"));
    // The button's accessible name holds the action and the kind of overlay, so a screen reader
    // can tell the rows apart by kind.
    EXPECT_EQ(
        row(1).findChild<QPushButton*>(QStringLiteral("videoDynamic.select"))->accessibleName(),
        QStringLiteral("Выбрать: Счётчик"));

    select(2);
    EXPECT_FALSE(shown(QStringLiteral("videoDynamic.hint")));
    EXPECT_TRUE(shown(QStringLiteral("videoDynamic.selected")));
    EXPECT_TRUE(row(2).findChild<QPushButton*>(QStringLiteral("videoDynamic.select"))->isChecked());
}

// The limit is 128 overlays. The list starts at 127, one short, so a single addition reaches the
// limit and must disable the menu, and one removal must enable it again.
TEST_F(VideoDynamicInspectorTest, TheAddMenuStopsAtTheListsLimitAndReturnsAfterADeletion) {
    std::vector<VideoDynamicOverlay> list;
    for (int n = 1; n <= 127; ++n)
        list.push_back(overlayOf(n, 0, 1));
    store(list);
    EXPECT_TRUE(child<QToolButton>(QStringLiteral("videoDynamic.add")).isEnabled());
    choose(QStringLiteral("videoDynamic.add"), int(VideoDynamicKind::countdown));
    ASSERT_EQ(dynamics().selectionVideoDynamics().size(), 128u);
    // The overlay just added becomes the selected one, which shows that the chosen kind reached
    // the model.
    EXPECT_EQ(dynamics().selectedVideoDynamic()->kind, VideoDynamicKind::countdown);
    EXPECT_FALSE(child<QToolButton>(QStringLiteral("videoDynamic.add")).isEnabled());

    // Removes an overlay that is not the selected one, through the button in its own row.
    row(5).findChild<QToolButton*>(QStringLiteral("videoDynamic.remove"))->click();
    settle();
    EXPECT_EQ(dynamics().selectionVideoDynamics().size(), 127u);
    EXPECT_TRUE(child<QToolButton>(QStringLiteral("videoDynamic.add")).isEnabled());
}

TEST_F(VideoDynamicInspectorTest, ADisabledOverlaysRowIsPausedAndOffersToTurnItOn) {
    VideoDynamicOverlay off = overlayOf(1, 0, 5);
    off.enabled = false;
    store({off, overlayOf(2, 5, 10)});
    QWidget& disabled = row(1);
    auto* button = disabled.findChild<QPushButton*>(QStringLiteral("videoDynamic.select"));
    EXPECT_TRUE(disabled.findChild<QLabel*>(QStringLiteral("videoDynamic.paused"))
                    ->isVisibleTo(inspector.get()));
    // The dimming is an opacity effect on the select button: 0.55 while the overlay is off and 1.0
    // once it is on. The cast relies on the effect being of that type.
    EXPECT_DOUBLE_EQ(static_cast<QGraphicsOpacityEffect*>(button->graphicsEffect())->opacity(),
                     0.55);
    EXPECT_FALSE(row(2)
                     .findChild<QLabel*>(QStringLiteral("videoDynamic.paused"))
                     ->isVisibleTo(inspector.get()));
    ASSERT_EQ(disabled.actions().size(), 1);
    EXPECT_EQ(disabled.actions()[0]->text(), QStringLiteral("Включить эффект"));

    // The row's single action toggles the overlay and costs one undo step. Its text names what the
    // next trigger would do, so it changes from turning on to turning off. The button pointer
    // taken before the toggle is read again afterwards, so the row must be updated in place and
    // not rebuilt.
    const std::size_t before = model.undoCount();
    disabled.actions()[0]->trigger();
    settle();
    EXPECT_TRUE(stored(1).enabled);
    EXPECT_EQ(model.undoCount(), before + 1);
    EXPECT_EQ(row(1).actions()[0]->text(), QStringLiteral("Отключить эффект"));
    EXPECT_DOUBLE_EQ(static_cast<QGraphicsOpacityEffect*>(button->graphicsEffect())->opacity(),
                     1.0);
}

// Typing opens an adjustment that is still uncommitted when another row is clicked. The page has
// to commit it to the first overlay before the selection moves; in the other order the typed
// number would land on the second one.
TEST_F(VideoDynamicInspectorTest, ClickingARowWhileTypingCommitsTheTypingAsOneStepFirst) {
    VideoDynamicOverlay first = overlayOf(1, 0, 5);
    first.fromValue = 3;
    store({first, overlayOf(2, 5, 10)});
    select(1);
    const std::size_t before = model.undoCount();
    // A comma is accepted as the decimal separator, so this text is stored as 12.5.
    typeInto(inspector->fromField(), QStringLiteral("12,5"));
    EXPECT_TRUE(dynamics().isAdjustingVideoDynamic.get());
    row(2).findChild<QPushButton*>(QStringLiteral("videoDynamic.select"))->click();
    settle();
    EXPECT_EQ(stored(1).fromValue, 12.5);
    EXPECT_EQ(stored(2).fromValue, 0);
    EXPECT_EQ(dynamics().selectedVideoDynamicID(), id(2));
    EXPECT_FALSE(dynamics().isAdjustingVideoDynamic.get());
    // Typing and the change of selection together cost one step, so the single undo below brings
    // back the 3 the overlay started with.
    EXPECT_EQ(model.undoCount(), before + 1);
    EXPECT_FALSE(inspector->fromField().isEditing());
    model.undo();
    settle();
    EXPECT_EQ(stored(1).fromValue, 3);
}

// ---------------------------------------------------------------------------------------------
// Value controls

TEST_F(VideoDynamicInspectorTest, ACounterTurnedIntoAStopwatchKeepsItsValues) {
    VideoDynamicOverlay counter = overlayOf(1, 0, 5);
    counter.fromValue = 10;
    counter.toValue = 0;
    counter.decimals = 1;
    store({counter});
    select(1);
    EXPECT_TRUE(shown(QStringLiteral("videoDynamic.from")));
    EXPECT_FALSE(shown(QStringLiteral("videoDynamic.note")));
    EXPECT_EQ(menuValue(QStringLiteral("videoDynamic.kind")), QStringLiteral("Счётчик"));
    EXPECT_EQ(inspector->fromField().draft(), QStringLiteral("10"));

    const std::size_t before = model.undoCount();
    choose(QStringLiteral("videoDynamic.kind"), int(VideoDynamicKind::stopwatch));
    const VideoDynamicOverlay stopwatch = stored(1);
    EXPECT_EQ(stopwatch.kind, VideoDynamicKind::stopwatch);
    EXPECT_EQ(stopwatch.fromValue, 10);
    EXPECT_EQ(stopwatch.toValue, 0);
    EXPECT_EQ(stopwatch.decimals, 1);
    EXPECT_EQ(model.undoCount(), before + 1);
    EXPECT_FALSE(shown(QStringLiteral("videoDynamic.from")));
    EXPECT_FALSE(shown(QStringLiteral("videoDynamic.to")));
    EXPECT_TRUE(shown(QStringLiteral("videoDynamic.note")));
    EXPECT_EQ(child<QLabel>(QStringLiteral("videoDynamic.note")).text(),
              QStringLiteral("Отсчёт начинается с нуля в начале этого блока."));
    EXPECT_EQ(menuValue(QStringLiteral("videoDynamic.kind")), QStringLiteral("Секундомер"));
}

TEST_F(VideoDynamicInspectorTest, NotesAndTooltipsFollowTheKindAndTheClock) {
    // The texts come from static functions of the overlay alone, so no page or editor is needed to
    // check them. The block runs from 2 to 5 and has no clock range of its own yet.
    VideoDynamicOverlay overlay = overlayOf(1, 2, 5, VideoDynamicKind::countdown);
    EXPECT_EQ(VideoDynamicInspector::clockNote(overlay),
              QStringLiteral("Отсчёт идёт от длительности блока к нулю."));
    EXPECT_EQ(VideoDynamicInspector::swapToolTip(overlay),
              QStringLiteral("Счёт идёт от A к B за весь интервал. Если A больше B, число "
                             "уменьшается."));
    // Puts the end of the clock at 9, past the end of the block at 5. The count then keeps the
    // pace of the original element, and both texts must say so instead of describing the block's
    // own length.
    overlay.clockEnd = 9;
    EXPECT_EQ(VideoDynamicInspector::clockNote(overlay),
              QStringLiteral("Сохраняется ход исходного элемента до обрезки монтажа."));
    EXPECT_EQ(VideoDynamicInspector::swapToolTip(overlay),
              QStringLiteral("Сохраняется ход исходного элемента. Если A больше B, число "
                             "уменьшается."));
    // A counter has no clock note, even with the clock end still set.
    overlay.kind = VideoDynamicKind::counter;
    EXPECT_EQ(VideoDynamicInspector::clockNote(overlay), QString());
}

// The swap changes two values, 3 and 7, yet must be a single undo step: one undo restores both,
// and never leaves the overlay with two equal ends.
TEST_F(VideoDynamicInspectorTest, SwappingTheEndsIsOneUndoStep) {
    VideoDynamicOverlay counter = overlayOf(1, 0, 5);
    counter.fromValue = 3;
    counter.toValue = 7;
    store({counter});
    select(1);
    const std::size_t before = model.undoCount();
    child<QPushButton>(QStringLiteral("videoDynamic.swap")).click();
    settle();
    EXPECT_EQ(stored(1).fromValue, 7);
    EXPECT_EQ(stored(1).toValue, 3);
    EXPECT_EQ(model.undoCount(), before + 1);
    EXPECT_EQ(inspector->fromField().draft(), QStringLiteral("7"));
    model.undo();
    settle();
    EXPECT_EQ(stored(1).fromValue, 3);
    EXPECT_EQ(stored(1).toValue, 7);
}

TEST_F(VideoDynamicInspectorTest, ThePrecisionMenuNamesTheStoredPrecision) {
    EXPECT_EQ(VideoDynamicInspector::precisionTitle(0), QStringLiteral("Целые"));
    EXPECT_EQ(VideoDynamicInspector::precisionTitle(1), QStringLiteral("Десятые · 0.1"));
    EXPECT_EQ(VideoDynamicInspector::precisionTitle(2), QStringLiteral("Сотые · 0.01"));
    // A precision above 2 gets the title of the finest one offered, so an odd stored number still
    // has a readable name.
    EXPECT_EQ(VideoDynamicInspector::precisionTitle(7), QStringLiteral("Сотые · 0.01"));

    VideoDynamicOverlay counter = overlayOf(1, 0, 5);
    counter.decimals = 2;
    counter.fromValue = 1.25;
    store({counter});
    select(1);
    EXPECT_EQ(menuValue(QStringLiteral("videoDynamic.precision")), QStringLiteral("Сотые · 0.01"));
    EXPECT_EQ(child<QToolButton>(QStringLiteral("videoDynamic.precision")).accessibleName(),
              QStringLiteral("Точность динамического числа"));
    // Choosing whole numbers must reach three places: the stored overlay, the menu's value label
    // and the number field, which formats and edits by the same precision.
    choose(QStringLiteral("videoDynamic.precision"), 0);
    EXPECT_EQ(stored(1).decimals, 0);
    EXPECT_EQ(menuValue(QStringLiteral("videoDynamic.precision")), QStringLiteral("Целые"));
    EXPECT_EQ(inspector->fromField().decimals(), 0);
}

TEST_F(VideoDynamicInspectorTest, ADragOfAnEndIsOneUndoStepOnThePrecisionsGrid) {
    VideoDynamicOverlay counter = overlayOf(1, 0, 5);
    counter.decimals = 1;
    counter.fromValue = 0.5;
    store({counter});
    select(1);
    const std::size_t before = model.undoCount();
    DragHandle& grip = inspector->fromField().handle();
    // The pointer travels from x = 10 to x = 22, which is 12 points. With one decimal each point
    // is worth 0.1, so 0.5 becomes 0.5 + 1.2 = 1.7.
    test::press(grip, QPointF(10, 14));
    test::move(grip, QPointF(16, 14));
    test::move(grip, QPointF(22, 14));
    settle();
    // The adjustment stays open between press and release. That is what joins the two moves into
    // one undo step, and the release has to close it.
    EXPECT_TRUE(dynamics().isAdjustingVideoDynamic.get());
    test::release(grip, QPointF(22, 14));
    settle();
    // Compared with a tolerance because tenths have no exact binary form.
    EXPECT_NEAR(stored(1).fromValue, 1.7, 1e-9);
    EXPECT_EQ(model.undoCount(), before + 1);
    EXPECT_FALSE(dynamics().isAdjustingVideoDynamic.get());
    EXPECT_EQ(inspector->fromField().draft(), QStringLiteral("1.7"));
}

TEST_F(VideoDynamicInspectorTest, TheReadoutShowsTheValueAtThePlayhead) {
    VideoDynamicOverlay counter = overlayOf(1, 0, 10);
    counter.fromValue = 0;
    counter.toValue = 100;
    store({counter});
    select(1);
    // The overlay runs from 0 to 10 and counts from 0 to 100, so the playhead at 5 stands halfway
    // and the readout should say 50.
    model.transport().scrub(5);
    settle();
    auto& readout = child<QWidget>(QStringLiteral("videoDynamic.value"));
    // The expected text is computed from the stored overlay at its preview time and then compared
    // with a literal as well, so the test still fails if the readout and the overlay agree on a
    // wrong number.
    const QString expected = stored(1).displayText(model.objectPreviewTime(id(1)));
    EXPECT_EQ(readout.accessibleName(), QStringLiteral("Текущее значение: ") + expected);
    EXPECT_EQ(expected, QStringLiteral("50"));
}

// The full text size is 22 and the smallest allowed is 22 × 0.3 = 6.6. A width of 2000 leaves the
// size alone, 120 shrinks the clock text to something between the two, and 200 digits in the same
// width would need less than the minimum, so the size stops exactly there.
TEST(VideoDynamicValueReadout, ALineTooWideShrinksToNoLessThanThreeTenths) {
    VideoDynamicValueReadout readout;
    readout.setText(QStringLiteral("00:00:12.34"));
    EXPECT_EQ(readout.accessibleName(), QStringLiteral("Текущее значение: 00:00:12.34"));
    readout.resize(2000, 42);
    EXPECT_EQ(readout.drawnSize(), 22);
    readout.resize(120, 42);
    EXPECT_LT(readout.drawnSize(), 22);
    EXPECT_GT(readout.drawnSize(), 22 * 0.3);
    readout.setText(QString(200, QLatin1Char('8')));
    EXPECT_DOUBLE_EQ(readout.drawnSize(), 22 * 0.3);
}

// ---------------------------------------------------------------------------------------------
// Timing and on-video editing

TEST_F(VideoDynamicInspectorTest, TheTimeFieldsKeepAFrameBetweenStartAndEnd) {
    store({overlayOf(1, 10, 15)});
    select(1);
    // One frame is 1/30 s, about 0.0333. The start may go up to 15 − 0.0333 = 14.9667 and the end
    // down to 10 + 0.0333 = 10.0333, so the block cannot become shorter than a frame. The outer
    // bounds are 0 and the length of the video.
    const ScrubbableTimeField::Parameters start = inspector->startField().parameters();
    const ScrubbableTimeField::Parameters end = inspector->endField().parameters();
    EXPECT_EQ(start.lower, 0);
    EXPECT_NEAR(start.upper, 14.9667, 1e-4);
    EXPECT_NEAR(start.step, 1.0 / 30, 1e-9);
    EXPECT_NEAR(end.lower, 10.0333, 1e-4);
    EXPECT_DOUBLE_EQ(end.upper, model.duration());

    // Calls the field's callbacks in the order of a real scrub: editing begins, values arrive,
    // editing ends. The last value wins, and moving the start leaves the end at 15, so the block
    // gets shorter instead of shifting.
    inspector->startField().onEditingChanged(true);
    inspector->startField().onCommit(11);
    inspector->startField().onCommit(12);
    inspector->startField().onEditingChanged(false);
    settle();
    EXPECT_EQ(stored(1).start, 12);
    EXPECT_EQ(stored(1).end, 15);
}

TEST_F(VideoDynamicInspectorTest, TheOnVideoButtonClosesAndReopensEditing) {
    store({overlayOf(1, 0, 5)});
    select(1);
    auto& button = child<QPushButton>(QStringLiteral("videoDynamic.edit"));
    // Selecting the overlay has already opened editing on the video, so the first click closes it
    // and the second opens it again. The button's text names the next action, and the overlay is
    // still the selected one at the end.
    EXPECT_TRUE(dynamics().isEditingVideoDynamic.get());
    EXPECT_EQ(button.text(), QStringLiteral("Готово"));
    button.click();
    settle();
    EXPECT_FALSE(dynamics().isEditingVideoDynamic.get());
    EXPECT_EQ(button.text(), QStringLiteral("Переместить на видео"));
    button.click();
    settle();
    EXPECT_TRUE(dynamics().isEditingVideoDynamic.get());
    EXPECT_EQ(dynamics().selectedVideoDynamicID(), id(1));
}

// Hiding the page is the only event that ends the typing here: no Enter is pressed and no other
// widget is clicked. The draft must be stored and the adjustment closed, or later edits would join
// the same open step.
TEST_F(VideoDynamicInspectorTest, LeavingThePageCommitsTypingAndClosesTheAdjustment) {
    store({overlayOf(1, 0, 5)});
    select(1);
    const std::size_t before = model.undoCount();
    typeInto(inspector->toField(), QStringLiteral("64"));
    EXPECT_TRUE(dynamics().isAdjustingVideoDynamic.get());
    inspector->hide();
    settle();
    EXPECT_EQ(stored(1).toValue, 64);
    EXPECT_FALSE(dynamics().isAdjustingVideoDynamic.get());
    EXPECT_EQ(model.undoCount(), before + 1);
}

TEST_F(VideoDynamicInspectorTest, EverythingBelowTheHeaderWaitsWhileTheEditorIsBusy) {
    store({overlayOf(1, 0, 5)});
    // The flag is a plain variable, so the page learns of the change through the notification.
    // Events are run by hand because settle waits for an idle editor and would fail here.
    busy = true;
    model.notifyWillChange(Topic::jobs);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(child<QWidget>(QStringLiteral("videoDynamic.editing")).isEnabled());
    busy = false;
    model.notifyWillChange(Topic::jobs);
    settle();
    EXPECT_TRUE(child<QWidget>(QStringLiteral("videoDynamic.editing")).isEnabled());
}

// ---------------------------------------------------------------------------------------------
// Style

TEST_F(VideoDynamicInspectorTest, TheFontButtonNamesTheStoredFontAndWarnsOfAMissingOne) {
    VideoDynamicOverlay counter = overlayOf(1, 0, 5);
    store({counter});
    select(1);
    // Both widgets are looked up once and read after each later store, so the style editor has to
    // update them in place.
    auto& warning = styleChild<QWidget>(QStringLiteral("style.fontWarning"));
    auto& name = styleChild<QLabel>(QStringLiteral("style.fontName"));
    EXPECT_EQ(name.toolTip(), QStringLiteral("Системный шрифт"));
    EXPECT_FALSE(warning.isVisibleTo(inspector.get()));
    EXPECT_EQ(style().fontButton().accessibleName(), QStringLiteral("Шрифт счётчика"));

    // No installed font has this name. The overlay keeps it, the warning quotes it, and the text
    // is drawn with the system font meanwhile.
    counter.style.fontName = QStringLiteral("NoSuchFont-Regular");
    store({counter});
    EXPECT_TRUE(warning.isVisibleTo(inspector.get()));
    EXPECT_EQ(styleChild<QLabel>(QStringLiteral("style.fontWarningText")).text(),
              QStringLiteral("Шрифт недоступен. Используется системный; сохранено имя: "
                             "NoSuchFont-Regular"));
    EXPECT_EQ(name.toolTip(), QStringLiteral("NoSuchFont-Regular"));

    // The style stores the PostScript name, DejaVuSerif, while the tooltip shows the family name,
    // DejaVu Serif. A name that resolves to an installed font also clears the warning.
    counter.style.fontName = QStringLiteral("DejaVuSerif");
    store({counter});
    EXPECT_FALSE(warning.isVisibleTo(inspector.get()));
    EXPECT_EQ(name.toolTip(), QStringLiteral("DejaVu Serif"));
}

// The plain button counts as active while underline is on, because underline is not one of the
// traits it stands for. Pressing it therefore clears bold and leaves underline as it was.
TEST_F(VideoDynamicInspectorTest, TraitButtonsEditTheStyleOneStepPerPress) {
    VideoDynamicOverlay counter = overlayOf(1, 0, 5);
    counter.style.underline = true;
    store({counter});
    select(1);
    auto& plain = styleChild<QPushButton>(QStringLiteral("style.plain"));
    auto& underline = styleChild<QToolButton>(QStringLiteral("style.underline"));
    auto& bold = styleChild<QToolButton>(QStringLiteral("style.bold"));
    EXPECT_TRUE(plain.property("active").toBool());
    EXPECT_TRUE(underline.property("active").toBool());
    EXPECT_FALSE(bold.property("active").toBool());
    EXPECT_FALSE(underline.isCheckable()); // no selected state for assistive tools here
    EXPECT_EQ(underline.accessibleDescription(), QStringLiteral("Включено"));
    EXPECT_TRUE(plain.toolTip().isEmpty());

    // Each press is a step of its own, even when the second one takes the style back to where it
    // began.
    const std::size_t before = model.undoCount();
    bold.click();
    settle();
    EXPECT_TRUE(stored(1).style.bold);
    EXPECT_FALSE(plain.property("active").toBool());
    bold.click();
    settle();
    EXPECT_FALSE(stored(1).style.bold);
    EXPECT_EQ(model.undoCount(), before + 2);

    bold.click();
    settle();
    plain.click();
    settle();
    EXPECT_FALSE(stored(1).style.bold);
    EXPECT_TRUE(stored(1).style.underline);
}

TEST_F(VideoDynamicInspectorTest, ThePlateRowsFollowThePlateAndItsMode) {
    VideoDynamicOverlay counter = overlayOf(1, 0, 5);
    counter.style.backgroundEnabled = true;
    counter.style.backgroundOpacity = 0.4;
    counter.style.cornerRadius = 17;
    store({counter});
    select(1);
    // Measures against the page, so a row counts as hidden when the container that holds the plate
    // rows is hidden.
    const auto visible = [&](const QString& name) {
        return styleChild<QWidget>(name).isVisibleTo(inspector.get());
    };
    EXPECT_EQ(styleChild<QCheckBox>(QStringLiteral("style.plateEnabled")).text(),
              QStringLiteral("Плашка под числом"));
    EXPECT_EQ(styleChild<QLabel>(QStringLiteral("style.plateColorCaption")).text(),
              QStringLiteral("Цвет плашки"));
    EXPECT_FALSE(visible(QStringLiteral("style.plateBlur")));
    EXPECT_TRUE(visible(QStringLiteral("style.plateOpacity")));

    // Blur mode turns the plate into tinted glass: the colour's caption and accessible name
    // change, and the blur row appears.
    counter.style.backgroundMode = VideoTextBackgroundMode::blur;
    store({counter});
    EXPECT_EQ(styleChild<QLabel>(QStringLiteral("style.plateColorCaption")).text(),
              QStringLiteral("Оттенок стекла"));
    EXPECT_EQ(style().plateColorButton().accessibleName(), QStringLiteral("Оттенок стекла"));
    EXPECT_TRUE(visible(QStringLiteral("style.plateBlur")));
    // Opacity, then blur, then the paddings.
    QLayout* rows = styleChild<QWidget>(QStringLiteral("style.plateRows")).layout();
    // Compares positions in the layout, which hold the order of the rows whatever their pixel
    // geometry is.
    const int opacity = rows->indexOf(&styleChild<QWidget>(QStringLiteral("style.plateOpacity")));
    const int blur = rows->indexOf(&styleChild<QWidget>(QStringLiteral("style.plateBlur")));
    const int padding = rows->indexOf(&styleChild<QWidget>(QStringLiteral("style.platePadding")));
    EXPECT_LT(opacity, blur);
    EXPECT_LT(blur, padding);

    // Switching the plate off only hides its rows. Opacity 0.4, radius 17 and the blur mode stay
    // in the overlay, so switching it on again shows the plate with its former settings.
    styleChild<QCheckBox>(QStringLiteral("style.plateEnabled")).click();
    settle();
    EXPECT_FALSE(stored(1).style.backgroundEnabled);
    EXPECT_FALSE(visible(QStringLiteral("style.plateRows")));
    EXPECT_EQ(stored(1).style.backgroundOpacity, 0.4);
    EXPECT_EQ(stored(1).style.cornerRadius, 17);
    EXPECT_EQ(stored(1).style.backgroundMode, VideoTextBackgroundMode::blur);
    styleChild<QCheckBox>(QStringLiteral("style.plateEnabled")).click();
    settle();
    EXPECT_TRUE(visible(QStringLiteral("style.plateRows")));
    EXPECT_EQ(styleChild<FilledValueControl>(QStringLiteral("style.cornerRadius")).value(), 17);
}

// The width is stored as a fraction of 1 and shown times 100, so 0.35 reads as 35 %.
TEST_F(VideoDynamicInspectorTest, TheWidthRowShowsPercentsOfTheBlock) {
    VideoDynamicOverlay counter = overlayOf(1, 0, 5);
    counter.width = 0.35;
    store({counter});
    select(1);
    auto& width = styleChild<FilledValueControl>(QStringLiteral("style.width"));
    EXPECT_EQ(width.parameters().title, QStringLiteral("Ширина блока"));
    EXPECT_EQ(width.accessibleName(), QStringLiteral("Ширина динамического блока"));
    EXPECT_EQ(width.parameters().lower, 0.01);
    EXPECT_EQ(width.parameters().upper, 1);
    EXPECT_EQ(width.parameters().scale, 100);
    EXPECT_EQ(width.parameters().unit, QStringLiteral("%"));
    EXPECT_DOUBLE_EQ(width.value(), 0.35);
    // Calls the callback directly with a value below the control's lower bound; the stored width
    // must still be raised to 0.01.
    width.onChange(0.001);
    settle();
    EXPECT_EQ(stored(1).width, 0.01);
}

TEST_F(VideoDynamicInspectorTest, ASizeDragAndAColourVisitAreOneUndoStepEach) {
    VideoDynamicOverlay counter = overlayOf(1, 0, 5);
    counter.style.fontSize = 44;
    store({counter});
    select(1);
    auto& size = styleChild<FilledValueControl>(QStringLiteral("style.size"));
    const std::size_t before = model.undoCount();
    // The drag goes from 44 to 60 and back to 44 before it ends, and still leaves exactly one undo
    // step.
    size.onEditingChanged(true);
    size.onChange(60);
    settle();
    EXPECT_EQ(stored(1).style.fontSize, 60);
    size.onChange(44);
    size.onEditingChanged(false);
    settle();
    EXPECT_EQ(model.undoCount(), before + 1);

    // The same row again, now with real pointer events on its bar. The press, the two moves and
    // the release add one more step, and undoing it returns the size to 44.
    QWidget& bar = size.input();
    test::press(bar, QPointF(4, bar.height() / 2.0));
    test::move(bar, QPointF(bar.width() * 0.6, bar.height() / 2.0));
    test::move(bar, QPointF(bar.width() * 0.3, bar.height() / 2.0));
    test::release(bar, QPointF(bar.width() * 0.3, bar.height() / 2.0));
    settle();
    EXPECT_NE(stored(1).style.fontSize, 44);
    EXPECT_EQ(model.undoCount(), before + 2);
    model.undo();
    settle();
    EXPECT_EQ(stored(1).style.fontSize, 44);

    EditorColorButton& color = style().textColorButton();
    EXPECT_EQ(color.accessibleName(), QStringLiteral("Цвет текста"));
    // The undo above took the count back to one past the start, so the colour visit brings it to
    // two. Both colours arrive within one editing session, so they share a step and the last one
    // is stored.
    color.editing(true);
    color.changed(VideoRGBA{1, 0, 0, 1});
    color.changed(VideoRGBA{0, 1, 0, 1});
    color.editing(false);
    settle();
    EXPECT_EQ(stored(1).style.textColor, (VideoRGBA{0, 1, 0, 1}));
    EXPECT_EQ(model.undoCount(), before + 2);
}

TEST_F(VideoDynamicInspectorTest, AFontChosenInTheListIsStoredAsOneStep) {
    store({overlayOf(1, 0, 5)});
    select(1);
    const std::size_t before = model.undoCount();
    style().fontButton().click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(style().showsFonts());
    FontPicker& picker = *style().fontPicker();
    // The index is −1 when the family is not listed, so the next line stops the test before a row
    // that does not exist is clicked.
    const int serif = int(picker.shownFamilies().indexOf(QStringLiteral("DejaVu Serif")));
    ASSERT_GE(serif, 0);
    picker.clickRow(serif);
    settle();
    // Choosing a font closes the list, stores the PostScript name of the family's regular face and
    // costs one undo step.
    EXPECT_FALSE(style().showsFonts());
    EXPECT_EQ(stored(1).style.fontName, QStringLiteral("DejaVuSerif"));
    EXPECT_EQ(model.undoCount(), before + 1);
}

// ---------------------------------------------------------------------------------------------
// The font list of the dynamic overlays, on the tests' own fonts

TEST(VideoDynamicFontList, ListsFamiliesWithARegularFaceAndFiltersAsTyped) {
    FontPicker picker(std::nullopt, QStringLiteral("00:12"),
                      FontPicker::Options::dynamicOverlays());
    picker.show();
    // With an empty search field the full list is shown; it is kept for the comparison with the
    // space query at the end.
    const QStringList all = picker.shownFamilies();
    EXPECT_TRUE(all.contains(QStringLiteral("DejaVu Serif")));
    EXPECT_TRUE(all.contains(QStringLiteral("DejaVu Sans Mono")));
    EXPECT_FALSE(all.contains(QStringLiteral("DejaVu Sans"))); // its bold face only
    EXPECT_TRUE(picker.searchField().accessibleName().isEmpty());
    EXPECT_EQ(picker.findChild<QLabel*>(QStringLiteral("fontPicker.systemMark")), nullptr);

    const struct {
        QString query;
        QStringList shown;
    } cases[] = {
        {QStringLiteral("dejavu s"),
         {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("DejaVu Serif")}},
        {QStringLiteral("MONO"), {QStringLiteral("DejaVu Sans Mono")}},
        {QStringLiteral("zzz"), {}},
    };
    // The filter matches any part of the family name and ignores case. The row for the system font
    // is not part of the filtered list, so it stays visible even when nothing matches.
    for (const auto& c : cases) {
        picker.searchField().setText(c.query);
        EXPECT_EQ(picker.shownFamilies(), c.shown) << c.query.toStdString();
        EXPECT_TRUE(picker.systemRow().isVisible());
    }
    // A single space is a real query and is not trimmed away: the list must then hold exactly the
    // families that have a space in their name.
    picker.searchField().setText(QStringLiteral(" "));
    const QStringList spaced = picker.shownFamilies();
    EXPECT_FALSE(spaced.isEmpty());
    for (const QString& family : all)
        EXPECT_EQ(spaced.contains(family), family.contains(QLatin1Char(' ')))
            << family.toStdString();
}

TEST(VideoDynamicFontList, OnlyTheRegularFacesPostScriptNameCarriesTheMark) {
    // None of these may mark a row: a family name, the PostScript name of a bold face, and the
    // right name in the wrong case. The stored name must equal the regular face's PostScript name
    // exactly.
    for (const QString& stored : {QStringLiteral("DejaVu Serif"), QStringLiteral("DejaVuSans-Bold"),
                                  QStringLiteral("dejavuserif")}) {
        FontPicker picker(stored, QString(), FontPicker::Options::dynamicOverlays());
        picker.show();
        EXPECT_FALSE(picker.markedRow()) << stored.toStdString();
    }

    std::vector<std::optional<QString>> chosen;
    FontPicker picker(QStringLiteral("DejaVuSerif"), QString(),
                      FontPicker::Options::dynamicOverlays());
    picker.onSelect = [&](const std::optional<QString>& name) { chosen.push_back(name); };
    picker.show();
    const std::optional<int> marked = picker.markedRow();
    // Checks that there is a value, not that it is nonzero, so a mark on row 0 passes too.
    ASSERT_TRUE(marked);
    EXPECT_EQ(picker.shownFamilies().value(*marked), QStringLiteral("DejaVu Serif"));
    // Clicking the row that is already marked still reports its name, and the system row reports
    // an empty optional, which stands for no stored font.
    picker.clickRow(*marked);
    picker.systemRow().click();
    EXPECT_EQ(chosen,
              (std::vector<std::optional<QString>>{QStringLiteral("DejaVuSerif"), std::nullopt}));
}

TEST(VideoDynamicFontList, TheSampleIsShownAsItIs) {
    // With the options for dynamic overlays, the sample line is passed through unchanged: an empty
    // text gets no substitute and blanks are not trimmed.
    const FontPicker::Options options = FontPicker::Options::dynamicOverlays();
    EXPECT_EQ(FontPicker::sampleLine(QString(), options), QString());
    EXPECT_EQ(FontPicker::sampleLine(QStringLiteral("  "), options), QStringLiteral("  "));
    EXPECT_EQ(FontPicker::sampleLine(QStringLiteral("00:00:05"), options),
              QStringLiteral("00:00:05"));
}

} // namespace
} // namespace morvane
