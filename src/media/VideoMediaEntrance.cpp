/*
 * Gives the Russian title of each entrance animation, and an empty string for a value outside the
 * enumeration.
 */
#include "media/VideoMediaEntrance.h"

namespace morvane {

QString videoMediaEntranceTitle(VideoMediaEntrance entrance) {
    switch (entrance) {
    case VideoMediaEntrance::none:
        return QStringLiteral("Без анимации");
    case VideoMediaEntrance::smooth:
        return QStringLiteral("Плавное увеличение");
    case VideoMediaEntrance::bounce:
        return QStringLiteral("Пружина");
    }
    return {};
}

} // namespace morvane
