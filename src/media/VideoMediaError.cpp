/*
 * Stores a media failure as a case plus a name and builds its Russian message on request. Cases
 * about a particular file or picture put the name between quotation marks, while the others use
 * fixed text and ignore it.
 */
#include "media/VideoMediaError.h"

#include <utility>

namespace morvane {

// The name is taken by value and moved in; left out, it is empty.
VideoMediaError::VideoMediaError(Case errorCase, QString name)
    : which(errorCase), fileName(std::move(name)) {}

QString VideoMediaError::errorDescription() const {
    switch (which) {
    case Case::invalidImage:
        return QStringLiteral("Не удалось открыть изображение «") + fileName + QStringLiteral("».");
    case Case::missingFile:
        return QStringLiteral("Не найден медиафайл «") + fileName +
               QStringLiteral("». Укажите его заново или отключите слой.");
    case Case::notPlayable:
        return QStringLiteral("Не удалось прочитать видео «") + fileName + QStringLiteral("».");
    case Case::invalidGeometry:
        return QStringLiteral("Проверьте диапазон, положение и размер добавленного медиа.");
    case Case::frameUnavailable:
        return QStringLiteral("Не удалось получить кадр добавленного медиа.");
    case Case::backgroundRemovalNotReady:
        return QStringLiteral("Маска удаления фона не покрывает вставку или исходный файл "
                              "изменился. Повторите удаление фона для этого медиа.");
    // The total limit concerns several pictures together, so the name marks where it was exceeded
    // rather than a sole culprit.
    case Case::picturesTooLarge:
        return QStringLiteral("Вставленные изображения вместе не помещаются в 256 МБ памяти "
                              "предпросмотра (первым не поместилось «") +
               fileName + QStringLiteral("»). Уменьшите изображения или уберите часть из них.");
    }
    // The switch has no default and lists each case; this is reached only by a value outside the
    // enumeration.
    return {};
}

} // namespace morvane
