#include "ShellTestSupport.h"

#include "app/ContentView.h"
#include "app/MainWindow.h"
#include "app/MorvaneAppDelegate.h"
#include "app/PhysicalKey.h"
#include "controls/FilledValueInputView.h"
#include "playback/FullScreenPlaybackView.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;

// The editor window as the program shows it, with the key monitor of the application
// delegate; keys are delivered to the window the way the window system delivers them.
class WindowKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        model->dialogs.askDiscardChanges = [] { return DiscardChangesAnswer::discard; };
        commands.table.find(u"fullScreen")->enabled = [] { return true; };
        delegate.applicationDidFinishLaunching();
        delegate.attach(model.get(), nullptr);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // A copy of its own: a frame save writes beside the video.
    void open() {
        const QString video = folder.filePath("keys.mp4");
        ASSERT_TRUE(QFile::copy(test::MediaFixtures::standard(), video));
        model->openVideo(video);
        ASSERT_TRUE(waitUntil([&] {
            return !model->loadJob() && !model->isLoadingVideo && !model->isAnalyzingKeyframes &&
                   model->mediaInfo->has_value();
        }));
        test::runEventsFor(20);
    }

    // A key press carrying its native scan code; `key` is what the layout makes of it.
    void press(int key, quint32 scanCode, Qt::KeyboardModifiers modifiers = {},
               const QString& text = {}) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, scanCode, 0, 0, text);
        QApplication::sendEvent(window.windowHandle(), &event);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, scanCode, 0, 0, text);
        QApplication::sendEvent(window.windowHandle(), &release);
    }

    QTemporaryDir folder;
    std::unique_ptr<EditorViewModel> model = test::makeModel();
    test::RecordingCommands commands{*model};
    int quits = 0;
    MorvaneAppDelegate delegate{model->commands()};
    MainWindow window{*model, {[] {}, [] {}, [this] { ++quits; }}};
};

// In a layout with Cyrillic letters only, Ctrl with a letter triggers the menu item whose
// shortcut is the Latin letter at the same place of a US keyboard.
TEST_F(WindowKeysTest, MenuShortcutsWorkByPhysicalKeyInARussianOnlyLayout) {
    open();
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    struct Case {
        char16_t letter; // what the Russian layout gives
        quint32 scanCode;
        Qt::KeyboardModifiers modifiers;
        const char* action;
    };
    const std::vector<Case> cases{
        {u'Я', 52, ctrl, "undo"},        {u'Я', 52, ctrlShift, "redo"},
        {u'Щ', 32, ctrl, "open"},        {u'Ы', 39, ctrl, "save"},
        {u'Ы', 39, ctrlShift, "saveAs"}, {u'В', 40, ctrl, "addSegment"},
        {u'Б', 59, ctrl, "settings"},    {u'А', 41, ctrlShift, "fullScreen"},
        {u'У', 26, ctrl, "export"},      {u'О', 44, ctrlShift, "saveFrame"},
        {u'Й', 24, ctrl, "quit"},
    };
    for (const Case& each : cases) {
        QAction* action = window.menus().action(QString::fromLatin1(each.action));
        ASSERT_NE(action, nullptr) << each.action;
        window.menus().refresh();
        ASSERT_TRUE(action->isEnabled()) << each.action;
        QSignalSpy triggered(action, &QAction::triggered);
        press(each.letter, each.scanCode, each.modifiers, QString(QChar(each.letter)).toLower());
        EXPECT_EQ(triggered.size(), 1) << each.action;
        model->playback().endFullScreenPlayback();
    }
    EXPECT_EQ(quits, 1);
    ASSERT_TRUE(waitUntil([&] { return !model->isBusy(); }));
    window.menus().refresh();

    // A Latin layout is Qt's to match: Ctrl+Y on the key where a US keyboard has Z (a German
    // layout) is not undo.
    QSignalSpy undone(window.menus().action("undo"), &QAction::triggered);
    press(Qt::Key_Y, 52, ctrl, "y");
    EXPECT_EQ(undone.size(), 0);

    // A text field keeps the shortcuts it takes itself (undo) and passes the others on.
    auto* field = new QLineEdit(&window);
    field->show();
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }, 10000));
    press(u'Я', 52, ctrl, "я");
    EXPECT_EQ(undone.size(), 0);
    QSignalSpy opened(window.menus().action("open"), &QAction::triggered);
    press(u'Щ', 32, ctrl, "щ");
    EXPECT_EQ(opened.size(), 1);
}

// Full-screen playback takes the keys as the window does: the position field is not focused
// on entering, so Space plays and J shuttles; a click gives the field the keyboard.
TEST_F(WindowKeysTest, TheFullScreenPlayerKeepsTheKeysUntilThePositionFieldIsClicked) {
    open();
    window.setFocus();
    model->playback().toggleFullScreenPlayback();
    ASSERT_TRUE(model->playback().isFullScreenPlayback);
    ASSERT_TRUE(
        waitUntil([&] { return window.content().page() == ContentView::Page::fullScreen; }, 10000));
    auto* player = window.findChild<FullScreenPlaybackView*>();
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == player; }, 10000));
    auto* position = player->findChild<FilledValueInputView*>();
    ASSERT_NE(position, nullptr);
    const double shown = position->value();

    press(Qt::Key_Space, PhysicalKeys::scanCode(PhysicalKey::space), {}, " ");
    press(Qt::Key_J, PhysicalKeys::scanCode(PhysicalKey::j), {}, "j");
    EXPECT_EQ(commands.calls, (QStringList{"toggle", "shuttleBackward"}));
    EXPECT_FALSE(position->isTyping());
    EXPECT_EQ(position->value(), shown);

    // Tab does not move into the field either.
    EXPECT_EQ(position->focusPolicy(), Qt::ClickFocus);
    QTest::mouseClick(position, Qt::LeftButton, {}, position->numberArea().center().toPoint());
    ASSERT_TRUE(waitUntil(
        [&] {
            QWidget* focus = QApplication::focusWidget();
            return focus && (focus == position || position->isAncestorOf(focus));
        },
        10000));
    commands.calls.clear();
    press(Qt::Key_Space, PhysicalKeys::scanCode(PhysicalKey::space), {}, " ");
    EXPECT_TRUE(commands.calls.isEmpty());

    // Esc still leaves full screen.
    press(Qt::Key_Escape, PhysicalKeys::scanCode(PhysicalKey::escape));
    EXPECT_FALSE(model->playback().isFullScreenPlayback);
}

} // namespace
} // namespace morvane
