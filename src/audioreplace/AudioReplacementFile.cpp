#include "audioreplace/AudioReplacementFile.h"

#include <QFileInfo>

#include <cmath>

namespace morvane {

QString AudioReplacementFile::name() const {
    return QFileInfo(url.path()).completeBaseName();
}

bool AudioReplacementFile::canUse() const {
    return status == AudioReplacementMatch::matched && alignedStart &&
           std::isfinite(*alignedStart) && sourceDuration > 0;
}

} // namespace morvane
