/*
 * Builds a comparison text for a local file from one metadata read, refusing non-local URLs before
 * touching the disk.
 */
#include "audio/AudioReplacementService.h"

#include "audio/AudioReplacementError.h"
#include "platform/FileFacts.h"
#include "tools/FileSystemError.h"

#include <cerrno>

namespace morvane::AudioReplacementService {

QString identity(const QUrl& url) {
    if (!url.isLocalFile())
        throw AudioReplacementError(QStringLiteral("Нужен локальный аудиофайл."));
    const QString path = url.toLocalFile();
    // Cleared so that an error left by an earlier call is not reported as this one's. When the
    // read fails without setting errno, ENOENT is reported.
    errno = 0;
    const std::optional<FileFacts> facts = FileFacts::read(path);
    if (!facts)
        throw FileSystemError(path, errno != 0 ? errno : ENOENT, FileSystemError::Operation::read);
    if (!facts->isRegularFile)
        throw AudioReplacementError(QStringLiteral("Аудиофайл не найден."));
    return facts->resolvedPath + u':' + QString::number(facts->size) + u':' +
           facts->modificationTimeText();
}

} // namespace morvane::AudioReplacementService
