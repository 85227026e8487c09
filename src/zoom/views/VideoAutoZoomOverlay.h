#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>

namespace morvane {

class EditorViewModel;
class VerticalReframeEditing;
class VideoAutoZoomEditing;
class VideoCanvasPointInput;

// The auto-zoom layer over the video preview (a child of the player's surface, as large as it),
// shown while a zoom's centre or tilt pivot is being placed, the selection has video and playback
// is not full screen. A click on the picture becomes the placement command; the layer marks the
// selected zoom's centre (or its tilt pivot while that is placed) with the "scope" symbol and says
// in a capsule at the top what to click. Only the picture takes clicks, and only while the editor
// is idle. Follows the model itself and keeps no state.
class VideoAutoZoomOverlay : public QWidget {
    Q_OBJECT
public:
    VideoAutoZoomOverlay(EditorViewModel& model, VideoAutoZoomEditing& zooms,
                         VerticalReframeEditing& vertical, QWidget* parent = nullptr);
    ~VideoAutoZoomOverlay() override;

    VideoCanvasPointInput& input() { return *pointInput; }
    // What the layer shows now: the picture's rectangle (none without a source), the marker's
    // centre and the hint (empty without a source).
    const std::optional<QRectF>& canvas() const { return shownCanvas; }
    const std::optional<QPointF>& marker() const { return markerPoint; }
    const QString& hint() const { return hintText; }
    // Whether the model asks for the layer now.
    bool isPlacing() const { return placing; }

    void setVisible(bool visible) override;
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF hintRect() const;

    EditorViewModel& model;
    VideoAutoZoomEditing& zooms;
    VerticalReframeEditing& vertical;
    VideoCanvasPointInput* pointInput;
    std::optional<QRectF> shownCanvas;
    std::optional<QPointF> markerPoint;
    QString hintText;
    // The owner's wish, and whether placing asks for the layer.
    bool placed = false;
    bool placing = false;
};

} // namespace morvane
