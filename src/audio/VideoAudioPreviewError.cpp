/*
 * Turns each error case into the Russian sentence shown for it, putting the stored name between
 * quotation marks where the case concerns one file or clip.
 */
#include "audio/VideoAudioPreviewError.h"

namespace morvane {

QString VideoAudioPreviewError::errorDescription() const {
    switch (which) {
    case Case::missingFile:
        return QStringLiteral("Не найден медиафайл «") + subject +
               QStringLiteral("». Укажите его заново или отключите добавленную дорожку.");
    case Case::notPrepared:
        return QStringLiteral("Звук «") + subject +
               QStringLiteral("» ещё не подготовлен для текущего диапазона. Дождитесь подготовки "
                              "предпросмотра.");
    case Case::incompleteAudio:
        return QStringLiteral("Подготовленный звук «") + subject +
               QStringLiteral("» не покрывает выбранный диапазон. Повторите подготовку.");
    // Leaves the switch for the shared return at the end, whose text has no place for a name, so a
    // stored one is not shown.
    case Case::incompleteTimeline:
        break;
    }
    return QStringLiteral(
        "Не удалось сохранить полную временную шкалу исходного видео при подготовке звука.");
}

} // namespace morvane
