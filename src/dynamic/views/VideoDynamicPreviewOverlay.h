#pragma once

#include "controls/PreviewEditingLayer.h"
#include <QUuid>
#include <QWidget>

#include <map>
#include <vector>

namespace morvane {

class EditorViewModel;
class VerticalReframeEditing;
class VideoDynamicEditing;
class VideoDynamicHitRegion;

// The layer of the stopwatches, countdowns and counters over the video preview (a child of the
// player's surface, as large as it): while a dynamic overlay is open for editing, the selection
// has video and playback is not full screen, one `VideoDynamicHitRegion` for every overlay of
// the selection shown at the playhead on its own clock, in list order with later ones in front.
// The outlines lie where the renderer draws the blocks on the picture's rectangle, in output
// pixels (the source size, or the 9:16 plan's output). Only the outlines take the pointer, and
// only while the editor is idle; clicks anywhere else reach the preview beneath. Follows the
// model itself.
class VideoDynamicPreviewOverlay : public PreviewEditingLayer {
    Q_OBJECT
public:
    VideoDynamicPreviewOverlay(EditorViewModel& model, VideoDynamicEditing& dynamics,
                               VerticalReframeEditing& vertical, QWidget* parent = nullptr);

    // The outline of an overlay, null when it has none now.
    VideoDynamicHitRegion* hitRegion(const QUuid& id) const;

private:
    void refresh() override;

    VideoDynamicEditing& dynamics;
    std::map<QUuid, VideoDynamicHitRegion*> outlines;
};

} // namespace morvane
