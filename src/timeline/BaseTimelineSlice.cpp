#include "timeline/BaseTimelineSlice.h"

namespace morvane {

namespace {

// The file name of a path without its extension: /Media/clip.final.mov gives clip.final.
QString fileStem(QString path) {
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    return name;
}

} // namespace

QString BaseTimelineSlice::displayName() const {
    if (name)
        return *name;
    if (source)
        return fileStem(source->path);
    return (isBlack ? QStringLiteral("Фон ") : QStringLiteral("Видео ")) +
           QString::number(spanIndex + 1);
}

} // namespace morvane
