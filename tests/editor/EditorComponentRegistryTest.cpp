/*
 * Checks how editor components are registered and found by type, first on a bare registry with
 * small local types, then through a whole EditorViewModel. A component is stored by reference
 * under the exact type named in add, and one object may be registered under several types. The
 * model's own accessors must lead to the same objects as the registry it built.
 */
#include "editor/EditorComponentRegistry.h"
#include "editor/EditorContext.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "export/editing/ExportEditing.h"
#include "playback/editing/PlaybackEditing.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace morvane {
namespace {

struct Base {
    virtual ~Base() = default;
};
struct Derived : Base {};
struct Other {};

TEST(EditorComponentRegistry, FindsEachComponentByTheTypeItWasRegisteredAsAndRefusesTheRest) {
    EditorComponentRegistry registry;
    Derived derived;
    registry.add<Derived>(derived);
    // The same object under a second type; without this call a search for Base would fail although
    // Derived inherits from it.
    registry.add<Base>(derived);

    EXPECT_EQ(&registry.get<Derived>(), &derived);
    EXPECT_EQ(&registry.get<Base>(), static_cast<Base*>(&derived));
    EXPECT_TRUE(registry.has<Base>());
    // Only the registered type finds it: no search through bases or derived types.
    EXPECT_FALSE(registry.has<Other>());
    EXPECT_THROW(registry.get<Other>(), std::logic_error);

    Derived second;
    // A type can be registered once. The refused call must also leave the first object in place,
    // which the next check confirms.
    EXPECT_THROW(registry.add<Derived>(second), std::logic_error);
    EXPECT_EQ(&registry.get<Derived>(), &derived);
}

// A component that is no transport.
class PlainComponent final : public EditorComponent {
public:
    explicit PlainComponent(EditorContext&) {}
};

TEST(EditorComponentRegistry, TheModelNeedsAComponentRegisteredAsTheTransport) {
    EditorViewModel::Options options = test::editorOptions();
    // Replaces the standard components, so nothing is registered as EditorTransport and the
    // constructor throws.
    options.components = {EditorComponentRegistry::factory<PlainComponent>()};
    EXPECT_THROW(EditorViewModel{std::move(options)}, std::logic_error);
}

TEST(EditorComponentRegistry, TheModelsNamedComponentsAreTheOnesTheAssemblyRegistered) {
    EditorViewModel model{test::editorOptions()};
    const EditorComponentRegistry& built = model.componentRegistry();
    PlaybackEditing& playback = built.get<PlaybackEditing>();
    EXPECT_EQ(&model.playback(), &playback);
    // One object serves as both playback and transport; the cast gives the address of its
    // EditorTransport part for the comparison.
    EXPECT_EQ(&model.transport(), static_cast<EditorTransport*>(&playback));
    EXPECT_EQ(&built.get<EditorTransport>(), &model.transport());
    EXPECT_EQ(&model.exporting(), &built.get<ExportEditing>());
    // Goes through a const reference to check the const access as well.
    const EditorViewModel& shown = model;
    EXPECT_EQ(&shown.playback(), &playback);
}

} // namespace
} // namespace morvane
