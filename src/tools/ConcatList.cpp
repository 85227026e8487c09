#include "tools/ConcatList.h"

#include "tools/FileSystemError.h"

#include <QSaveFile>

namespace morvane::ConcatList {

QString text(const std::vector<Entry>& entries) {
    QString result = QStringLiteral("ffconcat version 1.0\n");
    for (const Entry& entry : entries) {
        QString name = entry.fileName;
        name.replace(u'\'', QStringLiteral("'\\''"));
        result += QStringLiteral("file '") + name + QStringLiteral("'\n");
        if (entry.duration)
            result += QStringLiteral("duration ") + *entry.duration + u'\n';
    }
    return result;
}

void write(const QString& path, const std::vector<Entry>& entries) {
    QSaveFile file(path);
    const QByteArray bytes = text(entries).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw FileSystemError(path, file.errorString());
}

} // namespace morvane::ConcatList
