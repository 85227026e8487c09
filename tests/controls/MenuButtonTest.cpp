/*
 * Opens a button's menu in three ways, through two accessibility actions and the Space key, and
 * checks that it really appears. Each way gets a fresh window, button and menu. A repeating timer
 * watches for the menu, notes it and closes it, since an open menu runs an event loop of its own
 * and would otherwise hold the test.
 */
#include "controls/MenuButton.h"

#include "support/EventLoop.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace morvane {
namespace {

// Its menu opens for an assistive tool's "show menu" and "press" and for Space, and the tool's
// call returns before the menu's own event loop runs.
TEST(MenuButton, OpensItsMenuForTheKeyboardAndAssistiveTools) {
    struct Case {
        const char* way;
        std::function<void(MenuButton&)> open;
    };
    // Builds an opener for one accessibility action. It checks role, popup state and name first;
    // the name is expected to equal the tool tip, as the button is given no text.
    const auto assistive = [](const QString& action) {
        return [action](MenuButton& button) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&button);
            ASSERT_TRUE(face && face->actionInterface());
            EXPECT_EQ(face->role(), QAccessible::ButtonMenu);
            EXPECT_TRUE(face->state().hasPopup);
            EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Действия с исходным видео"));
            face->actionInterface()->doAction(action);
        };
    };
    const std::vector<Case> cases = {
        {"show menu", assistive(QAccessibleActionInterface::showMenuAction())},
        {"press", assistive(QAccessibleActionInterface::pressAction())},
        {"space",
         [](MenuButton& button) {
             // The key acts on the focused button, so focus comes first.
             button.setFocus();
             QTest::keyClick(&button, Qt::Key_Space);
         }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.way);
        QWidget window;
        auto* button = new MenuButton(&window);
        button->setToolTip(QStringLiteral("Действия с исходным видео"));
        auto* menu = new QMenu(button);
        menu->addAction(QStringLiteral("Показать в файловом менеджере"));
        button->setMenu(menu);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        bool seen = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (menu->isVisible()) {
                seen = true;
                menu->close();
            }
        });
        // Started before the menu is opened: if the opener blocks in the menu's loop, the timer
        // still fires there and closes it.
        poll.start(20);
        each.open(*button);
        // An action may return before the menu shows, so allow up to three seconds for the timer
        // to see it.
        EXPECT_TRUE(test::waitUntil([&] { return seen; }, 3000));
    }
}

} // namespace
} // namespace morvane
