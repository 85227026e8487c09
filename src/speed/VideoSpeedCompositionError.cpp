/*
 * Gives each reason for a failed speed composition its Russian text for display.
 */
#include "speed/VideoSpeedCompositionError.h"

namespace morvane {

QString VideoSpeedCompositionError::errorDescription() const {
    switch (which) {
    case Case::invalidClock:
        return QStringLiteral(
            "Не удалось построить шкалу ускорения. Проверьте её диапазон и скорость.");
    case Case::tooManySegments:
        return QStringLiteral(
            "Слишком много переходов ускорения или аудио. Сократите диапазон обработки.");
    case Case::unavailableTrack:
        return QStringLiteral("Не удалось подготовить видеодорожку для ускорения.");
    case Case::invalidAudio:
        return QStringLiteral("Не удалось подготовить звук для ускорения.");
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // when a new case lacks a text.
    return {};
}

} // namespace morvane
