#pragma once

#include "reframe/views/ReframeComponents.h"
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <optional>

namespace morvane {

class EditorViewModel;
struct VerticalReframe;

// Lies over the video preview while the plan in force tracks a subject: darkens the picture
// outside the 9:16 crop window at the playhead, outlines and labels the window ("9:16", or
// "9:16 · вручную" inside a manual range, in the manual colour). While manual crop editing is
// possible the window can be dragged: the drag is one undo step whose key lies at the time it
// began, and every move is measured from where it began. Passes all input through otherwise.
class VerticalCropOverlay : public QWidget {
    Q_OBJECT
public:
    VerticalCropOverlay(EditorViewModel& model, const ReframeComponents& reframe,
                        QWidget* parent = nullptr);

    // The picture fitted into the view, and the crop window on it; empty without a plan.
    QRectF pictureRect() const;
    QRectF windowRect() const;
    // Whether the playhead lies in a manual range of the shown plan.
    bool isManualLook() const;
    double outlineWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The plan shown at the playhead (the montage piece's own, if any).
    std::optional<VerticalReframe> shownPlan() const;
    bool canEdit() const;
    void endDrag();

    EditorViewModel& model;
    ReframeComponents reframe;
    std::optional<QPointF> pressPoint;
    // The crop window, in source pixels, when the running drag began.
    std::optional<QRectF> dragOrigin;
};

} // namespace morvane
