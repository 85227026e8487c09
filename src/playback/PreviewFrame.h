#pragma once

#include <QPixmap>
#include <QRegion>
#include <QWidget>

namespace morvane {

// Paints the preview pane's rounded corners (radius 12) in the window's colour and its one-point
// border in the line colour; takes no input. Shown only outside full screen. The widget covers
// only the band along its edges and the corners (its mask), so the picture beneath repaints
// without it, and the drawing is made once per size and then copied. While nothing lies between
// the frame and the player's surface beneath it, the surface lays the same drawing over its
// pictures itself and the widget is hidden, so that a new picture repaints the surface alone.
class PreviewFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int cornerRadius = 12;

    explicit PreviewFrame(QWidget* parent = nullptr);

    // The frame's drawing at the widget's size and pixels per point, shown or not.
    const QPixmap& drawing();
    // The part of the widget the drawing covers.
    const QRegion& covered() const;

signals:
    // The drawing was made again (a new size, palette or style).
    void redrawn();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void drawFrame();

    QPixmap drawn;
    // The covered part, for the size it was found at.
    mutable QRegion coveredRegion;
    mutable QSize coveredSize;
};

} // namespace morvane
