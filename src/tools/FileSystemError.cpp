#include "tools/FileSystemError.h"

#include <cerrno>
#include <cstring>

namespace morvane {

FileSystemError::FileSystemError(QString path, int errorNumber)
    : filePath(std::move(path)), reason(QString::fromLocal8Bit(std::strerror(errorNumber))),
      number(errorNumber) {}

FileSystemError::FileSystemError(QString path, QString reason)
    : filePath(std::move(path)), reason(std::move(reason)) {}

QString FileSystemError::errorDescription() const {
    // The path would only repeat the name that is too long.
    if (number == ENAMETOOLONG)
        return QStringLiteral("Слишком длинное имя файла.");
    return QStringLiteral("Не удалось записать файл «%1»: %2").arg(filePath, reason);
}

} // namespace morvane
