/*
 * Gives each join mode its Russian label; a value outside the enum gives a null string.
 */
#include "merge/VideoMergeMode.h"

namespace morvane::VideoMergeModes {

QString title(VideoMergeMode mode) {
    switch (mode) {
    case VideoMergeMode::automatic:
        return QStringLiteral("Автоматически");
    case VideoMergeMode::lossless:
        return QStringLiteral("Без потерь");
    case VideoMergeMode::compatible:
        return QStringLiteral("Совместимый MP4");
    }
    return {};
}

} // namespace morvane::VideoMergeModes
