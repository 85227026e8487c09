#pragma once

#include "media/VideoMediaCanvasItem.h"
#include "media/VideoMediaOverlay.h"
#include "text/VideoTextResizeCorner.h"

#include <QColor>
#include <QPointF>
#include <QRegion>
#include <QUuid>
#include <QWidget>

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
// the pointer (the mask): clicks elsewhere reach the views beneath. GUI thread only.
class VideoMediaCanvasView : public QWidget {
    Q_OBJECT
public:
    struct Target {
        enum class Kind { body, corner, rotate, pivot };
        Kind kind = Kind::body;
        QUuid id;
        // The corner of a `corner` target.
        VideoTextResizeCorner corner = VideoTextResizeCorner::topLeft;

        bool operator==(const Target&) const = default;
    };

    // Hit diameters of the handles.
    static constexpr double hitSize = 24;
    static constexpr double pivotHitSize = 16;
    // How far the pointer moves before a press becomes a drag.
    static constexpr double dragThreshold = 2;

    explicit VideoMediaCanvasView(QWidget* parent = nullptr);
    using QWidget::update;
    ~VideoMediaCanvasView() override;

    std::function<void(const QUuid& id)> select;
    std::function<void()> begin;
    std::function<void(const VideoMediaOverlay& overlay)> change;
    std::function<void()> end;

    // Stores the values, closes a drag whose overlay is gone or that the canvas no longer
    // takes, and refreshes the accessible name, the drawing, the mask and the cursor.
    void update(std::vector<VideoMediaCanvasItem> items, std::optional<QUuid> selectedID,
                QColor accent, bool enabled);
    const std::vector<VideoMediaCanvasItem>& items() const { return shown; }
    bool isCanvasEnabled() const { return enabled; }

    // The target under a view point, none when the canvas is disabled or nothing is there.
    std::optional<Target> target(QPointF point) const;
    // Where the canvas takes the pointer: the outlines and the handle circles, grown by 2
    // points.
    QRegion clickableRegion() const;

    // Closes a drag without a further step (`end` when it had begun).
    void finishDragging();
    bool isDragging() const { return drag.has_value(); }

    // The edited copy of `item`'s overlay for a drag on `target` from `down` to `point` (view
    // points); none when the target does not change this overlay.
    static std::optional<VideoMediaOverlay>
    edited(const VideoMediaCanvasItem& item, const Target& target, QPointF down, QPointF point);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Drag {
        VideoMediaCanvasItem item;
        Target target;
        QPointF down;
        bool began = false;
    };

    const VideoMediaCanvasItem* selectedItem() const;
    void startDragging(QPointF point);
    void continueDragging(QPointF point);
    void refreshPointer();
    void updateCursor(QPointF point);

    std::vector<VideoMediaCanvasItem> shown;
    std::optional<QUuid> selectedID;
    QColor accent;
    bool enabled = true;
    std::optional<Drag> drag;
};

} // namespace morvane
