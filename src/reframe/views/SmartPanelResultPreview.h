#pragma once

#include "reframe/SmartPanel.h"

#include <QImage>
#include <QWidget>

namespace morvane {

// The block as the result will show it: the chosen crop of the frame, filled or fitted into
// the block's shape (its box on a result frame of `resultAspect`, width ÷ height: a 9:16 smart
// layout's, or the canvas of an inserted media) with its zoom, on black. Shows the inputs it is
// given; takes no input.
class SmartPanelResultPreview : public QWidget {
    Q_OBJECT
public:
    explicit SmartPanelResultPreview(const QImage& image, double resultAspect = 9.0 / 16.0,
                                     QWidget* parent = nullptr);

    // The pane for a result frame of that aspect: 190 × 330 points for an upright frame, and a
    // wide frame's shape 330 points across.
    static QSize paneSize(double resultAspect);

    // A throw-away panel with the edited crop, the block's place, fill and zoom.
    void setPanel(const SmartPanel& panel);

    // The block fitted into the preview, and where the picture lies in it.
    QRectF blockRect() const;
    QRectF pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SmartPanelGeometry geometry() const;

    QImage image;
    double resultAspect;
    SmartPanel panel;
};

} // namespace morvane
