#include "ShellTestSupport.h"

#include "app/EditorKeyboard.h"
#include "app/PhysicalKey.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "timeline/editing/BaseTrackEditing.h"
#include "timeline/views/BaseTimelineSpanOverlay.h"
#include "timeline/views/MainStripView.h"
#include "timeline/views/TimelineInputView.h"
#include "timeline/views/TimelinePanel.h"
#include "timeline/views/TimelineSpanTags.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <gtest/gtest.h>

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
    auto* panel = new TimelinePanel(*model, &window);
    layout->addWidget(panel);
    window.resize(700, 300);
    window.show();
    for (const double at : {1.0, 2.0}) {
        model->currentTime = at;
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

} // namespace
} // namespace morvane
