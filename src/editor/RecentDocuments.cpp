/*
 * Keeps the list in QSettings and reads it afresh on each call, so no copy in memory can go stale.
 */
#include "editor/RecentDocuments.h"

#include <QFileInfo>
#include <QSettings>

namespace morvane {

namespace {
const QString key = QStringLiteral("recentDocuments");

QSettings store() {
    return QSettings(QStringLiteral("Morvane"), QStringLiteral("Morvane"));
}
} // namespace

QStringList RecentDocuments::paths() {
    return store().value(key).toStringList();
}

void RecentDocuments::note(const QString& path) {
    // Made absolute first, since duplicates are found by comparing text.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList list = paths();
    // Removing before prepending moves a known path to the front.
    list.removeAll(absolute);
    list.prepend(absolute);
    while (list.size() > limit)
        list.removeLast();
    store().setValue(key, list);
}

void RecentDocuments::clear() {
    store().remove(key);
}

} // namespace morvane
