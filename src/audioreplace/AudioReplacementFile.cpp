#include "audioreplace/AudioReplacementFile.h"

#include <QFileInfo>

#include <cmath>

namespace morvane {

QString AudioReplacementFile::name() const {
    const QString fileName = QFileInfo(url.path(QUrl::FullyDecoded)).fileName();
    // Only the last extension goes, and a leading dot starts a name, not an extension.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > 0 ? fileName.left(dot) : fileName;
}

bool AudioReplacementFile::canUse() const {
    return status == AudioReplacementMatch::matched && alignedStart &&
           std::isfinite(*alignedStart) && sourceDuration > 0;
}

} // namespace morvane
