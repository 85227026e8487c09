/*
 * Gives each way of showing the camera its title; a value outside the enum falls through to an
 * empty string.
 */
#include "core/WebcamPresentation.h"

namespace morvane {

QString webcamPresentationTitle(WebcamPresentation presentation) {
    switch (presentation) {
    case WebcamPresentation::inset:
        return QStringLiteral("В окне");
    case WebcamPresentation::expanded:
        return QStringLiteral("80 %");
    case WebcamPresentation::fullFrame:
        return QStringLiteral("Весь экран");
    }
    return {};
}

} // namespace morvane
