/*
 * Turns the stored case into the Russian message shown to the user, each telling what happened to
 * the track or what to do next.
 */
#include "tracking/TrackingReprojectionError.h"

namespace morvane::TrackingReprojection {

QString ProjectionError::errorDescription() const {
    switch (which) {
    case Case::changedSource:
        return QStringLiteral("Исходное видео или монтажное время изменились. Сохранённая "
                              "траектория требует нового анализа.");
    case Case::ambiguous:
        return QStringLiteral("Объект показан в нескольких блоках или скрыт раскладкой. "
                              "Выберите блок и проверьте привязку.");
    case Case::invalid:
        return QStringLiteral("Не удалось перенести привязку в эту геометрию кадра. Исходная "
                              "траектория сохранена.");
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // when a new case has no message.
    return {};
}

} // namespace morvane::TrackingReprojection
