/*
 * Turns the error's case into a Russian message; a value outside the enumeration falls through to
 * an empty string.
 */
#include "zoom/VideoAutoZoomTrackingError.h"

namespace morvane {

QString VideoAutoZoomTrackingError::errorDescription() const {
    switch (which) {
    case Case::stalePath:
        return QStringLiteral("Кадрирование, раскладка или интервал слежения изменены. "
                              "Повторите отслеживание объекта перед экспортом.");
    }
    return {};
}

} // namespace morvane
