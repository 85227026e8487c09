#pragma once

#include "blur/views/BlurOutlineGesture.h"
#include "tracking/VideoBlurRegion.h"

#include <QWidget>

#include <optional>

namespace morvane {

class VideoBlurEditing;

// The dashed outline of one blur region over the preview, numbered like the region's place in
// the selection's list: a click selects the region, a drag of the frame moves it and a drag of
// the handle in the selected outline's bottom-right corner resizes it. Each drag is one blur
// adjustment (one undo step) whose every movement stores the box through `setBlurBox`, which
// keeps it as a manual key at the playhead on a tracked region. An outline that hides or goes
// while its drag is open closes the adjustment. A child of `VideoBlurOverlay`, in its
// coordinates; it takes no input while disabled, and disabling it ends its drag as well.
class BlurRegionOutline : public QWidget {
    Q_OBJECT
public:
    static inline const QString handleToolTip = QStringLiteral("Изменить размер области");

    BlurRegionOutline(VideoBlurEditing& blur, QWidget* parent);
    ~BlurRegionOutline() override;

    // The region as the preview shows it, its number from 1, the canvas in the parent's
    // coordinates and whether it is the selected region.
    void setRegion(const VideoBlurRegion& region, int number, const QRectF& canvas, bool selected);

    const VideoBlurRegion& region() const { return shown; }
    int number() const { return listNumber; }
    bool isSelected() const { return selected; }
    // The box a drag set last; none outside a drag.
    std::optional<SubjectBox> draftBox() const { return draft; }
    // The drawn frame and the handle (null when not selected), in the parent's coordinates.
    QRectF frameRect() const;
    QRectF handleRect() const;
    // What takes the pointer: the frame and the handle, grown by the strokes' reach.
    QRegion hitRegion() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The box drawn: the drag's, else the region's at the playhead on its own clock.
    SubjectBox box() const;
    // Fits the widget to the frame and the handle, with the strokes' reach around them.
    void placeFrame();
    // Closes an open drag's adjustment and forgets the drag.
    void endGesture();

    VideoBlurEditing& blur;
    VideoBlurRegion shown;
    int listNumber = 0;
    QRectF canvas;
    bool selected = false;
    // A press not yet moved by a point, and the drag it became.
    std::optional<QPointF> press;
    bool pressOnHandle = false;
    std::optional<BlurOutlineGesture> gesture;
    std::optional<SubjectBox> draft;
};

} // namespace morvane
