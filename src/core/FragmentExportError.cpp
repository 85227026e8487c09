/*
 * Turns the stored case into the Russian text of a refused export. Nearly all the texts share one
 * frame, built by refusal(); only a blur refusal that names a record has wording of its own.
 */
#include "core/FragmentExportError.h"

namespace morvane {

namespace {

// `what` lands in the middle of a sentence, so it is a lower-case phrase such as "с размытием";
// `advice` follows the full stop and has to be a whole sentence.
QString refusal(const QString& what, const QString& advice) {
    return QStringLiteral("Экспорт фрагментов ") + what +
           QStringLiteral(" пока не поддерживается. ") + advice;
}

} // namespace

QString FragmentExportError::errorDescription() const {
    switch (which) {
    case Case::blur:
        // A record name narrows the refusal to one region's masks, so the advice is to calculate
        // them again rather than to switch blur off.
        if (!refused.isEmpty())
            return QStringLiteral("Маска области размытия «") + refused +
                   QStringLiteral("» не покрывает всё её время в этом фрагменте. Рассчитайте "
                                  "маску этой области заново в разделе «Объект и фон».");
        return refusal(QStringLiteral("с размытием"),
                       QStringLiteral("Отключите области размытия в этом фрагменте."));
    case Case::media:
        return refusal(QStringLiteral("со вставленными изображениями и видео"),
                       QStringLiteral("Уберите вставки из этого фрагмента."));
    case Case::zoom:
        return refusal(QStringLiteral("с автоматическим и отслеживаемым зумом"),
                       QStringLiteral("Уберите зум из этого фрагмента."));
    case Case::text:
        return refusal(QStringLiteral("с текстовыми надписями"),
                       QStringLiteral("Уберите надписи из этого фрагмента."));
    case Case::dynamic:
        return refusal(QStringLiteral("с секундомерами, таймерами и счётчиками"),
                       QStringLiteral("Уберите их из этого фрагмента."));
    case Case::burnedInSubtitles:
        return refusal(QStringLiteral("с вшитыми субтитрами"),
                       QStringLiteral("Выключите вшивание субтитров для этого фрагмента."));
    case Case::speed:
        return refusal(QStringLiteral("с эффектами скорости"),
                       QStringLiteral("Отключите эффекты скорости в этом фрагменте."));
    }
    return {};
}

} // namespace morvane
