/*
 * Turns failed file operations into Russian text for the user. An errno value becomes a short
 * phrase, which fileFailureText() sets into a full sentence with the path. refusedWriteNamed()
 * goes the other way, from English words to an errno value that systemErrorText() can phrase.
 */
#include "platform/SystemErrorText.h"

#include <cerrno>
#include <cstring>

namespace morvane {

QString systemErrorText(int errorNumber) {
    switch (errorNumber) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("на диске недостаточно места");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет прав доступа");
    case EROFS:
        return QStringLiteral("диск доступен только для чтения");
    case ENOENT:
        return QStringLiteral("файл или папка не найдены");
    case ENOTDIR:
        return QStringLiteral("часть пути не является папкой");
    case EISDIR:
        return QStringLiteral("по этому пути находится папка");
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинное имя файла");
    case EFBIG:
        return QStringLiteral("файл слишком большой");
    case EIO:
        return QStringLiteral("ошибка чтения или записи на диске");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("открыто слишком много файлов");
    }
    return QStringLiteral("системная ошибка %1 (%2)")
        .arg(errorNumber)
        .arg(QString::fromLocal8Bit(std::strerror(errorNumber)));
}

// The match is on exact English text, so the same message in another language or letter case gives
// 0.
int refusedWriteNamed(const QString& words) {
    if (words.contains(QLatin1String("No space left on device")))
        return ENOSPC;
    if (words.contains(QLatin1String("Disk quota exceeded")))
        return EDQUOT;
    return 0;
}

QString fileFailureText(const QString& path, const QString& reason, bool reading) {
    const QString text = reading ? QStringLiteral("Не удалось прочитать файл «%1»: %2.")
                                 : QStringLiteral("Не удалось записать файл «%1»: %2.");
    // Both values go in with one call, so a file name that itself contains "%2" stays as it is
    // instead of taking the reason.
    return text.arg(path, reason);
}

} // namespace morvane
