#pragma once

#include "platform/Json.h"

#include <QRectF>
#include <QString>

namespace morvane {

// A rectangle normalised to a frame (0…1 on both axes, origin at the top left). Every box of the
// system uses it: tracked subjects, smart panels, crops, blur boxes, viewports.
struct SubjectBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const SubjectBox&) const = default;

    // All four finite, non-negative origin, positive size, and inside the frame with a
    // tolerance of 0.001 over the right and bottom edges.
    bool isValid() const;

    // Identity for lists: "x:y:width:height", each in its shortest round-trip decimal form.
    QString id() const;

    // The same box with the origin at the bottom left: (x, 1 − y − height, width, height).
    QRectF visionRect() const;

    // From a top-left-origin normalised rectangle (standardised first).
    static SubjectBox fromRect(const QRectF& rect);
    // From a bottom-left-origin normalised rectangle: y = 1 − max y.
    static SubjectBox fromVisionRect(const QRectF& rect);
};

void to_json(Json& j, const SubjectBox& box);
void from_json(const Json& j, SubjectBox& box);

} // namespace morvane
