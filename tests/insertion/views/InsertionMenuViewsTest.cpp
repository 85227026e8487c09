#include "insertion/views/EditorInsertionButton.h"
#include "insertion/views/EditorInsertionSurface.h"

#include "editor/EditorCommandRegistry.h"
#include "insertion/InsertionTestEditor.h"
#include "insertion/editing/InsertionMenuEditing.h"
#include "insertion/views/InsertionMotion.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/ManualAnimationClock.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;
using Location = EditorInsertionLocation;
using Action = EditorInsertionAction;

class InsertionMenuViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        model.userDefaults()->remove(InsertionMotion::reduceMotionKey);
        window.resize(1000, 700);
        rail.move(900, 300);
        timeline.move(400, 40);
        timeline.setTimeline(300, 1);
        window.show();
        test::openAndSettle(model, test::MediaFixtures::standard());
        ASSERT_TRUE(waitUntil([&] { return rail.isEnabled() && timeline.isEnabled(); }));
    }

    void reduceMotion(bool on) {
        model.userDefaults()->setBoolean(InsertionMotion::reduceMotionKey, on);
        // The setting is read on the next change the views see.
        model.markDirty();
        turn();
    }

    // The views see the model's changes at the end of the event loop's turn.
    static void turn() { QCoreApplication::processEvents(); }

    // A press, a horizontal move of `dx` points and a release on the timeline's "+".
    void pressMoveRelease(double dx) {
        const QPointF local(16, 16);
        const QPointF global = timeline.mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&timeline, &press);
        QMouseEvent move(QEvent::MouseMove, local + QPointF(dx, 0), global + QPointF(dx, 0),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&timeline, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, local + QPointF(dx, 0),
                            global + QPointF(dx, 0), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&timeline, &release);
    }

    EditorViewModel model{test::insertionEditorOptions()};
    InsertionMenuEditing& insertion = model.componentRegistry().get<InsertionMenuEditing>();
    QWidget window;
    EditorInsertionButton rail{model, insertion, Location::rail, &window};
    EditorInsertionButton timeline{model, insertion, Location::timeline, &window};
    EditorInsertionSurface surface{model, insertion, window};
};

TEST_F(InsertionMenuViewsTest, TheRailPlusOpensTheMorphAndItsActionsAfterTheOpening) {
    QTest::mouseClick(&rail, Qt::LeftButton);
    turn();
    ASSERT_TRUE(model.insertionMenu->has_value());
    EXPECT_EQ(surface.displayedRequest(), model.insertionMenu.get());
    EXPECT_TRUE(rail.isCovered());
    // The timeline's handle is off while a menu is open.
    EXPECT_FALSE(timeline.isEnabled());
    EXPECT_FALSE(surface.actionsReady());
    EXPECT_FALSE(surface.actionBubble(2)->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return surface.actionsReady() && surface.expansion() == 1; }));
    // A rail "+" 916 points across opens upwards, its stem near the bubble's right end.
    const InsertionMenuPlacement placed = *surface.placement();
    EXPECT_EQ(placed.offset, 136);
    EXPECT_FALSE(placed.below);
    EXPECT_EQ(surface.actionBubble(0)->geometry().top() + 18, int(placed.frame.top() + 22));

    // The features not built yet: the audio and text bubbles are off, their items hidden.
    EXPECT_TRUE(surface.actionBubble(0)->isEnabled());
    EXPECT_EQ(surface.actionBubble(1)->isEnabled(), insertion.isBound(Action::audio));
    EXPECT_TRUE(surface.menuItem(Action::baseInsert)->isVisible());
    EXPECT_EQ(surface.menuItem(Action::mediaFile)->isVisible(),
              insertion.isBound(Action::mediaFile));

    // A click beside the bubble closes the menu; the backdrop and the actions go at once.
    QTest::mouseClick(&surface, Qt::LeftButton, {}, QPoint(50, 600));
    turn();
    EXPECT_FALSE(model.insertionMenu->has_value());
    EXPECT_TRUE(surface.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(surface.actionBubble(0)->isEnabled());
    EXPECT_TRUE(surface.displayedRequest().has_value());
    EXPECT_TRUE(rail.isCovered());
    ASSERT_TRUE(waitUntil([&] {
        return !surface.displayedRequest() && !rail.isCovered() && surface.expansion() == 0;
    }));
}

TEST_F(InsertionMenuViewsTest, ReopeningWhileItClosesTurnsTheMorphRound) {
    // The morph is stopped part way by a clock of the test's own: on real time a slow machine
    // can pass the whole closing morph between two looks.
    test::ManualAnimationClock clock;
    const int wholeOpening = InsertionMotion::openingAnimationMilliseconds + 32;
    insertion.toggleInsertionMenu(Location::rail);
    turn();
    clock.advance(wholeOpening);
    EXPECT_TRUE(surface.actionsReady());
    EXPECT_EQ(surface.expansion(), 1);
    insertion.closeInsertionMenu();
    turn();
    clock.advance(160);
    const double closingAt = surface.expansion();
    ASSERT_GT(closingAt, 0);
    ASSERT_LT(closingAt, 0.9);
    insertion.toggleInsertionMenu(Location::rail);
    turn();
    // It grows again from where the closing left it, not from the "+".
    EXPECT_DOUBLE_EQ(surface.expansion(), closingAt);
    clock.advance(60);
    EXPECT_GT(surface.expansion(), closingAt);
    clock.advance(wholeOpening);
    EXPECT_EQ(surface.expansion(), 1);
    EXPECT_TRUE(surface.actionsReady());
    EXPECT_TRUE(surface.displayedRequest().has_value());

    // Opening at the other place starts the morph again from that "+".
    insertion.toggleInsertionMenu(Location::timeline);
    turn();
    EXPECT_LT(surface.expansion(), 0.3);
    EXPECT_EQ(surface.displayedRequest()->location, Location::timeline);
    EXPECT_TRUE(timeline.isCovered());
    ASSERT_TRUE(waitUntil([&] { return !rail.isCovered(); }));
    // The timeline's "+" 56 points from the top opens downwards.
    EXPECT_TRUE(surface.placement()->below);
}

TEST_F(InsertionMenuViewsTest, WithReducedMotionEverythingSwitchesAtOnce) {
    reduceMotion(true);
    insertion.toggleInsertionMenu(Location::rail);
    turn();
    EXPECT_EQ(surface.expansion(), 1);
    EXPECT_TRUE(surface.actionsReady());
    EXPECT_TRUE(surface.actionBubble(0)->isEnabled());
    insertion.closeInsertionMenu();
    turn();
    EXPECT_FALSE(surface.displayedRequest().has_value());
    EXPECT_EQ(surface.expansion(), 0);
    EXPECT_FALSE(rail.isCovered());
    reduceMotion(false);
}

TEST_F(InsertionMenuViewsTest, TheMediaMenuRunsTheMainTrackInsertAndNamesTheWebcamItem) {
    QStringList titles;
    model.dialogs.choosePanelFile =
        [&](const EditorDialogs::FilePanel& panel) -> std::optional<QString> {
        titles << panel.title;
        return std::nullopt;
    };
    model.commands().insertions[Action::webcam] = [](double) {};
    reduceMotion(true);
    insertion.toggleInsertionMenu(Location::rail);
    turn();
    EXPECT_TRUE(surface.menuItem(Action::webcam)->isVisible());
    EXPECT_EQ(surface.menuItem(Action::webcam)->text(), QStringLiteral("Вебкамера…"));
    surface.menuItem(Action::baseInsert)->trigger();
    turn();
    EXPECT_FALSE(model.insertionMenu->has_value());
    EXPECT_EQ(titles, QStringList{QStringLiteral("Вставить на основную дорожку")});

    // A project with a webcam recording: the last item offers to replace it.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString project = folder.filePath(QStringLiteral("с камерой.morvane"));
    QFile file(project);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(
                   QJsonObject{
                       {"version", 23},
                       {"sourcePath", test::MediaFixtures::standard()},
                       {"exportMode", "precise"},
                       {"inPoint", 0},
                       {"outPoint", 1},
                       {"segments", QJsonArray()},
                       {"webcamTrack", QJsonObject{{"id", "00000000-0000-4000-8000-000000000041"},
                                                   {"sourcePath", folder.filePath("cam.mov")},
                                                   {"sourceDuration", 60},
                                                   {"sourceWidth", 640},
                                                   {"sourceHeight", 480},
                                                   {"sourceIdentity", "cam"},
                                                   {"shape", "circle"},
                                                   {"audioSource", "screencast"}}},
                   })
                   .toJson());
    file.close();
    model.dialogs.askDiscardChanges = [] { return DiscardChangesAnswer::discard; };
    test::openAndSettle(model, project);
    ASSERT_TRUE(model.hasWebcamTrack());
    insertion.toggleInsertionMenu(Location::rail);
    turn();
    EXPECT_TRUE(surface.menuItem(Action::webcam)->isVisible());
    EXPECT_EQ(surface.menuItem(Action::webcam)->text(), QStringLiteral("Заменить вебкамеру…"));
    insertion.closeInsertionMenu();
    reduceMotion(false);
}

TEST_F(InsertionMenuViewsTest, TheTimelinePlusOpensOnAClickAndMovesTheCursorOnADrag) {
    // 2 points: a click.
    pressMoveRelease(2);
    turn();
    ASSERT_TRUE(model.insertionMenu->has_value());
    EXPECT_EQ(model.insertionMenu.get()->location, Location::timeline);
    insertion.closeInsertionMenu();
    turn();
    ASSERT_TRUE(waitUntil([&] { return timeline.isEnabled(); }));

    // 3 points: a drag; 50 points on a 300-point timeline of about 3 s from 1 s lands about
    // half a second later.
    pressMoveRelease(50);
    turn();
    EXPECT_FALSE(model.insertionMenu->has_value());
    EXPECT_NEAR(model.currentTime, 1 + model.duration() * 50 / 300, 1e-9);
    timeline.setTimeline(300, 1);
    pressMoveRelease(-1000);
    turn();
    EXPECT_NEAR(model.currentTime, 0, 1e-9);
}

} // namespace
} // namespace morvane
