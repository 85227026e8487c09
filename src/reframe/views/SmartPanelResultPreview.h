#pragma once

#include "reframe/SmartPanel.h"

#include <QImage>
#include <QWidget>

namespace morvane {

// The block as the 9:16 result will show it: the chosen crop of the frame, filled or fitted
// into the block's shape with its zoom, on black. Shows the inputs it is given; takes no input.
class SmartPanelResultPreview : public QWidget {
    Q_OBJECT
public:
    explicit SmartPanelResultPreview(const QImage& image, QWidget* parent = nullptr);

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
    SmartPanel panel;
};

} // namespace morvane
