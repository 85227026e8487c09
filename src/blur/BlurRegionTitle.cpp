/*
 * Falls back to a numbered Russian label when the trimmed name is empty.
 */
#include "blur/BlurRegionTitle.h"

namespace morvane {

QString blurRegionTitle(const VideoBlurRegion& region, int number) {
    const QString name = region.name.value_or(QString()).trimmed();
    return name.isEmpty() ? QStringLiteral("Область %1").arg(number) : name;
}

} // namespace morvane
