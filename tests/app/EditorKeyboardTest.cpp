#include "ShellTestSupport.h"

#include "app/EditorKeyboard.h"
#include "app/PhysicalKey.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;

// A key event as the window system delivers it: with the key's native scan code. `qtKey`
// overrides the key Qt reports (another keyboard layout).
QKeyEvent keyEvent(QEvent::Type type, PhysicalKey key, Qt::KeyboardModifiers modifiers = {},
                   bool repeat = false, std::optional<int> qtKey = std::nullopt) {
    // The Qt key and the scan code are separate arguments, so a test can make them disagree.
    // Without `qtKey` both come from the same physical key.
    return QKeyEvent(type, qtKey.value_or(PhysicalKeys::qtKey(key)), modifiers,
                     PhysicalKeys::scanCode(key), 0, 0, QString(), repeat);
}

class EditorKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        model->dialogs.askDiscardChanges = [] { return DiscardChangesAnswer::discard; };
        model->openVideo(test::MediaFixtures::standard());
        // Loading goes on while events run. A load that ends without media info does not satisfy
        // the wait, so the setup fails here and not later in a test.
        ASSERT_TRUE(waitUntil([&] {
            return !model->loadJob() && !model->isLoadingVideo && model->mediaInfo->has_value();
        }));
        window.setObjectName(QStringLiteral("editor"));
        new QVBoxLayout(&window);
        // The window owns the field as its Qt parent, so the plain pointer needs no delete.
        field = new QLineEdit(&window);
        window.layout()->addWidget(field);
    }

    // Returns what the handler returns: true when the key was consumed, false when it is passed
    // on. A null `in` means the fixture's own window.
    bool press(PhysicalKey key, Qt::KeyboardModifiers modifiers = {}, bool repeat = false,
               QWidget* in = nullptr, QWidget* modal = nullptr) {
        const QKeyEvent event = keyEvent(QEvent::KeyPress, key, modifiers, repeat);
        return EditorKeyboard::handle(event, *model, in ? in : &window, modal);
    }
    bool release(PhysicalKey key, QWidget* in = nullptr, bool repeat = false) {
        const QKeyEvent event = keyEvent(QEvent::KeyRelease, key, {}, repeat);
        return EditorKeyboard::handle(event, *model, in ? in : &window, nullptr);
    }

    // Must stay declared before `commands`, whose initializer dereferences it.
    std::unique_ptr<EditorViewModel> model = test::makeModel();
    test::RecordingCommands commands{*model};
    QWidget window;
    QLineEdit* field = nullptr;
};

TEST_F(EditorKeyboardTest, IAndOSetTheRangeAtTheCursorByPhysicalKeyInAnyLayout) {
    model->storeCurrentTime(1.0);
    EXPECT_TRUE(press(PhysicalKey::i));
    EXPECT_NEAR(model->inPoint, 1.0, 0.05);
    model->storeCurrentTime(2.0);
    // The key of O in the Russian layout reports "Щ".
    const QKeyEvent russianO = keyEvent(QEvent::KeyPress, PhysicalKey::o, {}, false, 0x429);
    // The scan code says O while the Qt key is 0x429, so the out point moves only if the scan code
    // decides.
    EXPECT_TRUE(EditorKeyboard::handle(russianO, *model, &window, nullptr));
    EXPECT_NEAR(model->outPoint, 2.0, 0.05);
    // Repeats act again.
    model->storeCurrentTime(0.5);
    EXPECT_TRUE(press(PhysicalKey::i, {}, true));
    EXPECT_NEAR(model->inPoint, 0.5, 0.05);
}

TEST_F(EditorKeyboardTest, SingleKeysMapToTheirCommandsAndRepeatsAreSwallowed) {
    // `consumed` and `calls` are independent: a repeated Space is consumed with no call, while
    // Alt+Space also makes no call but is passed on.
    struct Case {
        PhysicalKey key;
        Qt::KeyboardModifiers modifiers;
        bool repeat;
        bool consumed;
        QStringList calls;
    };
    // The second number of a step is 0 for the bare arrows here and 1 for the K chords in the next
    // test. The arrow's repeat steps again, unlike the repeats of Space, C and J.
    const std::vector<Case> cases{
        {PhysicalKey::space, {}, false, true, {"toggle"}},
        {PhysicalKey::space, {}, true, true, {}},
        {PhysicalKey::space, Qt::AltModifier, false, false, {}},
        {PhysicalKey::c, {}, false, true, {"split"}},
        {PhysicalKey::c, {}, true, true, {}},
        {PhysicalKey::c, Qt::AltModifier, false, false, {}},
        {PhysicalKey::q, {}, false, true, {"removeLeft"}},
        {PhysicalKey::w, {}, false, true, {"removeRight"}},
        {PhysicalKey::j, {}, false, true, {"shuttleBackward"}},
        {PhysicalKey::j, {}, true, true, {}},
        {PhysicalKey::l, {}, false, true, {"shuttleForward"}},
        {PhysicalKey::semicolon, {}, false, true, {"frameAudio"}},
        {PhysicalKey::semicolon, Qt::ShiftModifier, false, false, {}},
        {PhysicalKey::left, {}, false, true, {"step -1 0"}},
        {PhysicalKey::right, {}, true, true, {"step 1 0"}},
        {PhysicalKey::left, Qt::ShiftModifier, false, true, {"seek -5"}},
        {PhysicalKey::right, Qt::ShiftModifier, false, true, {"seek 5"}},
        {PhysicalKey::left, Qt::AltModifier, false, true, {"keyframe 0"}},
        {PhysicalKey::right, Qt::AltModifier | Qt::ShiftModifier, false, true, {"keyframe 1"}},
        {PhysicalKey::right, Qt::ControlModifier, false, false, {}},
        {PhysicalKey::i, Qt::ControlModifier, false, false, {}},
        // Nothing on the timeline takes deletions: Delete goes on to the focused widget.
        {PhysicalKey::backspace, {}, false, false, {}},
        {PhysicalKey::escape, {}, false, false, {}},
    };
    for (const Case& each : cases) {
        // The rows share one fixture; without clearing, a row's list would still hold the calls of
        // the rows before it.
        commands.calls.clear();
        EXPECT_EQ(press(each.key, each.modifiers, each.repeat), each.consumed)
            << int(each.key) << " " << int(each.modifiers);
        EXPECT_EQ(commands.calls, each.calls) << int(each.key) << " " << int(each.modifiers);
    }
}

TEST_F(EditorKeyboardTest, KHeldWhilePausedStartsOnReleaseUnlessAFrameChordCameBetween) {
    EXPECT_TRUE(press(PhysicalKey::k));
    EXPECT_TRUE(press(PhysicalKey::k, {}, true));
    // X11 repeats a held key as release and press pairs: those releases keep the hold.
    EXPECT_TRUE(release(PhysicalKey::k, nullptr, true));
    // Only this release, without the repeat flag, ends the hold. The exact list below shows that
    // the four K events together gave a single toggle.
    EXPECT_TRUE(release(PhysicalKey::k));
    EXPECT_EQ(commands.calls, QStringList{"toggle"});

    commands.calls.clear();
    // With K down, L steps forward, its repeat steps once more and J steps back. The release of K
    // is still consumed but adds no toggle, because the chord used up the hold.
    EXPECT_TRUE(press(PhysicalKey::k));
    EXPECT_TRUE(press(PhysicalKey::l));
    EXPECT_TRUE(press(PhysicalKey::l, {}, true));
    EXPECT_TRUE(press(PhysicalKey::j));
    EXPECT_TRUE(release(PhysicalKey::k));
    EXPECT_EQ(commands.calls, (QStringList{"step 1 1", "step 1 1", "step -1 1"}));

    // Running: K pauses at once, its release does nothing but is consumed.
    commands.calls.clear();
    commands.running = true;
    EXPECT_TRUE(press(PhysicalKey::k));
    EXPECT_TRUE(release(PhysicalKey::k));
    EXPECT_EQ(commands.calls, QStringList{"pause"});
}

TEST_F(EditorKeyboardTest, HoldEndsInAnotherWindowOtherKeysAndLostFocus) {
    QWidget other;
    EXPECT_TRUE(press(PhysicalKey::k));
    // A release in another window is still consumed, but the hold ends without starting playback.
    EXPECT_TRUE(release(PhysicalKey::k, &other));
    EXPECT_TRUE(commands.calls.isEmpty());

    EXPECT_TRUE(press(PhysicalKey::k));
    // Another key ends the hold at once, so the later release of K belongs to no hold and is
    // passed on.
    EXPECT_TRUE(press(PhysicalKey::i));
    EXPECT_FALSE(release(PhysicalKey::k));
    EXPECT_TRUE(commands.calls.isEmpty());

    EXPECT_TRUE(press(PhysicalKey::k));
    // Cancelling from outside has the same effect as another key: nothing starts, and the release
    // is passed on.
    EditorKeyboard::cancelHeldKeys(commands.table);
    EXPECT_FALSE(release(PhysicalKey::k));
    EXPECT_TRUE(commands.calls.isEmpty());

    EXPECT_TRUE(press(PhysicalKey::k));
    // K with Alt is not the hold key: it is passed on, and it also ends the hold begun by the
    // plain press.
    EXPECT_FALSE(press(PhysicalKey::k, Qt::AltModifier));
    EXPECT_FALSE(release(PhysicalKey::k));
    EXPECT_TRUE(commands.calls.isEmpty());
}

TEST_F(EditorKeyboardTest, TextFieldsModalWindowsAndAuxiliaryWindowsKeepTheirKeys) {
    window.show();
    field->clearFocus();
    EXPECT_TRUE(press(PhysicalKey::k));
    field->setFocus();
    // focusWidget() names the child that has the focus within its window, so this does not depend
    // on the window being the active one.
    ASSERT_TRUE(waitUntil([&] { return window.focusWidget() == field; }, 10000));
    for (PhysicalKey key : {PhysicalKey::i, PhysicalKey::space, PhysicalKey::left})
        EXPECT_FALSE(press(key));
    EXPECT_TRUE(commands.calls.isEmpty());
    // The refused keys reset the hold: its release starts nothing.
    field->clearFocus();
    EXPECT_FALSE(release(PhysicalKey::k));
    EXPECT_TRUE(commands.calls.isEmpty());

    QWidget modal;
    EXPECT_FALSE(press(PhysicalKey::space, {}, false, nullptr, &modal));
    // Windows are told apart by object name here: Space is refused in both of these, though the
    // same model has a source open.
    for (const QString& name : {QStringLiteral("NSPreferences"), QStringLiteral("MorvaneAbout")}) {
        QWidget auxiliary;
        auxiliary.setObjectName(name);
        EXPECT_FALSE(press(PhysicalKey::space, {}, false, &auxiliary));
    }
    model->storeSavingFrame(true);
    EXPECT_FALSE(press(PhysicalKey::space));
    // Cleared again so that the refusal while a frame is being saved does not carry over into the
    // Escape check below.
    model->storeSavingFrame(false);
    EXPECT_TRUE(commands.calls.isEmpty());

    // Escape leaves full-screen playback even while the field keeps every other key.
    field->setFocus();
    model->playback().toggleFullScreenPlayback();
    ASSERT_TRUE(model->playback().isFullScreenPlayback);
    EXPECT_TRUE(press(PhysicalKey::escape));
    // Both sides are checked: the command was logged, and the model's flag really went back to
    // false.
    EXPECT_EQ(commands.calls, QStringList{"endFullScreen"});
    EXPECT_FALSE(model->playback().isFullScreenPlayback);
}

TEST_F(EditorKeyboardTest, WithoutASourceEveryKeyIsPassedOn) {
    model->closeVideo();
    ASSERT_FALSE(model->sourceURL->has_value());
    // Goes through the whole key table, so a key added there later is covered without changing
    // this test.
    for (const PhysicalKeys::Entry& entry : PhysicalKeys::table())
        EXPECT_FALSE(press(entry.key)) << int(entry.key);
    EXPECT_TRUE(commands.calls.isEmpty());
}

TEST(PhysicalKeys, EventsWithoutScanCodesMatchByQtKey) {
    const QKeyEvent made(QEvent::KeyPress, Qt::Key_L, Qt::NoModifier);
    EXPECT_EQ(PhysicalKeys::of(made), PhysicalKey::l);
    // Same Qt key, but now with a nonzero scan code: the result must be empty, so the Qt key is a
    // fallback for events without a scan code and never overrides one.
    const QKeyEvent other(QEvent::KeyPress, Qt::Key_L, Qt::NoModifier, 38, 0, 0);
    EXPECT_EQ(PhysicalKeys::of(other), std::nullopt);
}

} // namespace
} // namespace morvane
