/*
 * Gives the Russian label of a background mode, or an empty string for a value outside the
 * enumerators.
 */
#include "core/VideoTextBackgroundMode.h"

namespace morvane {

QString title(VideoTextBackgroundMode mode) {
    switch (mode) {
    case VideoTextBackgroundMode::color:
        return QStringLiteral("Цвет");
    case VideoTextBackgroundMode::blur:
        return QStringLiteral("Размытие");
    }
    return {};
}

} // namespace morvane
