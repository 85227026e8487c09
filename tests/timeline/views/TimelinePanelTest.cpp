#include "timeline/views/TimelinePanel.h"

#include "controls/EditorTheme.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "timeline/editing/BaseTrackEditing.h"
#include "timeline/views/BaseTimelineSpanOverlay.h"
#include "timeline/views/BoundaryHandle.h"
#include "timeline/views/CursorTimecodePopover.h"
#include "timeline/views/KeyframeLane.h"
#include "timeline/views/MainStripLayers.h"
#include "timeline/views/MainStripView.h"
#include "timeline/views/SpanRenamePopover.h"
#include "timeline/views/TimelineCursorOverlay.h"
#include "timeline/views/TimelineGeometry.h"
#include "timeline/views/TimelineInputView.h"
#include "timeline/views/TimelineLabelGeometry.h"
#include "timeline/views/TimelineLaneView.h"
#include "timeline/views/TimelineRuler.h"
#include "timeline/views/TimelineSpanTags.h"
#include "timeline/views/TimelineTimeReadout.h"
#include "timeline/views/TimelineTimecodeButton.h"
#include "timeline/views/TimelineTrimGrip.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string_view>

namespace morvane {
namespace {

using test::waitUntil;

// 10 s of 320x180 at 25 fps with a key frame every second and a 440 Hz tone.
QString tenSeconds() {
    return test::MediaFixtures::make(
        QStringLiteral("timeline-panel-10s.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=320x180:rate=25:duration=10"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=frequency=440:sample_rate=48000:duration=10"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
         QStringLiteral("-g"), QStringLiteral("25"), QStringLiteral("-pix_fmt"),
         QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"),
         QStringLiteral("-shortest")});
}

// A press, moves and a release at fixed screen positions, with the event loop running between
// them as it does while a hand drags, so the panel re-lays itself out under the pointer.
void drag(QWidget& widget, QPoint from, QPoint to) {
    const QPointF start = widget.mapToGlobal(QPointF(from));
    const QPointF end = widget.mapToGlobal(QPointF(to));
    const auto send = [&](QEvent::Type type, QPointF global, Qt::MouseButtons buttons) {
        QMouseEvent event(type, widget.mapFromGlobal(global), global, Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(&widget, &event);
        test::runEventsFor(5);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    for (int step = 1; step <= 4; ++step)
        send(QEvent::MouseMove, start + (end - start) * step / 4, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, end, Qt::NoButton);
}

void click(QWidget& widget, QPoint at) {
    drag(widget, at, at);
}

// The paint events each widget of the application receives while it is installed.
class PaintsPerWidget : public QObject {
public:
    PaintsPerWidget() { qApp->installEventFilter(this); }
    ~PaintsPerWidget() override { qApp->removeEventFilter(this); }

    int of(const QObject* widget) const {
        const auto found = paints.find(widget);
        return found == paints.end() ? 0 : found->second;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints[watched];
        return false;
    }

private:
    std::map<const QObject*, int> paints;
};

void clickTag(TimelineSpanTags& tags, std::size_t index) {
    const QPointF inside = tags.tags()[index].rect.topLeft() + QPointF(3, 4);
    click(tags, inside.toPoint());
}

class TimelinePanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        model->dialogs.askDiscardChanges = [] { return DiscardChangesAnswer::discard; };
        model->openVideo(tenSeconds());
        ASSERT_TRUE(waitUntil([&] {
            return !model->loadJob() && !model->isLoadingVideo && !model->isAnalyzingKeyframes;
        }));
        ASSERT_NEAR(model->duration(), 10, 0.05);
        model->storeBaseTimeline(BaseTimeline::identity(model->duration()));
        panel.resize(840, 260);
        panel.show();
        settle();
    }

    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !model->isBusy(); }));
        test::runEventsFor(20);
    }

    // The main track cut at 3 s and 6 s.
    void cutIntoThree() {
        for (const double at : {3.0, 6.0}) {
            model->storeCurrentTime(at);
            model->baseTrack().splitBaseVideoAtPlayhead();
            settle();
        }
        ASSERT_EQ(model->baseTimeline.get()->spans.size(), 3u);
    }

    double stripWidth() { return panel.strip().width(); }

    std::unique_ptr<EditorViewModel> model =
        std::make_unique<EditorViewModel>(test::editorOptions());
    TimelinePanel panel{*model, model->componentRegistry().get<InsertionMenuEditing>(),
                        model->componentRegistry().get<BaseMediaImportEditing>()};
};

TEST_F(TimelinePanelTest, ATrimGripDragIsOneUndoStepMeasuredFromItsStart) {
    cutIntoThree();
    BaseTimelineSpanOverlay& spans = panel.strip().spans();
    // A click beside the tags reaches the strip; on the middle part's tag it selects that part.
    EXPECT_FALSE(spans.tags().tagAt(spans.tags().tags()[1].rect.topLeft() - QPointF(2, 0)));
    clickTag(spans.tags(), 1);
    const QUuid middle = model->baseTimeline.get()->spans[1].id;
    ASSERT_EQ(model->selectedTimelineID(TimelineSelection::Kind::base), middle);
    settle();
    ASSERT_TRUE(spans.startGrip().isVisible());

    const double duration = model->duration();
    const double width = stripWidth();
    const std::size_t undoSteps = model->undoCount();
    const QPoint centre = spans.startGrip().rect().center();
    drag(spans.startGrip(), centre, centre + QPoint(50, 0));
    settle();
    // The factor of points to seconds is the one of the drag's start, however long the
    // timeline became meanwhile.
    const auto& trimmed = model->baseTimeline.get()->spans[1];
    EXPECT_EQ(trimmed.id, middle);
    EXPECT_NEAR(trimmed.sourceStart, 3 + 50 * duration / width, 1e-6);
    EXPECT_NEAR(model->duration(), duration - 50 * duration / width, 1e-6);
    EXPECT_EQ(model->undoCount(), undoSteps + 1);
    EXPECT_FALSE(model->baseTrack().isAdjustingBaseTimeline());

    // A drag of the end grip back and forth to its start leaves the document as it was.
    const BaseTimeline before = *model->baseTimeline.get();
    const QPoint end = spans.endGrip().rect().center();
    drag(spans.endGrip(), end, end + QPoint(-40, 0));
    settle();
    drag(spans.endGrip(), end, end);
    settle();
    model->undo();
    settle();
    EXPECT_EQ(*model->baseTimeline.get(), before);
    model->undo();
    settle();
    EXPECT_NEAR(model->baseTimeline.get()->spans[1].sourceStart, 3, 1e-9);
    EXPECT_TRUE(model->checkInvariants().isEmpty())
        << model->checkInvariants().join('\n').toStdString();
}

TEST_F(TimelinePanelTest, DraggingTheHandlesMovesInAndOutByTheDraggedShareOfTheTimeline) {
    const double duration = model->duration();
    const double width = stripWidth();
    BoundaryHandle& out = panel.strip().outHandle();
    drag(out, {15, 8}, {15 - 100, 8});
    settle();
    EXPECT_NEAR(model->outPoint, duration - 100 * duration / width, 1.0 / 25);
    EXPECT_FALSE(out.isDragging());

    BoundaryHandle& in = panel.strip().inHandle();
    drag(in, {15, 8}, {15 + 84, 8});
    settle();
    EXPECT_NEAR(model->inPoint, 84 * duration / width, 1.0 / 25);
    // The playhead follows the dragged point.
    EXPECT_NEAR(model->currentTime, model->inPoint, 1.0 / 25);

    // The band's stem takes the pointer; beside the stem the strip below gets it.
    EXPECT_TRUE(in.mask().contains(QPoint(15, 40)));
    EXPECT_FALSE(in.mask().contains(QPoint(3, 40)));
    EXPECT_TRUE(in.mask().contains(QPoint(3, 10)));
}

TEST_F(TimelinePanelTest, AClickOnTheRulerSeeksAndOnTheStripSelectsThePartThere) {
    cutIntoThree();
    QWidget& content = *panel.scrollArea().widget();
    const double width = content.width();
    // The ruler lets the click through to the input layer behind the lanes.
    const QPoint onRuler(int(width * 0.25), 10);
    QWidget* target = content.childAt(onRuler);
    ASSERT_NE(target, nullptr);
    EXPECT_NE(qobject_cast<TimelineInputView*>(target), nullptr);
    click(*target, target->mapFrom(&content, onRuler));
    settle();
    EXPECT_NEAR(model->currentTime, 2.5, 1.0 / 25);

    TimelineInputView& strip = panel.strip().input();
    click(strip, {int(strip.width() * 0.75), 40});
    settle();
    EXPECT_NEAR(model->currentTime, 7.5, 1.0 / 25);
    EXPECT_EQ(model->selectedTimelineID(TimelineSelection::Kind::base),
              model->baseTimeline.get()->spans[2].id);
    EXPECT_EQ(panel.window()->focusWidget(), &strip);
    EXPECT_TRUE(TimelineInputView::takesDeletion(&strip));

    // A drag that leaves the strip to the left stops at 0.
    drag(strip, {100, 40}, {-300, 40});
    settle();
    EXPECT_DOUBLE_EQ(model->currentTime, 0);

    // While busy the strip takes no clicks.
    bool busy = true;
    model->activity().add(EditorActivity::Kind::modal, QStringLiteral("testModal"),
                          [&] { return busy; });
    model->storeInPoint(model->inPoint.get());
    test::runEventsFor(20);
    EXPECT_FALSE(panel.strip().isEnabled());
    busy = false;
}

TEST_F(TimelinePanelTest, TypedTimecodeMovesThePlayheadWithinTheTimelineOnly) {
    TimelineTimeReadout& readout = panel.readout();
    struct Case {
        const char* text;
        bool accepted;
        double time;
    };
    const double end = model->duration();
    const QString atEnd = QString::number(end, 'f', 4);
    const Case cases[] = {
        {"5", true, 5},   {"0:07,5", true, 7.5}, {"0:75", false, 0}, {"", false, 0},
        {"-1", false, 0}, {"0:0:0:1", false, 0}, {"99", false, 0},
    };
    for (const Case& each : cases) {
        model->storeCurrentTime(0.0);
        settle();
        readout.openTimecodeEditor();
        CursorTimecodePopover* editor = readout.timecodeEditor();
        ASSERT_NE(editor, nullptr);
        editor->field().setText(QString::fromUtf8(each.text));
        editor->go();
        settle();
        EXPECT_EQ(readout.timecodeEditor() == nullptr || !readout.timecodeEditor()->isVisible(),
                  each.accepted)
            << each.text;
        if (each.accepted) {
            EXPECT_NEAR(model->currentTime, each.time, 1e-6) << each.text;
        } else {
            EXPECT_TRUE(editor->showsInvalidMessage()) << each.text;
            EXPECT_DOUBLE_EQ(model->currentTime, 0) << each.text;
            editor->close();
        }
    }
    // Half a millisecond of slack past the end, clamped to it.
    EXPECT_TRUE(readout.moveCursorToTimecode(QString::number(end + 0.0004, 'f', 4)));
    settle();
    EXPECT_NEAR(model->currentTime, end, 1e-6);
    EXPECT_FALSE(readout.moveCursorToTimecode(QString::number(end + 0.001, 'f', 4)));
    EXPECT_TRUE(readout.moveCursorToTimecode(atEnd));
}

TEST_F(TimelinePanelTest, TheCursorTimecodeShowsTheTimeAndAClickOnItOpensTheTypedEntry) {
    TimelineTimeReadout& readout = panel.readout();
    auto& button = readout.cursorButton();
    struct Case {
        double time;
        const char* text;
    };
    for (const Case& each : {Case{0, "00:00:00.000"}, Case{5.0334, "00:00:05.033"},
                             Case{3725.5, "01:02:05.500"}, Case{360000.25, "100:00:00.250"}}) {
        readout.refresh(each.time);
        EXPECT_EQ(button.text(), QString::fromUtf8(each.text));
        // Room for the text and a space on either side.
        const QFontMetrics metrics(button.font());
        EXPECT_GE(button.sizeHint().width(),
                  metrics.horizontalAdvance(button.text() + QStringLiteral("  ")))
            << each.text;
    }
    EXPECT_EQ(readout.totalText(), QStringLiteral("00:00:10.000"));

    model->storeCurrentTime(2.5);
    settle();
    EXPECT_EQ(button.text(), QStringLiteral("00:00:02.500"));
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), button.mapToGlobal(QPointF(at)), Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(&button, &event);
    };
    const QPoint inside = button.rect().center();
    // A closed entry goes at the next deferred deletion.
    const auto opened = [&] {
        return readout.timecodeEditor() && readout.timecodeEditor()->isVisible();
    };
    const QPoint outside = inside + QPoint(0, button.height());
    // A press that leaves the button before its release opens nothing.
    send(QEvent::MouseButtonPress, inside, Qt::LeftButton);
    send(QEvent::MouseMove, outside, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, outside, Qt::NoButton);
    test::runEventsFor(20);
    EXPECT_FALSE(opened());
    // A click opens the entry on the shown time.
    send(QEvent::MouseButtonPress, inside, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, inside, Qt::NoButton);
    test::runEventsFor(20);
    ASSERT_TRUE(opened());
    EXPECT_EQ(readout.timecodeEditor()->field().text(), QStringLiteral("00:00:02.500"));
    readout.timecodeEditor()->close();
    test::runEventsFor(20);
    EXPECT_FALSE(opened());
    // Space on the focused button opens it too.
    panel.activateWindow();
    button.setFocus(Qt::TabFocusReason);
    QTest::keyClick(&button, Qt::Key_Space);
    test::runEventsFor(20);
    ASSERT_TRUE(opened());
    readout.timecodeEditor()->close();
    test::runEventsFor(20);
    // Assistive tools see a button named with the time it shows, and can press it.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    readout.refresh(4.25);
    EXPECT_EQ(accessible->text(QAccessible::Name),
              QStringLiteral("Перейти к таймкоду, 00:00:04.250"));
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    test::runEventsFor(20);
    ASSERT_TRUE(opened());
    readout.timecodeEditor()->close();
    test::runEventsFor(20);

    // While the editor is busy the button is disabled and a click opens nothing.
    bool busy = true;
    model->activity().add(EditorActivity::Kind::modal, QStringLiteral("testModal"),
                          [&] { return busy; });
    model->storeCurrentTime(3.0);
    test::runEventsFor(20);
    EXPECT_FALSE(button.isEnabled());
    send(QEvent::MouseButtonPress, inside, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, inside, Qt::NoButton);
    test::runEventsFor(20);
    EXPECT_FALSE(opened());
    busy = false;
}

// While playing, a new time repaints the cursor's timecode alone: the button covers its own
// rectangle, so neither the readout nor the panel behind it are painted again, and a time of as
// many characters keeps the button's size.
TEST_F(TimelinePanelTest, ANewTimeRepaintsTheCursorTimecodeAlone) {
    TimelineTimeReadout& readout = panel.readout();
    QWidget& button = readout.cursorButton();
    readout.refresh(1.0);
    test::runEventsFor(30);
    const QRect geometry = button.geometry();
    PaintsPerWidget paints;
    for (const double time : {1.04, 1.08, 1.12}) {
        readout.refresh(time);
        test::runEventsFor(20);
    }
    EXPECT_EQ(readout.cursorButton().text(), QStringLiteral("00:00:01.120"));
    EXPECT_EQ(paints.of(&button), 3);
    EXPECT_EQ(paints.of(&readout), 0);
    EXPECT_EQ(paints.of(&panel), 0);
    EXPECT_EQ(button.geometry(), geometry);
}

// A step of the playback cursor repaints the timeline's content only: its bottom layer is
// opaque, so the scroll area, its viewport and the panel behind them are not painted again.
TEST_F(TimelinePanelTest, ACursorStepRepaintsNothingBehindTheContent) {
    model->storeCurrentTime(2.0);
    settle();
    QScrollArea& area = panel.scrollArea();
    PaintsPerWidget paints;
    for (const double time : {2.5, 3.0, 3.5}) {
        model->storeCurrentTime(time);
        test::runEventsFor(20);
    }
    EXPECT_EQ(paints.of(&panel.cursor()), 3);
    for (const QWidget* behind : {area.widget(), area.viewport(), static_cast<QWidget*>(&area),
                                  static_cast<QWidget*>(&panel)})
        EXPECT_EQ(paints.of(behind), 0) << behind->metaObject()->className();
}

TEST_F(TimelinePanelTest, PartMenusAndToolbarFollowTheTrackAndTheBusyState) {
    BaseTimelineSpanOverlay& spans = panel.strip().spans();
    ASSERT_EQ(spans.tags().tags().size(), 1u);
    const auto actions = [&](const BaseTimelineSlice& slice) {
        std::unique_ptr<QMenu> menu(spans.partMenu(slice));
        QStringList enabled;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                enabled << action->text() + (action->isEnabled() ? "+" : "-");
        return enabled;
    };
    const auto slices = [&] { return model->baseTimeline.get()->slices(); };
    EXPECT_EQ(
        actions(slices()[0]),
        (QStringList{"Переименовать…+", "Вставить перед частью…+", "Заменить видеоряд части…+",
                     "Переместить влево-", "Переместить вправо-", "Удалить часть со сдвигом+"}));
    // Nothing selected: the delete button shows, disabled.
    EXPECT_FALSE(panel.deleteButton().isHidden());
    EXPECT_FALSE(panel.deleteButton().isEnabled());
    // Exactly 115.8 points of timeline without lanes.
    EXPECT_EQ(panel.scrollArea().height(), 116);

    cutIntoThree();
    EXPECT_EQ(
        actions(slices()[1]),
        (QStringList{"Переименовать…+", "Вставить перед частью…+", "Заменить видеоряд части…+",
                     "Переместить влево+", "Переместить вправо+", "Удалить часть со сдвигом+"}));
    bool busy = true;
    model->activity().add(EditorActivity::Kind::modal, QStringLiteral("testModal"),
                          [&] { return busy; });
    EXPECT_EQ(
        actions(slices()[1]),
        (QStringList{"Переименовать…-", "Вставить перед частью…+", "Заменить видеоряд части…+",
                     "Переместить влево-", "Переместить вправо-", "Удалить часть со сдвигом-"}));
    spans.startRenaming(slices()[1]);
    EXPECT_EQ(spans.renaming(), nullptr);
    busy = false;

    const auto trigger = [&](const BaseTimelineSlice& slice, const QString& item) {
        std::unique_ptr<QMenu> menu(spans.partMenu(slice));
        for (QAction* action : menu->actions())
            if (action->text() == item)
                action->trigger();
    };
    // The menu's move swaps the part with its neighbour in one undo step.
    const QUuid first = slices()[0].spanID;
    trigger(slices()[0], QStringLiteral("Переместить вправо"));
    settle();
    EXPECT_EQ(model->baseTimeline.get()->spans[1].id, first);

    // Inserting before a part and replacing its footage open the media panel for that part.
    QStringList panels;
    model->dialogs.choosePanelFile =
        [&](const EditorDialogs::FilePanel& panel) -> std::optional<QString> {
        panels << panel.title;
        return std::nullopt;
    };
    trigger(slices()[1], QStringLiteral("Вставить перед частью…"));
    trigger(slices()[2], QStringLiteral("Заменить видеоряд части…"));
    EXPECT_EQ(panels, (QStringList{QStringLiteral("Вставить на основную дорожку"),
                                   QStringLiteral("Заменить видеоряд")}));
    EXPECT_EQ(model->selectedTimelineID(TimelineSelection::Kind::base), slices()[2].spanID);
}

TEST_F(TimelinePanelTest, RenamingRefusesOverlongNamesAndAnEmptyNameRestoresTheAutomaticOne) {
    BaseTimelineSpanOverlay& spans = panel.strip().spans();
    const BaseTimelineSlice slice = model->baseTimeline.get()->slices()[0];
    spans.startRenaming(slice);
    SpanRenamePopover* popover = spans.renaming();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->field().text().isEmpty());
    EXPECT_EQ(popover->field().placeholderText(), QStringLiteral("Видео 1"));

    popover->field().setText(QStringLiteral("  ") + QString(161, u'я'));
    EXPECT_FALSE(popover->saveButton().isEnabled());
    popover->commit();
    EXPECT_TRUE(popover->isVisible());
    EXPECT_FALSE(model->baseTimeline.get()->spans[0].name.has_value());

    popover->field().setText(QStringLiteral("  Вступление  "));
    EXPECT_TRUE(popover->saveButton().isEnabled());
    popover->commit();
    settle();
    EXPECT_EQ(model->baseTimeline.get()->spans[0].name, QStringLiteral("Вступление"));
    EXPECT_EQ(spans.renaming(), nullptr);

    spans.startRenaming(model->baseTimeline.get()->slices()[0]);
    ASSERT_NE(spans.renaming(), nullptr);
    EXPECT_EQ(spans.renaming()->field().text(), QStringLiteral("Вступление"));
    spans.renaming()->field().clear();
    spans.renaming()->commit();
    settle();
    EXPECT_FALSE(model->baseTimeline.get()->spans[0].name.has_value());
}

TEST_F(TimelinePanelTest, ALabelShowsThePartsLengthOnlyOnPartsWiderThan130Points) {
    BaseTimelineSlice slice;
    slice.displayEnd = 2.5;
    EXPECT_FALSE(BaseTimelineSpanOverlay::detail(slice, 130).has_value());
    EXPECT_EQ(BaseTimelineSpanOverlay::detail(slice, 130.5), QStringLiteral("00:00:02.500"));
}

TEST_F(TimelinePanelTest, ZoomingWidensTheContentRefinesTheRulerAndStaysInItsLimits) {
    model->storeCurrentTime(5.0);
    const double width = panel.contentWidth();
    const auto rulerStep = [&] {
        const auto& ticks = panel.ruler().ticks();
        return ticks.size() < 2 ? 0.0 : ticks[1].authored - ticks[0].authored;
    };
    const double coarse = rulerStep();
    EXPECT_FALSE(panel.zoomOutButton().isEnabled());
    panel.zoomIn();
    panel.zoomIn();
    settle();
    test::runEventsFor(60);
    EXPECT_DOUBLE_EQ(model->zoom, 4);
    EXPECT_DOUBLE_EQ(panel.contentWidth(), 4 * width);
    EXPECT_EQ(panel.strip().width(), int(std::round(4 * width)));
    EXPECT_LT(rulerStep(), coarse);
    // The zoom scrolled the playhead to the middle of the view.
    const TimelineVisibleRange window = panel.visibleWindow();
    EXPECT_NEAR(window.start + window.width / 2, panel.contentWidth() / 2, 2);
    EXPECT_TRUE(panel.zoomOutButton().isEnabled());

    // Without the waveform the zoom stops at 64.
    for (int i = 0; i < 10; ++i)
        panel.zoomIn();
    settle();
    EXPECT_DOUBLE_EQ(model->zoom, 64);
    EXPECT_FALSE(panel.zoomInButton().isEnabled());
    // Fitting IN–OUT = the whole timeline comes back to 1.
    panel.fitRange();
    settle();
    EXPECT_DOUBLE_EQ(model->zoom, 1);
}

TEST_F(TimelinePanelTest, TheKeyframePreferenceHidesTheDiamondsOnly) {
    KeyframeLane& lane = panel.strip().keyframeLane();
    EXPECT_TRUE(panel.showsKeyframes());
    EXPECT_FALSE(lane.isHidden());
    // The lane sits in the bottom 20 points of the strip.
    EXPECT_EQ(lane.geometry().bottom() + 1, panel.strip().height());
    const QRect before = panel.strip().layers().geometry();
    panel.toggleKeyframes();
    EXPECT_FALSE(panel.showsKeyframes());
    EXPECT_TRUE(lane.isHidden());
    EXPECT_EQ(panel.strip().layers().geometry(), before);
    panel.toggleKeyframes();
    EXPECT_FALSE(lane.isHidden());
}

TEST_F(TimelinePanelTest, TheLosslessStartMarkShowsOnlyWhenInLiesOffAKeyframe) {
    MainStripLayers& layers = panel.strip().layers();
    model->updateIn(2.5, false);
    settle();
    ASSERT_TRUE(layers.state().losslessStartX.has_value());
    EXPECT_NEAR(*layers.state().losslessStartX, 2 * stripWidth() / model->duration(), 1);
    model->updateIn(2.0, false);
    settle();
    EXPECT_FALSE(layers.state().losslessStartX.has_value());
    model->storeExportMode(ExportMode::precise);
    model->updateIn(2.5, false);
    settle();
    EXPECT_FALSE(layers.state().losslessStartX.has_value());
}

// Records the rectangles a widget repaints.
class PaintSpy : public QObject {
public:
    explicit PaintSpy(QWidget& widget) { widget.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            for (const QRect& rect : static_cast<QPaintEvent*>(event)->region())
                rects.push_back(rect);
        return false;
    }
    std::vector<QRect> rects;
};

TEST_F(TimelinePanelTest, APlayheadMoveRepaintsOnlyTheCursorsSliverOfTheStrip) {
    cutIntoThree();
    // The thumbnails of the cut track arrive by a job of their own and repaint the whole strip.
    ASSERT_TRUE(waitUntil([&] { return !model->jobRegistry().isAnyRunning(); }));
    test::runEventsFor(20);
    PaintSpy strip(panel.strip().layers());
    PaintSpy cursor(panel.cursor());
    for (double at = 1; at < 9; at += 0.5) {
        model->storeCurrentTime(at);
        test::runEventsFor(5);
    }
    EXPECT_FALSE(cursor.rects.empty());
    // The cursor's line, and the cursor's "+" where it dips into the strip's top.
    for (const QRect& rect : strip.rects)
        EXPECT_TRUE(rect.width() < 20 || (rect.width() <= 32 && rect.bottom() < 4))
            << rect.x() << " " << rect.y() << " " << rect.width() << "x" << rect.height();
    EXPECT_NEAR(panel.cursor().cursorX(), 8.5 / model->duration() * panel.contentWidth(), 0.01);
}

// A lane view of a feature as the panel sees it: it only keeps the rows it was given.
class RecordingLaneView : public TimelineLaneView {
public:
    using TimelineLaneView::TimelineLaneView;
    void setRows(const TimelineLane::Rows& next) override { rows = next; }
    TimelineLane::Rows rows;
};

TEST_F(TimelinePanelTest, RegisteredLanesAddTheirHeightAndFreezeTheirRowsDuringTheirGesture) {
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    std::vector<TimelineIntervalLayout::Interval> bars{{a, 0, 2}, {b, 3, 5}};
    bool dragging = false;
    model->activity().add(EditorActivity::Kind::gesture, QStringLiteral("isAdjustingTestBars"),
                          [&] { return dragging; });
    RecordingLaneView* view = nullptr;
    TimelineLane lane;
    lane.kind = QStringLiteral("test");
    lane.order = 3;
    lane.items = [&](const EditorViewModel&) { return bars; };
    lane.gesture = QStringLiteral("isAdjustingTestBars");
    lane.height = [](const EditorViewModel&, const TimelineLane::Rows& rows) {
        return TimelineGeometry::stackedLaneHeight(int(rows.size()));
    };
    lane.makeView = [&](QWidget* parent) { return view = new RecordingLaneView(parent); };
    EXPECT_EQ(panel.laneRows(QStringLiteral("test")), nullptr);
    panel.addLane(lane);
    settle();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->rows, (TimelineLane::Rows{{a, b}}));
    EXPECT_DOUBLE_EQ(panel.effectLanesHeight(), 31);
    EXPECT_EQ(panel.scrollArea().height(), int(std::round(115.8 + 31)));
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->width(), panel.strip().width());

    // Dragged into an overlap: the rows of the drag's start stay until it ends.
    dragging = true;
    bars[0].end = 4;
    model->storeInPoint(model->inPoint.get());
    settle();
    EXPECT_EQ(view->rows, (TimelineLane::Rows{{a, b}}));
    dragging = false;
    model->storeInPoint(model->inPoint.get());
    settle();
    EXPECT_EQ(view->rows, (TimelineLane::Rows{{a}, {b}}));
    EXPECT_DOUBLE_EQ(panel.effectLanesHeight(), 59);

    // Many rows: the area shows 168 points of lanes and scrolls the rest.
    for (int i = 0; i < 10; ++i)
        bars.push_back({QUuid::createUuid(), 0, 9});
    model->storeInPoint(model->inPoint.get());
    settle();
    EXPECT_GT(panel.effectLanesHeight(), 168);
    EXPECT_EQ(panel.scrollArea().height(), int(std::round(115.8 + 168)));
    // Without items the lane hides and takes no room.
    bars.clear();
    model->storeInPoint(model->inPoint.get());
    settle();
    EXPECT_DOUBLE_EQ(panel.effectLanesHeight(), 0);
    EXPECT_FALSE(view->isVisible());
}

// Screenshots of the panel for the gallery: the unedited track with keyframes, the IN–OUT band
// and the lossless start mark at zoom 1; three parts, one selected, at zoom 4.
TEST_F(TimelinePanelTest, GalleryOfThePanel) {
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/gallery");
    ASSERT_TRUE(QDir().mkpath(folder));
    // On the window's panel colour, as the editor shows it.
    QPalette dark = panel.palette();
    dark.setColor(QPalette::Window, EditorTheme::surface());
    panel.setPalette(dark);
    panel.setAutoFillBackground(true);
    const auto thumbnailsMade = [&] {
        for (const auto& thumbnail : model->thumbnails.get())
            if (!thumbnail.image)
                return false;
        return !model->thumbnails->empty() &&
               !model->jobRegistry().job(MappedBaseThumbnails::jobSlot);
    };
    model->refreshBaseTimelineArtifacts();
    ASSERT_TRUE(waitUntil(thumbnailsMade));
    model->updateIn(2.5, false);
    model->updateOut(8.2, false);
    model->storeCurrentTime(4.0);
    settle();
    ASSERT_TRUE(panel.grab().save(folder + QStringLiteral("/timeline-panel-zoom1.png")));

    cutIntoThree();
    clickTag(panel.strip().spans().tags(), 1);
    model->storeCurrentTime(4.5);
    panel.zoomIn();
    panel.zoomIn();
    settle();
    test::runEventsFor(60);
    ASSERT_TRUE(waitUntil(thumbnailsMade));
    test::runEventsFor(20);
    ASSERT_TRUE(panel.grab().save(folder + QStringLiteral("/timeline-panel-zoom4-parts.png")));
}

// The playback cursor is drawn on whole device pixels: a step too small to reach the next pixel
// repaints nothing, a longer one repaints the old and the new cursor only, and the cursor keeps
// the exact position it was given.
TEST(TimelineCursorOverlayPainting, OnlyAMoveToAnotherPixelRepaintsAndOnlyTheCursor) {
    QWidget window;
    window.resize(800, 120);
    auto* cursor = new TimelineCursorOverlay(&window);
    cursor->setGeometry(window.rect());
    cursor->setCursor(100.2, 30, 30);
    window.show();
    test::runEventsFor(100);

    struct Paints : QObject {
        int count = 0;
        QRect area;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                ++count;
                area |= static_cast<QPaintEvent*>(event)->rect();
            }
            return false;
        }
    } paints;
    cursor->installEventFilter(&paints);
    for (const double x : {100.3, 100.4, 99.8})
        cursor->setCursor(x, 30, 30);
    test::runEventsFor(50);
    EXPECT_EQ(paints.count, 0);
    EXPECT_DOUBLE_EQ(cursor->cursorX(), 99.8);

    cursor->setCursor(103.6, 30, 30);
    test::runEventsFor(50);
    EXPECT_EQ(paints.count, 1);
    EXPECT_LE(paints.area.width(), 20);
    EXPECT_DOUBLE_EQ(cursor->cursorX(), 103.6);
}

// Puts `window` on the timeline panel's colours, with the readout's text colour: its palette.
QPalette onTimelineColours(QWidget& window) {
    window.setAutoFillBackground(true);
    QPalette colours = window.palette();
    colours.setColor(QPalette::Window, EditorTheme::surface());
    colours.setColor(QPalette::ButtonText, EditorTheme::primary());
    window.setPalette(colours);
    return colours;
}

// At rest the painted timecode looks exactly as the style's auto-raised tool button with the
// same text and font: the glyphs stand where the style's centred text puts them, on the colour of
// what lies behind. Enabled and disabled, with the readout's monospaced font and a proportional
// one, for times of several lengths.
TEST(TimelineTimecodeButtonPainting, AtRestItLooksAsTheStylesToolButtonWithTheSameText) {
    QWidget window;
    const QPalette colours = onTimelineColours(window);
    auto* painted = new TimelineTimecodeButton(&window);
    auto* styled = new QToolButton(&window);
    styled->setAutoRaise(true);
    painted->setPalette(colours);
    styled->setPalette(colours);
    window.resize(400, 100);
    painted->move(20, 10);
    styled->move(20, 50);
    window.show();
    // The pointer away from both: at rest.
    QTest::mouseMove(&window, QPoint(390, 95));
    test::runEventsFor(20);
    const QFont fonts[] = {TimelineLabelGeometry::interfaceFont(11, QFont::Medium, true),
                           TimelineLabelGeometry::interfaceFont(13, QFont::Normal, false)};
    for (const QFont& font : fonts)
        for (const char* text : {"00:00:05.033", "01:02:59.999", "100:00:00.250"})
            for (const bool enabled : {true, false}) {
                for (QWidget* button :
                     {static_cast<QWidget*>(painted), static_cast<QWidget*>(styled)}) {
                    button->setFont(font);
                    button->setEnabled(enabled);
                }
                painted->setText(QString::fromUtf8(text));
                styled->setText(QString::fromUtf8(text));
                ASSERT_EQ(painted->sizeHint(), styled->sizeHint()) << text;
                painted->resize(painted->sizeHint());
                styled->resize(styled->sizeHint());
                const QImage mine = painted->grab().toImage().convertToFormat(QImage::Format_RGB32);
                const QImage theirs =
                    styled->grab().toImage().convertToFormat(QImage::Format_RGB32);
                EXPECT_EQ(mine, theirs)
                    << text << " " << font.family().toStdString() << (enabled ? "" : " disabled");
            }
}

// A new time of as many characters draws only the characters that changed or moved, and what is
// then on screen is what a whole repaint draws: the last digit, digits in the middle, every
// digit, in the readout's monospaced font and a proportional one whose digits move.
TEST(TimelineTimecodeButtonPainting, ANewTimeRedrawsOnlyItsChangedCharactersAsAWholeRepaint) {
    QWidget window;
    const QPalette colours = onTimelineColours(window);
    auto* button = new TimelineTimecodeButton(&window);
    button->setPalette(colours);
    window.resize(400, 60);
    button->move(20, 10);
    // The keyboard focus elsewhere, the pointer away: the button at rest.
    auto* elsewhere = new QLineEdit(&window);
    elsewhere->move(250, 10);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    elsewhere->setFocus();
    QTest::mouseMove(&window, QPoint(390, 55));
    PaintSpy paints(*button);
    const QFont fonts[] = {TimelineLabelGeometry::interfaceFont(11, QFont::Medium, true),
                           TimelineLabelGeometry::interfaceFont(13, QFont::Normal, false)};
    for (const QFont& font : fonts) {
        const bool readoutFont = &font == &fonts[0];
        button->setFont(font);
        button->setText(QStringLiteral("00:01:11.111"));
        button->resize(button->sizeHint());
        test::runEventsFor(20);
        for (const char* text : {"00:01:11.117", "00:01:41.117", "00:01:41.817", "98:76:54.320",
                                 "98:76:54.321", "11:11:11.111"}) {
            paints.rects.clear();
            button->setText(QString::fromUtf8(text));
            test::runEventsFor(20);
            ASSERT_FALSE(paints.rects.empty()) << text;
            if (readoutFont && std::string_view(text) == "00:01:11.117") {
                // The last digit: a sliver at the right end.
                for (const QRect& rect : paints.rects)
                    EXPECT_LT(rect.width(), button->width() / 3) << rect.x();
            }
            const QRect place = button->geometry();
            const QImage shown = window.screen()
                                     ->grabWindow(window.winId(), place.x(), place.y(),
                                                  place.width(), place.height())
                                     .toImage()
                                     .convertToFormat(QImage::Format_RGB32);
            const QImage whole = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
            EXPECT_EQ(shown, whole) << text << " " << font.family().toStdString();
        }
    }
}

} // namespace
} // namespace morvane
