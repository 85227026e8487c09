/*
 * Supplies the Russian message for missing automatic tracking, which points the user to manual
 * reframing keys instead.
 */
#include "reframe/render/TrackingUnavailableError.h"

namespace morvane {

QString TrackingUnavailableError::errorDescription() const {
    return QStringLiteral("Автоматическое отслеживание объектов пока недоступно в этой версии "
                          "программы. Задайте кадрирование ручными ключами.");
}

} // namespace morvane
