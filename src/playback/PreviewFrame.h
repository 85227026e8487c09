#pragma once

#include <QPixmap>
#include <QWidget>

namespace morvane {

// Paints the preview pane's rounded corners (radius 12) in the window's colour and its one-point
// border in the line colour; takes no input. Shown only outside full screen. The widget covers
// only the band along its edges and the corners (its mask), so the picture beneath repaints
// without it, and the drawing is made once per size and then copied.
class PreviewFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int cornerRadius = 12;

    explicit PreviewFrame(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void drawFrame();

    QPixmap drawn;
};

} // namespace morvane
