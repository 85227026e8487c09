/*
 * Keeps in one place the sentence thrown when download settings are empty.
 */
#include "speech/GigaAMSetupError.h"

namespace morvane {

GigaAMSetupError GigaAMSetupError::unconfiguredBuild() {
    return GigaAMSetupError(
        QStringLiteral("В этой сборке не настроена загрузка компонентов распознавания речи."));
}

} // namespace morvane
