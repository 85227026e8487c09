#include "ShellTestSupport.h"

#include "app/EditorKeyboard.h"
#include "app/MainWindow.h"
#include "app/MorvaneAppDelegate.h"
#include "app/PhysicalKey.h"
#include "audio/editing/VideoAudioEditing.h"
#include "document/FeatureTable.h"
#include "reframe/VerticalReframe.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "reframe/views/ManualReframeLane.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "timeline/editing/BaseTrackEditing.h"
#include "timeline/views/BaseTimelineSpanOverlay.h"
#include "timeline/views/MainStripView.h"
#include "timeline/views/TimelineInputView.h"
#include "timeline/views/TimelinePanel.h"
#include "timeline/views/TimelineSpanTags.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace morvane {
namespace {

using test::waitUntil;

QKeyEvent deleteKey(PhysicalKey key, Qt::KeyboardModifiers modifiers = {}, bool repeat = false) {
    return QKeyEvent(QEvent::KeyPress, PhysicalKeys::qtKey(key), modifiers,
                     PhysicalKeys::scanCode(key), 0, 0, QString(), repeat);
}

// The Delete keys remove the part selected on the timeline while the timeline has the focus,
// with the neighbours closing the gap; a key repeat removes nothing more.
TEST(TimelineDeleteKey, RemovesTheSelectedPartOnlyWhileTheTimelineHasTheFocus) {
    auto model = test::makeModel();
    model->dialogs.askDiscardChanges = [] { return DiscardChangesAnswer::discard; };
    model->openVideo(test::MediaFixtures::standard());
    const auto settled = [&] {
        return !model->loadJob() && !model->isLoadingVideo && !model->isBusy() &&
               model->mediaInfo->has_value();
    };
    ASSERT_TRUE(waitUntil(settled));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    layout->addWidget(field);
    auto* panel =
        new TimelinePanel(*model, model->componentRegistry().get<InsertionMenuEditing>(),
                          model->componentRegistry().get<BaseMediaImportEditing>(), &window);
    layout->addWidget(panel);
    window.resize(700, 300);
    window.show();
    for (const double at : {1.0, 2.0}) {
        model->storeCurrentTime(at);
        model->baseTrack().splitBaseVideoAtPlayhead();
        ASSERT_TRUE(waitUntil(settled));
    }
    test::runEventsFor(20);
    const double duration = model->duration();
    const auto parts = model->baseTimeline.get()->spans;
    ASSERT_EQ(parts.size(), 3u);

    // A click on the middle part's name selects it and gives the timeline the focus.
    TimelineSpanTags& tags = panel->strip().spans().tags();
    const QPointF onMiddle = tags.tags()[1].rect.topLeft() + QPointF(3, 4);
    QMouseEvent press(QEvent::MouseButtonPress, onMiddle, tags.mapToGlobal(onMiddle),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&tags, &press);
    ASSERT_EQ(model->selectedTimelineID(TimelineSelection::Kind::base), parts[1].id);
    ASSERT_TRUE(model->commands().takesDeletion(window.focusWidget()));

    // Shift and a repeat are not a removal.
    EXPECT_FALSE(EditorKeyboard::handle(deleteKey(PhysicalKey::backspace, Qt::ShiftModifier),
                                        *model, &window, nullptr));
    EXPECT_TRUE(EditorKeyboard::handle(deleteKey(PhysicalKey::forwardDelete, {}, true), *model,
                                       &window, nullptr));
    EXPECT_EQ(model->baseTimeline.get()->spans.size(), 3u);

    EXPECT_TRUE(
        EditorKeyboard::handle(deleteKey(PhysicalKey::backspace), *model, &window, nullptr));
    ASSERT_TRUE(waitUntil(settled));
    const auto& kept = model->baseTimeline.get()->spans;
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].id, parts[0].id);
    EXPECT_EQ(kept[1].id, parts[2].id);
    EXPECT_NEAR(model->duration(), duration - 1, 1e-6);

    // Typing in a field takes the focus away: Delete edits the text, not the timeline.
    field->setFocus();
    EXPECT_FALSE(model->commands().takesDeletion(window.focusWidget()));
    EXPECT_FALSE(
        EditorKeyboard::handle(deleteKey(PhysicalKey::backspace), *model, &window, nullptr));
    EXPECT_EQ(model->baseTimeline.get()->spans.size(), 2u);

    model->undo();
    ASSERT_TRUE(waitUntil(settled));
    EXPECT_EQ(model->baseTimeline.get()->spans.size(), 3u);
}

// ---------------------------------------------------------------------------------------------
// Every selectable kind in the program's window

// What the Delete key may remove, by kind: the ids of the main track's parts, of the manual
// 9:16 ranges and of the added audio clips.
struct TimelineItems {
    std::vector<QUuid> parts;
    std::vector<QUuid> ranges;
    std::vector<QUuid> clips;
    bool operator==(const TimelineItems&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TimelineItems& items) {
    return out << items.parts.size() << " parts, " << items.ranges.size() << " ranges, "
               << items.clips.size() << " clips";
}

// The editor window as the program shows it, with the application's key monitor: keys reach
// the window the way the window system delivers them, and items are selected with the pointer
// where the timeline shows them.
class WindowDeleteKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        model->dialogs.askDiscardChanges = [] { return DiscardChangesAnswer::discard; };
        model->dialogs.choosePanelFile = [this](const EditorDialogs::FilePanel&) {
            return std::optional<QString>(tone);
        };
        delegate.applicationDidFinishLaunching();
        delegate.attach(model.get(), nullptr);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        const QString video = folder.filePath(QStringLiteral("delete.mp4"));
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

    TimelineItems items() const {
        TimelineItems now;
        if (model->baseTimeline->has_value())
            for (const BaseTimelineSpan& span : model->baseTimeline.get()->spans)
                now.parts.push_back(span.id);
        if (model->selectionValue(FeatureTable::entry<VerticalReframe>()).has_value())
            for (const ManualReframeRange& range :
                 model->selectionValue(FeatureTable::entry<VerticalReframe>())->manualRanges)
                now.ranges.push_back(range.id);
        for (const VideoAudioClip& clip :
             model->selectionValue(FeatureTable::entry<VideoAudioClip>()))
            now.clips.push_back(clip.id);
        return now;
    }

    // A key press and its release carrying the key's native scan code.
    void press(PhysicalKey key) {
        QKeyEvent down(QEvent::KeyPress, PhysicalKeys::qtKey(key), Qt::NoModifier,
                       PhysicalKeys::scanCode(key), 0, 0, QString());
        QApplication::sendEvent(window.windowHandle(), &down);
        QKeyEvent up(QEvent::KeyRelease, PhysicalKeys::qtKey(key), Qt::NoModifier,
                     PhysicalKeys::scanCode(key), 0, 0, QString());
        QApplication::sendEvent(window.windowHandle(), &up);
    }

    // A click with the left button at `at` in `widget`.
    static void click(QWidget& widget, QPointF at) {
        const QPointF global = widget.mapToGlobal(at);
        QMouseEvent down(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&widget, &down);
        QMouseEvent up(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
        QApplication::sendEvent(&widget, &up);
    }

    TimelinePanel& panel() { return *window.findChild<TimelinePanel*>(); }
    VerticalReframeEditing& vertical() {
        return model->componentRegistry().get<VerticalReframeEditing>();
    }
    VideoAudioEditing& audio() { return model->componentRegistry().get<VideoAudioEditing>(); }

    QTemporaryDir folder;
    // A second of a tone: the added clip.
    QString tone = test::MediaFixtures::make(
        QStringLiteral("delete-tone-1s.wav"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=frequency=660:sample_rate=48000:duration=1")});
    std::unique_ptr<EditorViewModel> model = test::makeModel();
    MorvaneAppDelegate delegate{model->commands()};
    MainWindow window{*model, {[] {}, [] {}, [] {}}};
};

// Delete removes the selected item of each kind the timeline can select, whatever kind was
// selected before it, as one undo step: undo brings the item back, redo removes it again.
TEST_F(WindowDeleteKeyTest, DeleteRemovesTheSelectedItemOfEveryKindInOneUndoStep) {
    using Kind = TimelineSelection::Kind;
    // The project: the main track cut into three parts, a 9:16 tracking plan of the whole
    // source with one manual range, and one added clip.
    for (const double at : {1.0, 2.0}) {
        model->storeCurrentTime(at);
        model->baseTrack().splitBaseVideoAtPlayhead();
        settle();
    }
    VerticalReframe plan;
    plan.start = 0;
    plan.end = model->duration();
    plan.sourceWidth = 320;
    plan.sourceHeight = 240;
    plan.subject = SubjectBox{0.4, 0.2, 0.2, 0.6};
    plan.samples = CowVector<ReframeSample>{{0, 0.5, 0.5, true, std::nullopt},
                                            {plan.end, 0.5, 0.5, true, std::nullopt}};
    model->recordEdit();
    model->storeSelectionValue(FeatureTable::entry<VerticalReframe>(), plan);
    settle();
    vertical().setManualBoundary(0.5, true);
    vertical().setManualBoundary(1.5, false);
    vertical().addManualRange();
    model->transport().seek(1.2);
    settle();
    audio().importVideoAudio();
    ASSERT_TRUE(waitUntil([&] { return !audio().isImportingVideoAudio; }));
    settle();
    const TimelineItems start = items();
    ASSERT_EQ(start.parts.size(), 3u);
    ASSERT_EQ(start.ranges.size(), 1u);
    ASSERT_EQ(start.clips.size(), 1u);

    struct Case {
        const char* kind;
        // Selects the item as a user does and answers the project without it.
        std::function<TimelineItems()> select;
    };
    const std::vector<Case> cases{
        {"manual range",
         [&] {
             // A click on the range in the manual lane selects it and hands the focus on.
             auto* lane = window.findChild<ManualReframeLane*>();
             EXPECT_TRUE(lane && lane->isVisible());
             if (!lane)
                 return items();
             const double w = lane->width();
             click(*lane, QPointF(w * 1.0 / model->duration(), 12));
             EXPECT_EQ(model->selectedTimelineID(Kind::manualRange), start.ranges[0]);
             TimelineItems without = items();
             without.ranges.clear();
             return without;
         }},
        {"audio clip",
         [&] {
             // The clip is selected as its lane does it (no lane draws added clips yet), with
             // the keyboard focus handed to the timeline like every lane's click hands it.
             audio().selectVideoAudio(start.clips[0]);
             TimelineInputView::focusTimelineSelection(&window);
             EXPECT_EQ(model->selectedTimelineID(Kind::audio), start.clips[0]);
             TimelineItems without = items();
             without.clips.clear();
             return without;
         }},
        {"part of the main track",
         [&] {
             TimelineSpanTags& tags = panel().strip().spans().tags();
             EXPECT_EQ(tags.tags().size(), 3u);
             click(tags, tags.tags()[1].rect.topLeft() + QPointF(3, 4));
             EXPECT_EQ(model->selectedTimelineID(Kind::base), start.parts[1]);
             TimelineItems without = items();
             without.parts.erase(without.parts.begin() + 1);
             return without;
         }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.kind);
        settle();
        const TimelineItems before = items();
        const TimelineItems expected = each.select();
        EXPECT_TRUE(model->commands().takesDeletion(window.focusWidget()));
        const std::size_t steps = model->undoCount();
        press(PhysicalKey::forwardDelete);
        settle();
        EXPECT_EQ(items(), expected);
        EXPECT_EQ(model->undoCount(), steps + 1);
        model->undo();
        settle();
        EXPECT_EQ(items(), before);
        model->redo();
        settle();
        EXPECT_EQ(items(), expected);
    }
}

} // namespace
} // namespace morvane
