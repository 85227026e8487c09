/*
 * Gives each overlay placement mode its Russian display title; a value outside the enumeration
 * falls through to an empty string.
 */
#include "media/VideoMediaMode.h"

namespace morvane {

QString videoMediaModeTitle(VideoMediaMode mode) {
    switch (mode) {
    case VideoMediaMode::pip:
        return QStringLiteral("Картинка в картинке");
    case VideoMediaMode::fullFrame:
        return QStringLiteral("Весь кадр");
    case VideoMediaMode::block:
        return QStringLiteral("Отдельный блок");
    }
    return {};
}

} // namespace morvane
