/*
 * Words the loss or change of a source video in Russian; `removed` picks the sentence, and both
 * name the file and ask for it to be opened again.
 */
#include "tools/SourceChangedError.h"

#include <QFileInfo>

namespace morvane {

SourceChangedError::SourceChangedError(QString path, bool removed)
    : path(std::move(path)), removed(removed) {}

QString SourceChangedError::title() {
    return QStringLiteral("Исходное видео изменилось");
}

QString SourceChangedError::errorDescription() const {
    // fileName() works on the path's text alone, so it also names a file that is gone:
    // "/a/clip.mp4" gives «clip.mp4».
    const QString name = QStringLiteral("«") + QFileInfo(path).fileName() + QStringLiteral("»");
    if (removed)
        return QStringLiteral("Файл ") + name +
               QStringLiteral(" больше не найден там, откуда он был открыт. Откройте видео "
                              "заново, чтобы продолжить.");
    return QStringLiteral("Файл ") + name +
           QStringLiteral(" заменили или изменили после того, как он был открыт. Откройте его "
                          "заново, чтобы экспорт и предпросмотр взяли его новое содержимое.");
}

} // namespace morvane
