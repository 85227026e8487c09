/*
 * Finds a free file name by trying numbered candidates against a set of the existing ones.
 */
#include "merge/editing/VideoMergeOutputName.h"

#include <QSet>

namespace morvane::VideoMergeOutputName {

QString proposed(const QStringList& existing, const QString& extension) {
    const QSet<QString> taken(existing.begin(), existing.end());
    const QString base = QStringLiteral("Склеенное видео");
    QString name = base + u'.' + extension;
    // Matches are exact, including case; the plain name counts as first.
    for (int k = 2; taken.contains(name); ++k)
        name = base + u'_' + QString::number(k) + u'.' + extension;
    return name;
}

} // namespace morvane::VideoMergeOutputName
