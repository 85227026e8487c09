#pragma once

#include "editor/EditorComponent.h"
#include "editor/EditorContext.h"
#include "editor/EditorInsertionAction.h"
#include "editor/EditorInsertionLocation.h"
#include "editor/EditorInsertionRequest.h"

namespace morvane {

class EditorViewModel;

// The "+" insertion menu as a part of the editor model: opening and closing it at the tool rail
// or at the timeline cursor, and running the chosen action for the document the menu was opened
// for. The menu's state is the model's `insertionMenu`; what each action runs is bound by its
// feature in the command registry's `insertions`. GUI thread only.
//
// Commands:
//   toggleInsertionMenu(location)   refused while busy, without a source or a usable duration;
//                                   closes the menu open at `location`, else ends running
//                                   gestures, stops playback on the shown time and opens the
//                                   menu there (replacing one open at the other place)
//   performInsertion(action, request)   closes the menu, then runs the action bound for it at
//                                   `request.time`, unless the editor is busy or the source, the
//                                   main track or the selected fragment differ from the request
//   closeInsertionMenu()            closes the menu
class InsertionMenuEditing : public EditorComponent {
public:
    explicit InsertionMenuEditing(EditorContext& context);

    void toggleInsertionMenu(EditorInsertionLocation location);
    void performInsertion(EditorInsertionAction action, const EditorInsertionRequest& request);
    void closeInsertionMenu();
    // Whether a feature bound the action (an unbound one is hidden or disabled in the menu).
    bool isBound(EditorInsertionAction action) const;

private:
    EditorViewModel& model() const { return context.document; }

    EditorContext& context;
};

} // namespace morvane
