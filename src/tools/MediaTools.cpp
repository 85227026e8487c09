/*
 * Names the absent programs in a fixed order; the list is empty when both were found.
 */
#include "tools/MediaTools.h"

namespace morvane {

QStringList MediaTools::missingNames() const {
    QStringList names;
    if (!ffmpeg)
        names << QStringLiteral("ffmpeg");
    if (!ffprobe)
        names << QStringLiteral("ffprobe");
    return names;
}

} // namespace morvane
