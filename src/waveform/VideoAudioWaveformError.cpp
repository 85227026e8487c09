/*
 * Supplies the one fixed user-facing message of the waveform error, whatever its case.
 */
#include "waveform/VideoAudioWaveformError.h"

namespace morvane::VideoAudioWaveformService {

QString WaveformError::errorDescription() const {
    return QStringLiteral("Не удалось прочитать аудиоволну подготовленного файла.");
}

} // namespace morvane::VideoAudioWaveformService
