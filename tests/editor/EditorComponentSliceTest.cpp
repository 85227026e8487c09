/*
 * Plugs a small component with one number into a full editor model and checks that the model
 * treats its state like its own. The component hands out its state as an EditSlice; the model
 * keeps slices in the undo history, gives them back on undo and redo, and compares them to tell
 * whether the project is dirty. The component's rules join the model's invariants, and closing the
 * document resets the number.
 */
#include "editor/EditSliceOf.h"
#include "editor/EditorComponent.h"
#include "editor/EditorContext.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

// A component with one undoable number, kept as a feature would keep its records: each change
// is one undo step and marks the dirty state.
class NumberComponent final : public EditorComponent {
public:
    explicit NumberComponent(EditorContext& context) : editor(context.document) {}

    // The order matters: recordEdit comes before the change, so that the undo step holds the old
    // value, and markDirty after it, when the new value is in place.
    void set(int next) {
        editor.recordEdit();
        value = next;
        editor.markDirty();
    }

    // Returns a fresh copy of the number, so a later set cannot alter a slice already kept in the
    // history.
    std::shared_ptr<const EditSlice> editSlice() const override {
        return std::make_shared<EditSliceOf<int>>(value);
    }
    void restoreEditSlice(const EditSlice& slice) override {
        // The cast throws std::bad_cast if it is handed a slice of another type.
        value = dynamic_cast<const EditSliceOf<int>&>(slice).value;
    }
    // Returns the broken rules as text; an empty list means that the state is valid.
    QStringList checkInvariants() const override {
        return value >= 0 ? QStringList()
                          : QStringList{QStringLiteral("the number is not negative")};
    }
    void clearDocument() override { value = 0; }

    int value = 0;

private:
    EditorViewModel& editor;
};

class EditorComponentSliceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Lets the second test close a document with unsaved changes without being stopped by the
        // question.
        model.dialogs.askDiscardChanges = [] { return DiscardChangesAnswer::discard; };
        ASSERT_TRUE(test::openAndLoad(model, test::MediaFixtures::standard()));
        ASSERT_TRUE(model.sourceURL->has_value());
    }

    // Adds the component after the standard ones. It is static because it runs while the fixture's
    // members are still being initialised.
    static EditorViewModel::Options options() {
        EditorViewModel::Options result = test::editorOptions();
        result.components.push_back(EditorComponentRegistry::factory<NumberComponent>());
        return result;
    }

    EditorViewModel model{options()};
    // Must stay below the model, which creates the component and owns the registry it is looked up
    // in.
    NumberComponent& number = model.componentRegistry().get<NumberComponent>();
};

TEST_F(EditorComponentSliceTest, UndoRedoAndTheDirtyStateFollowTheComponentsSlice) {
    EXPECT_FALSE(model.isProjectDirty.get());
    number.set(1);
    number.set(2);
    EXPECT_TRUE(model.isProjectDirty.get());
    EXPECT_EQ(model.undoCount(), 2u);

    model.undo();
    EXPECT_EQ(number.value, 1);
    EXPECT_TRUE(model.isProjectDirty.get());
    model.undo();
    EXPECT_EQ(number.value, 0);
    // Back at the saved state: the slice compares equal by value.
    EXPECT_FALSE(model.isProjectDirty.get());
    model.redo();
    EXPECT_EQ(number.value, 1);
    EXPECT_TRUE(model.isProjectDirty.get());
    EXPECT_TRUE(model.checkInvariants().isEmpty());

    // A core edit and a component edit interleave in one history.
    model.updateIn(0.5, false);
    // The history now ends with IN 0 to 0.5 and then number 1 to 3. The first undo restores the
    // number and leaves IN at 0.5; the second restores IN and leaves the number at 1.
    number.set(3);
    model.undo();
    EXPECT_EQ(number.value, 1);
    EXPECT_DOUBLE_EQ(model.inPoint.get(), 0.5);
    model.undo();
    EXPECT_EQ(number.value, 1);
    EXPECT_DOUBLE_EQ(model.inPoint.get(), 0.0);
}

TEST_F(EditorComponentSliceTest, ComponentRulesJoinTheModelsAndClosingClearsTheComponent) {
    // Written past set, so the bad value makes no undo step of its own.
    number.value = -1;
    EXPECT_TRUE(model.checkInvariants().contains(QStringLiteral("the number is not negative")));
    // Leaves a non-zero value and an undo step behind, so closing has both to clear.
    number.set(5);
    model.closeVideo();
    EXPECT_FALSE(model.sourceURL->has_value());
    EXPECT_EQ(number.value, 0);
    EXPECT_EQ(model.undoCount(), 0u);
    EXPECT_TRUE(model.checkInvariants().isEmpty());
}

} // namespace
} // namespace morvane
