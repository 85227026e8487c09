#pragma once

#include "editor/EditorComponent.h"

#include <memory>
#include <stdexcept>
#include <unordered_map>

namespace morvane {

// The editor model's components by the type each was built as: filled once, while the model
// builds its components, so that whoever assembles the model can hand each component the others
// it uses and each view the component it shows. A component is found by its exact type (one
// hash probe, no cast search); the type may stay incomplete where it is looked up.
class EditorComponentRegistry {
public:
    EditorComponentRegistry() = default;
    EditorComponentRegistry(const EditorComponentRegistry&) = delete;
    EditorComponentRegistry& operator=(const EditorComponentRegistry&) = delete;

    // Registers `component` as a `Component`; throws std::logic_error for a second one.
    template <class Component> void add(Component& component) {
        if (!byType.emplace(key<Component>(), &component).second)
            throw std::logic_error("The editor model has two components of one type");
    }

    template <class Component> bool has() const { return byType.contains(key<Component>()); }

    // The component registered as a `Component`; throws std::logic_error when there is none.
    template <class Component> Component& get() const {
        const auto found = byType.find(key<Component>());
        if (found == byType.end())
            throw std::logic_error("The editor model has no such component");
        return *static_cast<Component*>(found->second);
    }

    // The factory of a `Component` built from the context and the registered components of the
    // types `Uses` (built before it), and registered as a `Component`.
    template <class Component, class... Uses> static EditorComponentFactory factory() {
        return [](EditorContext& context, EditorComponentRegistry& registry) {
            auto made = std::make_unique<Component>(context, registry.get<Uses>()...);
            registry.add<Component>(*made);
            return std::unique_ptr<EditorComponent>(std::move(made));
        };
    }

private:
    // One address per type, the same in every library of the program.
    template <class Component> static const void* key() {
        static const char tag = 0;
        return &tag;
    }

    std::unordered_map<const void*, void*> byType;
};

} // namespace morvane
