#pragma once

#include "editor/EditorComponent.h"
#include "platform/CowVector.h"
#include "text/VideoTextOverlay.h"

namespace morvane {

struct EditorContext;

// The texts of the live selection as a part of the editor model: the list is the model's live
// selection value of its table line (saved with the project, undone, redone and re-timed by the
// core). GUI thread only.
class VideoTextEditing : public EditorComponent {
public:
    explicit VideoTextEditing(EditorContext& context);

    // The live selection's texts as the preview draws them: a tracked text stands still at its
    // base centre (kept within the canvas), and no text draws a subject in front of itself.
    CowVector<VideoTextOverlay> previewVideoTexts() const;

private:
    EditorContext& context;
};

} // namespace morvane
