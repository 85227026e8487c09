/*
 * Keeps a source's path and the time at which its data ends, and names the file without its
 * folders in the message.
 */
#include "tools/TruncatedSourceError.h"

#include "core/TimecodeFormatter.h"

#include <QFileInfo>

namespace morvane {

TruncatedSourceError::TruncatedSourceError(QString path, double dataEnd)
    : filePath(std::move(path)), end(dataEnd) {}

QString TruncatedSourceError::errorDescription() const {
    const QString time = TimecodeFormatter::string(end);
    // The time fills both "%2" places. Both arguments go in at once, so a file name containing
    // "%2" is left intact.
    return QStringLiteral("Файл «%1» повреждён: его данные обрываются на %2, хотя в нём указана "
                          "большая длительность. Похоже, он загружен или скопирован не "
                          "полностью. Возьмите целый файл или только его часть до %2.")
        .arg(QFileInfo(filePath).fileName(), time);
}

} // namespace morvane
