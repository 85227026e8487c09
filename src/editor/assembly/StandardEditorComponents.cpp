#include "editor/assembly/StandardEditorComponents.h"

#include "editor/EditorContext.h"
#include "playback/editing/PlaybackEditing.h"

namespace morvane {

std::vector<EditorComponentFactory> standardEditorComponents() {
    return {
        [](EditorContext& context) { return std::make_unique<PlaybackEditing>(context); },
    };
}

} // namespace morvane
