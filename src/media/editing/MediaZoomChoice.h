#pragma once

#include <QUuid>

namespace morvane {

// A click on the preview that hit a media overlay while an auto zoom was being placed: the
// pending answer to "Что приблизить?". Every value has an identity of its own, so each click
// asks anew.
struct MediaZoomChoice {
    MediaZoomChoice(QUuid mediaID, double x, double y, double localX, double localY)
        : mediaID(mediaID), x(x), y(y), localX(localX), localY(localY) {}

    QUuid id = QUuid::createUuid();
    // The overlay that was hit.
    QUuid mediaID;
    // The click on the canvas, fractions of its width and height, origin at the top left.
    double x = 0;
    double y = 0;
    // The click inside the overlay's rectangle on the canvas: 0 at its left (top) edge, 1 at
    // its right (bottom) edge.
    double localX = 0;
    double localY = 0;

    bool operator==(const MediaZoomChoice&) const = default;
};

} // namespace morvane
