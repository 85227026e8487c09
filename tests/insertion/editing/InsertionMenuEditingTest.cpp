/*
 * Runs the insertion menu's logic on an editor model without any menu widgets. The fixture binds
 * recorders in place of five insertion actions, so a test can open the menu, copy its request,
 * change the model and then check both the model's optional request and the recorded calls. The
 * request is a snapshot taken on opening, and performing an action compares it with the model's
 * present state. All tests but the first open a video beforehand, because without one the toggle
 * creates no request.
 */
#include "insertion/editing/InsertionMenuEditing.h"

#include "editor/EditorCommandRegistry.h"
#include "insertion/InsertionTestEditor.h"
#include "playback/editing/PlaybackEditing.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace morvane {
namespace {

using test::waitUntil;
using Location = EditorInsertionLocation;
using Action = EditorInsertionAction;

class InsertionMenuEditingTest : public ::testing::Test {
protected:
    // The two main-track actions, baseInsert and baseReplace, are deliberately left out, so the
    // bindings checked for them later are the editor's own and not recorders.
    void SetUp() override {
        // Every action records what it was asked, as the features that bind them would act.
        for (Action action : {Action::mediaFile, Action::mediaClipboard, Action::audio,
                              Action::text, Action::webcam})
            model.commands().insertions[action] = [this, action](double time) {
                calls.emplace_back(action, time);
            };
    }

    void open() { test::openAndSettle(model, test::MediaFixtures::standard()); }

    // Refers to the model's own optional, so a test that needs the request after the menu has
    // closed must copy it first.
    const std::optional<EditorInsertionRequest>& menu() const { return model.insertionMenu.get(); }

    // Must stay declared before `insertion`, which is a reference taken from this model's
    // component registry during member initialisation.
    EditorViewModel model{test::insertionEditorOptions()};
    InsertionMenuEditing& insertion = model.componentRegistry().get<InsertionMenuEditing>();
    std::vector<std::pair<Action, double>> calls;
};

TEST_F(InsertionMenuEditingTest, NothingOpensWithoutAVideo) {
    insertion.toggleInsertionMenu(Location::rail);
    EXPECT_FALSE(menu());
}

TEST_F(InsertionMenuEditingTest, TheSamePlaceTogglesAndTheOtherPlaceMovesTheMenu) {
    open();
    model.storeCurrentTime(1.5);
    insertion.toggleInsertionMenu(Location::timeline);
    ASSERT_TRUE(menu());
    EXPECT_EQ(*menu(), (EditorInsertionRequest{Location::timeline, 1.5, *model.sourceURL.get(),
                                               model.baseTimeline.get(), std::nullopt}));
    // The rail's "+" moves the menu there with a fresh request.
    model.storeCurrentTime(2);
    insertion.toggleInsertionMenu(Location::rail);
    ASSERT_TRUE(menu());
    EXPECT_EQ(menu()->location, Location::rail);
    EXPECT_DOUBLE_EQ(menu()->time, 2);
    // The same "+" again closes it.
    insertion.toggleInsertionMenu(Location::rail);
    EXPECT_FALSE(menu());
}

TEST_F(InsertionMenuEditingTest, ChoicesRunTheBoundActionAtTheMenusTime) {
    open();
    model.storeCurrentTime(0.75);
    insertion.toggleInsertionMenu(Location::rail);
    // A copy, since performing the action empties the menu's request; it is passed again below
    // while no menu is open.
    const EditorInsertionRequest request = *menu();
    // The playhead moving on does not move where the menu adds.
    model.storeCurrentTime(2.5);
    insertion.performInsertion(Action::text, request);
    EXPECT_FALSE(menu());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::pair(Action::text, 0.75));
    // The webcam entry runs one command whatever it reads.
    insertion.performInsertion(Action::webcam, request);
    // Only the action is compared here, because the time passed to the webcam command is of no
    // interest.
    EXPECT_EQ(calls.back().first, Action::webcam);

    // The main track's two actions are bound by the editor itself; the others by their features.
    EXPECT_TRUE(insertion.isBound(Action::baseInsert));
    EXPECT_TRUE(insertion.isBound(Action::baseReplace));
    // Removing the command unbinds the action at once. Performing it then adds no call, so the
    // count stays at 2: text and webcam.
    model.commands().insertions.erase(Action::audio);
    EXPECT_FALSE(insertion.isBound(Action::audio));
    insertion.performInsertion(Action::audio, request);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(InsertionMenuEditingTest, AChangedTrackOrFragmentClosesTheMenuAndAddsNothing) {
    open();
    insertion.toggleInsertionMenu(Location::timeline);
    EditorInsertionRequest request = *menu();
    // A cut at 1 s gives a base timeline that differs from the one in the request, while the
    // source stays the same.
    model.storeBaseTimeline(model.baseTimeline.get()->splitting(1, 1.0 / 30)->after);
    insertion.performInsertion(Action::mediaFile, request);
    EXPECT_FALSE(menu());
    EXPECT_TRUE(calls.empty());

    insertion.toggleInsertionMenu(Location::timeline);
    // Taken afresh after the split, so the track matches again and the newly selected segment is
    // the difference being tested.
    request = *menu();
    model.storeInPoint(0.5);
    model.storeOutPoint(1.5);
    model.addSegment();
    ASSERT_TRUE(model.selectedSegmentID->has_value());
    insertion.performInsertion(Action::mediaFile, request);
    EXPECT_FALSE(menu());
    EXPECT_TRUE(calls.empty());

    // Another source: the same.
    request.source += QStringLiteral(".other");
    insertion.performInsertion(Action::mediaFile, request);
    EXPECT_TRUE(calls.empty());
}

TEST_F(InsertionMenuEditingTest, OpeningDuringPlaybackStopsOnTheShownTime) {
    open();
    PlaybackEditing& playback = model.playback();
    playback.togglePlaybackFromCursor();
    // Waiting until playback has passed 0.3 s lets the later check tell the shown time from the
    // starting position.
    ASSERT_TRUE(waitUntil([&] { return playback.isPlaying && model.currentTime > 0.3; }));
    insertion.toggleInsertionMenu(Location::rail);
    ASSERT_TRUE(menu());
    EXPECT_FALSE(playback.isPlaying);
    EXPECT_GT(menu()->time, 0.3);
    EXPECT_DOUBLE_EQ(menu()->time, model.currentTime);
    // Closing does not resume.
    insertion.closeInsertionMenu();
    // Events keep running for a while so that a delayed restart of playback would be noticed.
    test::runEventsFor(200);
    EXPECT_FALSE(playback.isPlaying);
}

} // namespace
} // namespace morvane
