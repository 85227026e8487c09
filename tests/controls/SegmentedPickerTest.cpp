#include "controls/SegmentedPicker.h"

#include "support/EventLoop.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace morvane {
namespace {

// Drives one segment through its accessibility interface.
void accessibleAction(QPushButton& segment, const QString& action) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&segment);
    ASSERT_NE(face, nullptr);
    ASSERT_NE(face->actionInterface(), nullptr);
    ASSERT_TRUE(face->actionInterface()->actionNames().contains(action));
    face->actionInterface()->doAction(action);
}

// Every way a user chooses the second of three segments reports that choice once, and the
// picker then shows it: the mouse, the keyboard and an assistive tool share one path.
TEST(SegmentedPicker, EveryWayOfChoosingReportsTheChoiceOnce) {
    struct Case {
        const char* way;
        std::function<void(SegmentedPicker&)> choose;
    };
    const std::vector<Case> cases = {
        {"click", [](SegmentedPicker& p) { QTest::mouseClick(&p.segment(1), Qt::LeftButton); }},
        {"space on the segment",
         [](SegmentedPicker& p) {
             p.segment(1).setFocus();
             QTest::keyClick(&p.segment(1), Qt::Key_Space);
         }},
        {"right arrow from the chosen one",
         [](SegmentedPicker& p) {
             p.segment(0).setFocus();
             QTest::keyClick(&p.segment(0), Qt::Key_Right);
         }},
        {"assistive toggle",
         [](SegmentedPicker& p) {
             accessibleAction(p.segment(1), QAccessibleActionInterface::toggleAction());
         }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.way);
        QWidget window;
        std::vector<int> chosen;
        auto* picker = new SegmentedPicker(
            {QStringLiteral("M4A"), QStringLiteral("MP3"), QStringLiteral("WAV")},
            [&](int index) { chosen.push_back(index); }, &window);
        picker->resize(300, 30);
        picker->setCurrent(0);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        each.choose(*picker);
        EXPECT_EQ(chosen, std::vector<int>{1});
        EXPECT_EQ(picker->current(), 1);
    }
}

// Showing a stored choice reports nothing, nor does choosing the segment already chosen; a
// refused choice that the owner answers by showing the stored value again ends on that value.
TEST(SegmentedPicker, ShowingTheStoredChoiceReportsNothing) {
    QWidget window;
    std::vector<int> chosen;
    SegmentedPicker* picker = nullptr;
    picker = new SegmentedPicker(
        {QStringLiteral("Размыть"), QStringLiteral("Выделение")},
        [&](int index) {
            chosen.push_back(index);
            picker->setCurrent(0);
        },
        &window);
    window.show();
    picker->setCurrent(1);
    picker->setCurrent(0);
    EXPECT_TRUE(chosen.empty());
    QTest::mouseClick(&picker->segment(0), Qt::LeftButton);
    EXPECT_TRUE(chosen.empty());

    accessibleAction(picker->segment(1), QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(chosen, std::vector<int>{1});
    EXPECT_EQ(picker->current(), 0);
    EXPECT_TRUE(picker->segment(0).isChecked());
    EXPECT_FALSE(picker->segment(1).isChecked());
}

} // namespace
} // namespace morvane
