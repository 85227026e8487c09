#pragma once

#include "editor/EditorComponent.h"
#include "editor/EditorContext.h"
#include "merge/editing/VideoMergeModel.h"
#include "platform/ObservableObject.h"

namespace morvane {

// The join window as a part of the editor: the one join model for the editor's life, whether
// the window shows, the "merge" command that shows it, and the close rules: a running join
// refuses the close quietly, and a shown window is hidden in place of the close. The join model
// never touches the open project. GUI thread only.
class VideoMergeEditing : public EditorComponent {
public:
    explicit VideoMergeEditing(EditorContext& context);

    // The join window shows.
    Published<bool, VideoMergeEditing> showsVideoMerge;
    VideoMergeModel videoMerge;

    // Pauses playback, shows the window and prepares the model with the default output folder
    // and the open video; nothing while the editor is busy.
    void presentVideoMerge();
    // Hides the window; the model keeps its list and its running work.
    void dismissVideoMerge();

private:
    EditorContext& context;
};

} // namespace morvane
