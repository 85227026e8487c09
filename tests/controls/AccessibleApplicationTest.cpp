#include "controls/AccessibleApplication.h"

#include "support/EventLoop.h"

#include <QAccessible>
#include <QApplication>
#include <QFrame>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace morvane {
namespace {

// The names of the application's accessible children.
QStringList topLevelNames() {
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
    QStringList names;
    for (int index = 0; index < application->childCount(); ++index) {
        QAccessibleInterface* child = application->child(index);
        EXPECT_EQ(application->indexOfChild(child), index);
        EXPECT_EQ(child->parent(), application);
        names.append(child->text(QAccessible::Name));
    }
    return names;
}

// A pop-up frame and a menu are children of the application while they show, besides the
// ordinary window, and leave when they close; the interface Qt made before the installation
// gives way to this one.
TEST(AccessibleApplication, ListsThePopUpsThatShow) {
    QAccessible::queryAccessibleInterface(qApp);
    AccessibleApplication::install();
    EXPECT_NE(dynamic_cast<AccessibleApplication*>(QAccessible::queryAccessibleInterface(qApp)),
              nullptr);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Окно"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* popover = new QFrame(&window, Qt::Popup);
    popover->setAccessibleName(QStringLiteral("Переименование"));
    new QPushButton(QStringLiteral("Готово"), popover);
    QMenu menu(&window);
    menu.setAccessibleName(QStringLiteral("Добавить"));
    menu.addAction(QStringLiteral("Вебкамера…"));
    EXPECT_EQ(topLevelNames(), QStringList{QStringLiteral("Окно")});

    popover->show();
    EXPECT_TRUE(topLevelNames().contains(QStringLiteral("Переименование")));
    popover->close();
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(test::waitUntil([&] { return menu.isVisible(); }));
    const QStringList open = topLevelNames();
    EXPECT_TRUE(open.contains(QStringLiteral("Добавить"))) << open.join(", ").toStdString();
    EXPECT_FALSE(open.contains(QStringLiteral("Переименование")));
    menu.close();
    EXPECT_EQ(topLevelNames(), QStringList{QStringLiteral("Окно")});
}

} // namespace
} // namespace morvane
