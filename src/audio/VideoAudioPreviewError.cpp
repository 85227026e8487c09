#include "audio/VideoAudioPreviewError.h"

namespace morvane {

QString VideoAudioPreviewError::errorDescription() const {
    switch (which) {
    case Case::incompleteTimeline:
        break;
    }
    return QStringLiteral(
        "Не удалось сохранить полную временную шкалу исходного видео при подготовке звука.");
}

} // namespace morvane
