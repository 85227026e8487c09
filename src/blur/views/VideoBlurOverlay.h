#pragma once

#include "controls/PreviewEditingLayer.h"
#include <QUuid>
#include <QWidget>

#include <map>

namespace morvane {

class BlurRegionOutline;
class EditorViewModel;
class VerticalReframeEditing;
class VideoBlurEditing;

// The blur layer over the video preview (a child of the player's surface, as large as it):
// while blur editing is on, the selection has video and playback is not full screen, one
// `BlurRegionOutline` for every region of the selection on the main video shown at the playhead
// (not the full-frame ones), numbered by the region's place in the whole list and later regions
// in front. Only the outlines take the pointer, and only while the editor is idle and the
// selection has video; clicks anywhere else reach the preview beneath. Follows the model itself.
class VideoBlurOverlay : public PreviewEditingLayer {
    Q_OBJECT
public:
    VideoBlurOverlay(EditorViewModel& model, VideoBlurEditing& blur,
                     VerticalReframeEditing& vertical, QWidget* parent = nullptr);

    // The outline of a region, null when it has none now.
    BlurRegionOutline* outline(const QUuid& id) const;

private:
    void refresh() override;

    VideoBlurEditing& blur;
    std::map<QUuid, BlurRegionOutline*> outlines;
};

} // namespace morvane
