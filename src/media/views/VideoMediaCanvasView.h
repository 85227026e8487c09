#pragma once

#include "controls/VideoObjectCanvasView.h"
#include "media/VideoMediaCanvasItem.h"
#include "media/VideoMediaOverlay.h"
#include "text/VideoTextResizeCorner.h"

#include <QColor>
#include <QPointF>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace morvane {

// The on-video editing layer of media overlays: laid exactly over the preview picture, it
// outlines every item its owner lists (later items on top), shows the handles of the selected
// one and turns drags into edited copies of that overlay. Four gestures: the body moves a
// picture-in-picture overlay, a corner resizes it uniformly about the opposite corner, the round
// handle beyond the top-right corner rotates any overlay and the crosshair moves its transform
// centre. It keeps no document state: the owner hands it items, the selected id and the enabled
// flag through `update`, and it reports `select` at a press on a target, `begin` once the pointer
// has moved 2 points (unzoomed), `change` at every step after that and once more at the release,
// and `end` when a begun drag closes (release, a new press, an update that disables the canvas or
// drops the dragged overlay, or the view's destruction). Every step edits a copy of the overlay
// as it was at the press, from the press point and the current point only. Only targets take
// the pointer (the mask, which takes nothing while disabled): clicks elsewhere reach the views
// beneath. GUI thread only.
class VideoMediaCanvasView : public VideoObjectCanvasView {
    Q_OBJECT
public:
    explicit VideoMediaCanvasView(QWidget* parent = nullptr);
    using QWidget::update;
    ~VideoMediaCanvasView() override;

    std::function<void(const VideoMediaOverlay& overlay)> change;

    // Stores the values, closes a drag whose overlay is gone or that the canvas no longer
    // takes, and refreshes the accessible name, the drawing, the mask and the cursor.
    void update(std::vector<VideoMediaCanvasItem> items, std::optional<QUuid> selectedID,
                QColor accent, bool enabled);
    const std::vector<VideoMediaCanvasItem>& items() const { return shown; }

    // The edited copy of `item`'s overlay for a drag on `target` from `down` to `point` (view
    // points); none when the target does not change this overlay.
    static std::optional<VideoMediaOverlay>
    edited(const VideoMediaCanvasItem& item, const Target& target, QPointF down, QPointF point);

protected:
    bool hold(const Target& target, Qt::KeyboardModifiers modifiers) override;
    double travel(QPointF down, QPointF point) const override;
    void step(const Target& target, QPointF down, QPointF point) override;

private:
    std::vector<VideoMediaCanvasItem> shown;
    // The overlay's item as it was at the press, while a drag lasts.
    std::optional<VideoMediaCanvasItem> held;
};

} // namespace morvane
