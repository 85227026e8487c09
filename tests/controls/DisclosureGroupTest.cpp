/*
 * Shows a foldable group in a window, clicks its toggle, and checks that the content,
 * isExpanded(), the accessible description and the expandedChanged signal agree. Each test puts a
 * label into the group through contentLayout() and shows the window before asking anything,
 * because isVisible() is false for a child of a window that does not show.
 */
#include "controls/DisclosureGroup.h"

#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(DisclosureGroup, FoldsItsContentAndOpensOnAClick) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* group = new DisclosureGroup(QStringLiteral("Исключения"), false, &window);
    auto* inside = new QLabel(QStringLiteral("содержимое"), &group->content());
    group->contentLayout().addWidget(inside);
    column->addWidget(group);
    window.show();

    EXPECT_FALSE(group->isExpanded());
    EXPECT_FALSE(inside->isVisible());
    EXPECT_EQ(group->toggle().text(), QStringLiteral("Исключения"));
    EXPECT_EQ(group->toggle().accessibleDescription(), QStringLiteral("Свернуто"));

    // The spy starts before the first click and counts both ways, so opening brings it to 1 and
    // folding again to 2.
    QSignalSpy changes(group, &DisclosureGroup::expandedChanged);
    group->toggle().click();
    EXPECT_TRUE(group->isExpanded());
    EXPECT_TRUE(inside->isVisible());
    EXPECT_EQ(group->toggle().accessibleDescription(), QStringLiteral("Развернуто"));
    EXPECT_EQ(changes.size(), 1);
    group->toggle().click();
    EXPECT_FALSE(inside->isVisible());
    EXPECT_EQ(changes.size(), 2);
}

TEST(DisclosureGroup, TheStateGivenAtConstructionHoldsUntilTheUserToggles) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* group = new DisclosureGroup(QStringLiteral("Плавный вход и выход"), true, &window);
    auto* inside = new QLabel(QStringLiteral("содержимое"), &group->content());
    group->contentLayout().addWidget(inside);
    column->addWidget(group);
    window.show();
    // Showing, hiding and showing again keep it open.
    window.hide();
    // Hiding and showing the window also changes the label's visibility. The open state must not
    // follow that, so it is read again after the round trip.
    window.show();
    EXPECT_TRUE(group->isExpanded());
    EXPECT_TRUE(inside->isVisible());
    EXPECT_TRUE(group->toggle().isChecked());
    EXPECT_EQ(group->toggle().accessibleDescription(), QStringLiteral("Развернуто"));
    group->toggle().click();
    EXPECT_FALSE(group->isExpanded());
    EXPECT_EQ(group->toggle().accessibleDescription(), QStringLiteral("Свернуто"));
}

} // namespace
} // namespace morvane
