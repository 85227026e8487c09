#include "speech/DownloadTransferError.h"

namespace morvane {

QString DownloadTransferError::errorDescription() const {
    return QStringLiteral("Не удалось загрузить %1: %2").arg(name, why);
}

} // namespace morvane
