#pragma once

#include "core/SubjectBox.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPushButton;

namespace morvane {

// The picture of the subject chooser: the frame fitted into the area on black, with a framed,
// numbered button over every person found on it, or, in manual mode, a surface on which a drag
// outlines the subject (clipped to the frame, in any direction). It shows the box it is given
// and reports a pressed or outlined box to `onSelect`; boxes are normalised to the frame.
class TrackingSetupImage : public QWidget {
    Q_OBJECT
public:
    TrackingSetupImage(QImage image, std::vector<SubjectBox> candidates, QWidget* parent = nullptr);

    void setManual(bool manual);
    void setSelected(std::optional<SubjectBox> box);

    // The frame in the area, and a box of the frame in the area.
    QRectF imageRect() const;
    QRectF shownRect(const SubjectBox& box) const;
    // One per candidate, in candidate order; hidden in manual mode.
    const std::vector<QPushButton*>& candidateButtons() const { return buttons; }

    std::function<void(const SubjectBox&)> onSelect;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void placeButtons();
    void styleButtons();
    QPointF clampedToImage(const QPointF& point) const;

    QImage image;
    std::vector<SubjectBox> candidates;
    std::vector<QPushButton*> buttons;
    bool manual = false;
    std::optional<SubjectBox> selected;
    // Where the running outline began, clamped into the frame.
    std::optional<QPointF> dragStart;
    bool dragMoved = false;
};

} // namespace morvane
