/*
 * Turns a failed check of a written export into the Russian message shown to the user, choosing
 * the text by the error's case and formatting the stored seconds as timecodes.
 */
#include "render/WrittenLengthError.h"

#include "core/TimecodeFormatter.h"

namespace morvane {

WrittenLengthError::WrittenLengthError(Case errorCase, double expected, double written,
                                       double keyframe)
    : which(errorCase), expected(expected), written(written), keyframe(keyframe) {}

QString WrittenLengthError::errorDescription() const {
    // The written length comes first and the promised one second, as "written вместо expected";
    // the messages about length embed this phrase whole.
    const QString lengths = TimecodeFormatter::string(written) + QStringLiteral(" вместо ") +
                            TimecodeFormatter::string(expected);
    switch (which) {
    case Case::shorter:
        return QStringLiteral("Записанный файл короче фрагмента: ") + lengths +
               QStringLiteral(". Похоже, исходное видео обрывается раньше, чем указано в нём "
                              "самом (например, загружено не полностью). Файл не сохранён. "
                              "Передвиньте OUT левее, туда, где видео ещё не оборвалось.");
    case Case::longer:
        return QStringLiteral("Записанный файл длиннее фрагмента: ") + lengths +
               QStringLiteral(". Файл не сохранён.");
    case Case::keyframeMissed:
        return QStringLiteral("Не удалось скопировать фрагмент без перекодирования так, чтобы он "
                              "начинался с ключевого кадра ") +
               TimecodeFormatter::string(keyframe) + QStringLiteral(" (получилось ") + lengths +
               QStringLiteral("). Файл не сохранён. Выберите режим «Точный срез».");
    // Here the position of the expected frame matters and not the lengths, so `lengths` stays out
    // of the message.
    case Case::startsElsewhere:
        return QStringLiteral("Записанный файл начинается не с кадра ") +
               TimecodeFormatter::string(keyframe) +
               QStringLiteral(", показанного в точке IN. Файл не сохранён.");
    }
    // Reached only with a value outside the enumerators. The switch has no default, which lets a
    // compiler warn when a new case lacks its text.
    return {};
}

} // namespace morvane
