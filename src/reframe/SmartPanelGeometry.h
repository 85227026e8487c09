#pragma once

#include <QRectF>

namespace morvane {

// Where one smart panel's picture comes from and lands, in pixels with the origin at the top
// left; every value is a whole even number.
struct SmartPanelGeometry {
    // The crop of the source frame.
    QRectF sourceRect;
    // The panel's block of the output frame; nothing of the panel is drawn outside it.
    QRectF destinationRect;
    // Where the crop is drawn, scaled to this size: the block itself for `fill`, centred inside
    // it for `fit`.
    QRectF imageRect;

    bool operator==(const SmartPanelGeometry&) const = default;
};

} // namespace morvane
