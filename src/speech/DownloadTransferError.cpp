/*
 * Words a failed download in one of two ways, depending on whether an unreachable host was
 * recorded.
 */
#include "speech/DownloadTransferError.h"

#include "speech/SpeechRuntimeSettings.h"

namespace morvane {

QString DownloadTransferError::errorDescription() const {
    // Both values go in through one arg() call, so a "%2" inside the file name is not taken for a
    // place marker.
    if (!offline)
        return QStringLiteral("Не удалось загрузить %1: %2").arg(name, why);
    return QStringLiteral("Нет подключения к интернету: компьютер не может связаться с %1. Когда "
                          "подключение появится, повторите установку: подготовка загрузит %2. "
                          "Среду распознавания речи, которая уже есть на этом компьютере, можно "
                          "выбрать без интернета кнопкой «Локальная среда…» в разделе "
                          "«Субтитры».")
        .arg(*offline, SpeechRuntimeSettings::compiledIn().downloadSummary());
}

} // namespace morvane
