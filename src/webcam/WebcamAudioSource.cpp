/*
 * Gives the Russian label for the choice between screencast and camera sound, empty for an
 * unlisted value.
 */
#include "webcam/WebcamAudioSource.h"

namespace morvane {

QString webcamAudioSourceTitle(WebcamAudioSource source) {
    switch (source) {
    case WebcamAudioSource::screencast:
        return QStringLiteral("Скринкаст");
    case WebcamAudioSource::camera:
        return QStringLiteral("Камера");
    }
    return {};
}

} // namespace morvane
