/*
 * Builds the complete list in memory, then hands it to AtomicFile as UTF-8 bytes.
 */
#include "tools/ConcatList.h"

#include "tools/AtomicFile.h"

namespace morvane::ConcatList {

QString text(const std::vector<Entry>& entries) {
    QString result = QStringLiteral("ffconcat version 1.0\n");
    for (const Entry& entry : entries) {
        QString name = entry.fileName;
        // The quoted part is closed, an escaped quote added and a new part opened: it's.mp4 ends
        // up as 'it'\''s.mp4'.
        name.replace(u'\'', QStringLiteral("'\\''"));
        result += QStringLiteral("file '") + name + QStringLiteral("'\n");
        if (entry.frameRate)
            result += QStringLiteral("option framerate ") + *entry.frameRate + u'\n';
        if (entry.duration)
            result += QStringLiteral("duration ") + *entry.duration + u'\n';
    }
    return result;
}

void write(const QString& path, const std::vector<Entry>& entries) {
    AtomicFile::write(path, text(entries).toUtf8());
}

} // namespace morvane::ConcatList
