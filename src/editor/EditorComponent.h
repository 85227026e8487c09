#pragma once

#include "editor/EditSlice.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace morvane {

class EditorComponentRegistry;
struct EditorContext;
struct EffectRecords;

// One feature's part of the editor model: its state, commands and jobs. The model owns its
// components (built from the factories of its options, in their order) and hands each an
// EditorContext; the factory hands it the other components it uses. A component never reaches
// the model or another component by any other way. The model calls the hooks below at the
// matching moments of the document's life.
class EditorComponent {
public:
    virtual ~EditorComponent() = default;

    // The model clears its document: the component drops what belonged to it.
    virtual void clearDocument() {}

    // The component's slice of the undo snapshot, taken for every undo step and at every save;
    // none (the default) for a component without undoable state.
    virtual std::shared_ptr<const EditSlice> editSlice() const { return nullptr; }
    // Puts back a slice this component took (undo, redo); the model marks the dirty state after.
    virtual void restoreEditSlice(const EditSlice&) {}
    // The component's broken rules (empty when sound), added to the model's own.
    virtual QStringList checkInvariants() const { return {}; }

    // The live selection's records are about to be replaced as a whole: a fragment is selected,
    // a project opened, a step undone or redone, the range reset or the document cleared.
    virtual void loadSelection(const EffectRecords&) {}
    // The live range is reset, after the model recorded the step.
    virtual void resetSelection() {}

protected:
    EditorComponent() = default;
    EditorComponent(const EditorComponent&) = delete;
    EditorComponent& operator=(const EditorComponent&) = delete;
};

// Builds one component of a model from the model's context and registers it in the model's
// registry, from which it takes the components built before it that it uses.
using EditorComponentFactory =
    std::function<std::unique_ptr<EditorComponent>(EditorContext&, EditorComponentRegistry&)>;

} // namespace morvane
