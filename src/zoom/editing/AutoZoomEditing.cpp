/*
 * Keeps a published map of file identities in step with the base timeline and picks out the part a
 * time range uses. The document's insertedFilesChanged signal drives the refresh, and its flag is
 * passed on as force.
 */
#include "zoom/editing/AutoZoomEditing.h"

#include "editor/EditorContext.h"
#include "editor/EditorViewModel.h"
#include "tools/SourceIdentity.h"

namespace morvane {

AutoZoomEditing::AutoZoomEditing(EditorContext& editorContext)
    : trackedZoomImportedSourceIdentities(&editorContext.notifications, Topic::document),
      context(editorContext) {
    context.document.insertedFilesChanged.add(
        [this](const bool& force) { refreshTrackedZoomImportedSources(force); });
}

void AutoZoomEditing::refreshTrackedZoomImportedSources(bool force) {
    // The present map goes in so that a call without force can keep what it holds; the lambda
    // supplies the identity for a path.
    TrackedZoomImportedSources::Identities updated = TrackedZoomImportedSources::refreshed(
        trackedZoomImportedSourceIdentities, context.document.baseTimeline, force,
        [](const QString& path) { return TrackingReprojection::sourceIdentity(path); });
    if (updated != trackedZoomImportedSourceIdentities.get())
        trackedZoomImportedSourceIdentities = std::move(updated);
}

TrackedZoomImportedSources::Identities
AutoZoomEditing::trackedZoomImportedSources(double start, double end) const {
    return TrackedZoomImportedSources::inRange(trackedZoomImportedSourceIdentities,
                                               context.document.baseTimeline, start, end);
}

} // namespace morvane
