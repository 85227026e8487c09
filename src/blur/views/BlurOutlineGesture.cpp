/*
 * Turns the pointer's whole way since the press into a box, so a repeated point gives the same
 * box.
 */
#include "blur/views/BlurOutlineGesture.h"

#include "reframe/VideoBlurGeometry.h"

namespace morvane {

SubjectBox BlurOutlineGesture::boxAt(QPointF point) const {
    const QPointF translation = point - origin;
    return VideoBlurGeometry::moved(initialBox, QSizeF(translation.x(), translation.y()), canvas,
                                    resizing);
}

} // namespace morvane
