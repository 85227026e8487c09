/*
 * Turns each reason for a failed mask analysis into the Russian message shown for it, which also
 * tells the user what to change before trying again.
 */
#include "tracking/VideoBlurMaskAnalysisError.h"

namespace morvane {

QString VideoBlurMaskAnalysisError::errorDescription() const {
    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // out a new case lacking a message. A value outside the enum falls through to the empty
    // string.
    switch (which) {
    case Case::objectNotFound:
        return QStringLiteral("Не удалось уверенно выделить объект в выбранной области. Уточните "
                              "рамку или используйте обычное размытие области.");
    case Case::cacheLimit:
        return QStringLiteral("Маски этого диапазона слишком велики. Выберите более короткий "
                              "участок и повторите расчёт.");
    case Case::rangeTooLong:
        return QStringLiteral(
            "Для размытия объекта или текста выберите участок не длиннее 10 минут.");
    case Case::tooManyManualKeys:
        return QStringLiteral("В интервале слишком много ручных ключей для расчёта маски. "
                              "Разделите эффект на более короткие фрагменты (до 1800 опорных "
                              "кадров).");
    case Case::incompleteCoverage:
        return QStringLiteral("Маска рассчитана не на всём интервале. Повторите расчёт или "
                              "выберите более короткий участок.");
    }
    return {};
}

} // namespace morvane
