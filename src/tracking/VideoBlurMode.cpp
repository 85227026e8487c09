/*
 * Gives each blur mode its Russian title; a value outside the enum yields an empty string.
 */
#include "tracking/VideoBlurMode.h"

namespace morvane {

QString title(VideoBlurMode mode) {
    switch (mode) {
    case VideoBlurMode::rectangle:
        return QStringLiteral("Область");
    case VideoBlurMode::object:
        return QStringLiteral("Объект");
    case VideoBlurMode::text:
        return QStringLiteral("Текст");
    }
    return {};
}

} // namespace morvane
