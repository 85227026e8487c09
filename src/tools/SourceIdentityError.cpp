/*
 * Keeps the path exactly as given and puts it whole into the Russian message.
 */
#include "tools/SourceIdentityError.h"

namespace morvane {

SourceIdentityError::SourceIdentityError(QString path) : filePath(std::move(path)) {}

QString SourceIdentityError::errorDescription() const {
    return QStringLiteral("Не удалось прочитать свойства файла «%1».").arg(filePath);
}

} // namespace morvane
