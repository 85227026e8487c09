/*
 * Maps each text animation to its Russian label. The switch has no default branch; a value outside
 * the four enumerators passes it and yields an empty string.
 */
#include "core/VideoTextEnterAnimation.h"

namespace morvane {

QString title(VideoTextEnterAnimation animation) {
    switch (animation) {
    case VideoTextEnterAnimation::none:
        return QStringLiteral("Без анимации");
    case VideoTextEnterAnimation::scale:
        return QStringLiteral("Увеличение");
    case VideoTextEnterAnimation::bounce:
        return QStringLiteral("Увеличение с отскоком");
    case VideoTextEnterAnimation::blurFade:
        return QStringLiteral("Проявление из размытия");
    }
    return {};
}

} // namespace morvane
