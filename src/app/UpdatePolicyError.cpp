/*
 * Gives each refusal of the update channel its text for the user.
 */
#include "app/UpdatePolicyError.h"

namespace morvane {

QString UpdatePolicyError::errorDescription() const {
    switch (value) {
    case Case::configuration:
        return QStringLiteral("В этой сборке не настроен доверенный канал обновлений.");
    case Case::majorUpgrade:
        return QStringLiteral("Этот канал обновляет только Тромбалку 1.x. Новая основная версия "
                              "устанавливается отдельно.");
    case Case::archive:
        return QStringLiteral("Адрес обновления не соответствует каналу Тромбалки.");
    }
    // Reached only for a value outside the enumeration; each named case returns above.
    return {};
}

} // namespace morvane
