/*
 * Keeps what a refused file operation left behind and words it for the user. An errno value gets
 * its reason from systemErrorText; a ready-made reason is kept as given, with number 0 and the
 * operation left as a write.
 */
#include "tools/FileSystemError.h"

#include "platform/SystemErrorText.h"

#include <cerrno>

namespace morvane {

FileSystemError::FileSystemError(QString path, int errorNumber, Operation operation)
    : filePath(std::move(path)), reason(systemErrorText(errorNumber)), number(errorNumber),
      operation(operation) {}

FileSystemError::FileSystemError(QString path, QString reason)
    : filePath(std::move(path)), reason(std::move(reason)) {}

QString FileSystemError::errorDescription() const {
    // The path would only repeat the name that is too long.
    if (number == ENAMETOOLONG)
        return QStringLiteral("Слишком длинное имя файла.");
    return fileFailureText(filePath, reason, operation == Operation::read);
}

int FileSystemError::refusedWrite() const {
    // Only a write that met a full disk or an exhausted quota reports its errno value; the same
    // number from a read gives 0.
    return operation == Operation::write && (number == ENOSPC || number == EDQUOT) ? number : 0;
}

} // namespace morvane
