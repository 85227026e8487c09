/*
 * Supplies the Russian title of a fit mode; a value outside the enumerators gives an empty string.
 */
#include "reframe/SmartFitMode.h"

namespace morvane {

QString smartFitModeTitle(SmartFitMode mode) {
    switch (mode) {
    case SmartFitMode::fill:
        return QStringLiteral("Заполнить");
    case SmartFitMode::fit:
        return QStringLiteral("Вписать целиком");
    }
    return {};
}

} // namespace morvane
