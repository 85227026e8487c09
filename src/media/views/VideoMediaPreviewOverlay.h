#pragma once

#include "controls/PreviewEditingLayer.h"
#include "media/VideoMediaCanvasItem.h"

#include <QWidget>

#include <vector>

namespace morvane {

class EditorViewModel;
class VerticalReframeEditing;
class VideoAutoZoomEditing;
class VideoMediaCanvasView;
class VideoMediaEditing;

// The media layer over the video preview (a child of the player's surface, as large as it):
// while media editing is on, the selection has video and playback is not full screen, a
// `VideoMediaCanvasView` filling it with one item per overlay of the selection shown at the
// playhead, in output pixels (the source size, or the 9:16 plan's output), placed on the
// picture's rectangle and following the auto zoom at the overlay's centre. The canvas's
// gestures go to the media commands: a press selects, a drag is one media adjustment whose
// steps commit the edited overlay. Only the canvas's targets take the pointer, and only while
// the editor is idle. Follows the model itself.
class VideoMediaPreviewOverlay : public PreviewEditingLayer {
    Q_OBJECT
public:
    VideoMediaPreviewOverlay(EditorViewModel& model, VideoMediaEditing& media,
                             VerticalReframeEditing& vertical, VideoAutoZoomEditing& zooms,
                             QWidget* parent = nullptr);

    VideoMediaCanvasView& canvas() const { return *input; }
    // The items of the overlays shown now, as the canvas receives them.
    std::vector<VideoMediaCanvasItem> items() const;

private:
    void refresh() override;

    VideoMediaEditing& media;
    VideoAutoZoomEditing& zooms;
    VideoMediaCanvasView* input;
};

} // namespace morvane
