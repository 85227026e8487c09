#pragma once

#include "platform/CancellationToken.h"

#include <QImage>
#include <QRectF>

#include <vector>

namespace morvane::vision {

// Finds people on one picture: whole bodies, upper bodies and faces, each a box normalised to
// the picture (origin at the top left) with a confidence of 0…1. Calls may come from any
// thread; one detector serves one call at a time.
class PersonDetector {
public:
    struct Box {
        QRectF rect;
        double confidence = 0;
    };

    struct Detections {
        std::vector<Box> bodies;
        std::vector<Box> upperBodies;
        std::vector<Box> faces;
    };

    virtual ~PersonDetector() = default;

    // Throws CancelledError between its passes when the token fires.
    virtual Detections detect(const QImage& picture, const CancellationTokenPtr& token) = 0;
    // The faces of the whole picture alone, for a picture that shows little but a face (a
    // camera window cut out of a screen recording); those of `detect` unless the detector has a
    // cheaper way.
    virtual std::vector<Box> faces(const QImage& picture, const CancellationTokenPtr& token) {
        return detect(picture, token).faces;
    }
};

} // namespace morvane::vision
