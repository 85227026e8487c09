#pragma once

#include <functional>
#include <memory>

namespace morvane {

struct EditorContext;

// One feature's part of the editor model: its state, commands and jobs. The model owns its
// components (built from the factories of its options, in their order) and hands each an
// EditorContext; a component never reaches the model by any other way. The model calls the
// hooks below at the matching moments of the document's life.
class EditorComponent {
public:
    virtual ~EditorComponent() = default;

    // The model clears its document: the component drops what belonged to it.
    virtual void clearDocument() {}

protected:
    EditorComponent() = default;
    EditorComponent(const EditorComponent&) = delete;
    EditorComponent& operator=(const EditorComponent&) = delete;
};

// Builds one component of a model from the model's context.
using EditorComponentFactory = std::function<std::unique_ptr<EditorComponent>(EditorContext&)>;

} // namespace morvane
