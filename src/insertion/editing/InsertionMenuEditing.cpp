/*
 * Opens, closes and serves the insertion menu through one request stored in the model. Toggling
 * stores a snapshot of the source, main timeline, selection and cursor time. Performing an action
 * clears the request, compares the snapshot with the model and calls the function registered for
 * the action, so a change made in between cancels it.
 */
#include "insertion/editing/InsertionMenuEditing.h"

#include "editor/EditorActivity.h"
#include "editor/EditorCommandRegistry.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"

namespace morvane {

InsertionMenuEditing::InsertionMenuEditing(EditorContext& editorContext) : context(editorContext) {}

void InsertionMenuEditing::toggleInsertionMenu(EditorInsertionLocation location) {
    EditorViewModel& editor = model();
    const std::optional<QString> source = editor.sourceURL.get();
    // The negated comparison also refuses a NaN duration, which a plain `< 0` test would let
    // through; a duration of 0 passes.
    if (editor.isBusy() || !source || !(editor.duration() >= 0))
        return;
    const std::optional<EditorInsertionRequest>& open = editor.insertionMenu.get();
    if (open && open->location == location) {
        editor.storeInsertionMenu(std::nullopt);
        return;
    }
    context.activity.endAdjustments();
    // Pausing comes before `currentTime` is read below, so the request takes the time left by the
    // pause.
    editor.playback().pauseAtPresentedCursor(false);
    editor.storeInsertionMenu(EditorInsertionRequest{location, editor.currentTime, *source,
                                                     editor.baseTimeline.get(),
                                                     editor.selectedSegmentID.get()});
}

void InsertionMenuEditing::performInsertion(EditorInsertionAction action,
                                            const EditorInsertionRequest& request) {
    EditorViewModel& editor = model();
    // Cleared ahead of the checks, so the menu closes even when the action is then refused.
    editor.storeInsertionMenu(std::nullopt);
    if (editor.isBusy())
        return;
    // The menu acts only on the document it was opened for.
    if (editor.sourceURL.get() != request.source || editor.baseTimeline.get() != request.timeline ||
        editor.selectedSegmentID.get() != request.segmentID)
        return;
    const auto bound = context.commands.insertions.find(action);
    // A registered entry may still be empty, so finding the key is not enough.
    if (bound != context.commands.insertions.end() && bound->second)
        bound->second(request.time);
}

void InsertionMenuEditing::closeInsertionMenu() {
    model().storeInsertionMenu(std::nullopt);
}

bool InsertionMenuEditing::isBound(EditorInsertionAction action) const {
    const auto bound = context.commands.insertions.find(action);
    return bound != context.commands.insertions.end() && bound->second;
}

} // namespace morvane
