/*
 * Gives the Russian label for a camera window outline, empty for an unlisted value.
 */
#include "webcam/WebcamShape.h"

namespace morvane {

QString webcamShapeTitle(WebcamShape shape) {
    switch (shape) {
    case WebcamShape::circle:
        return QStringLiteral("Круг");
    case WebcamShape::rectangle:
        return QStringLiteral("Прямоугольник");
    }
    return {};
}

} // namespace morvane
