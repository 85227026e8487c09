#include "tools/FileSystemError.h"

#include <cstring>

namespace morvane {

FileSystemError::FileSystemError(QString path, int errorNumber)
    : filePath(std::move(path)), reason(QString::fromLocal8Bit(std::strerror(errorNumber))),
      number(errorNumber) {}

FileSystemError::FileSystemError(QString path, QString reason)
    : filePath(std::move(path)), reason(std::move(reason)) {}

QString FileSystemError::errorDescription() const {
    return QStringLiteral("Не удалось записать файл «%1»: %2").arg(filePath, reason);
}

} // namespace morvane
