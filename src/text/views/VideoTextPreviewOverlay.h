#pragma once

#include "controls/PreviewEditingLayer.h"
#include "text/views/VideoTextCanvasItem.h"

#include <QWidget>

#include <vector>

namespace morvane {

class EditorViewModel;
class VerticalReframeEditing;
class VideoTextCanvasInputView;
class VideoTextEditing;

// The text layer over the video preview (a child of the player's surface, as large as it):
// while texts are edited, the selection has video and playback is not full screen, a
// `VideoTextCanvasInputView` filling it with one item per text of the preview that is active at
// its own time (its object clock), in output pixels (the source size, or the 9:16 plan's output),
// placed on the picture's rectangle. It draws no text itself: the compositor does; this layer
// adds outlines, handles and the pointer. A press ends the inspector's typing, gives the
// keyboard to the timeline and selects the text; a drag is one text adjustment whose steps
// commit the edited text. Only the canvas's targets take the pointer, and only while the editor
// is idle and the selection has video. Follows the model itself.
class VideoTextPreviewOverlay : public PreviewEditingLayer {
    Q_OBJECT
public:
    VideoTextPreviewOverlay(EditorViewModel& model, VideoTextEditing& texts,
                            VerticalReframeEditing& vertical, QWidget* parent = nullptr);
    // Closes a drag in progress (its adjustment ends) while the commands are still reachable.
    ~VideoTextPreviewOverlay() override;

    VideoTextCanvasInputView& canvas() const { return *input; }
    // The items of the texts shown now, as the canvas receives them while the layer shows.
    std::vector<VideoTextCanvasItem> items() const;

private:
    void refresh() override;

    VideoTextEditing& texts;
    VideoTextCanvasInputView* input;
};

} // namespace morvane
