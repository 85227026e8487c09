/*
 * Scans the text of /proc/self/io for the "rchar:" line and returns its number, or -1 when either
 * is missing.
 */
#include "platform/ProcessIo.h"

#include <QFile>

namespace morvane::ProcessIo {

std::int64_t bytesRead() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

} // namespace morvane::ProcessIo
