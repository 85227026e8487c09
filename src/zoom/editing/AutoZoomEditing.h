#pragma once

#include "editor/EditorComponent.h"
#include "platform/ObservableObject.h"
#include "tracking/TrackedZoomImportedSources.h"

namespace morvane {

struct EditorContext;

// The automatic zooms' part of the editor model: the identities of the files inserted into the
// main track, which tracked zooms record to notice later that a file they followed has changed.
// Kept up to date whenever the main track is stored and when the source is read again.
class AutoZoomEditing : public EditorComponent {
public:
    explicit AutoZoomEditing(EditorContext& context);

    // Identities of the files inserted into the main track, by stored path ("" when unreadable).
    Published<TrackedZoomImportedSources::Identities, AutoZoomEditing>
        trackedZoomImportedSourceIdentities;

    // Recomputes the identities of the main track's inserted files: only new paths unless
    // `force`; publishes only a changed map.
    void refreshTrackedZoomImportedSources(bool force = false);
    // The identities of the inserted files shown in the display range start…end.
    TrackedZoomImportedSources::Identities trackedZoomImportedSources(double start,
                                                                      double end) const;

private:
    EditorContext& context;
};

} // namespace morvane
