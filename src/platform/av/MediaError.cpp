/*
 * Words media failures in Russian from a case, a file path and a detail, and turns FFmpeg's error
 * codes into text that can serve as such a detail.
 */
#include "platform/av/MediaError.h"

extern "C" {
#include <libavutil/error.h>
}

namespace morvane::av {

MediaError::MediaError(Case errorCase, QString path, QString detail)
    : which(errorCase), file(std::move(path)), reason(std::move(detail)) {}

QString MediaError::errorDescription() const {
    // Appends only the parts that are present, giving "text (path): detail" at the fullest.
    const auto withDetail = [this](QString text) {
        if (!file.isEmpty())
            text += QStringLiteral(" (%1)").arg(file);
        if (!reason.isEmpty())
            text += QStringLiteral(": ") + reason;
        return text;
    };
    switch (which) {
    case Case::cannotOpen:
        return withDetail(QStringLiteral("Не удалось открыть медиафайл"));
    case Case::noVideoTrack:
        return withDetail(QStringLiteral("В файле нет видеодорожки"));
    case Case::noAudioTrack:
        return withDetail(QStringLiteral("В файле нет такой звуковой дорожки"));
    case Case::decodingFailed:
        return withDetail(QStringLiteral("Не удалось декодировать медиафайл"));
    // This message and the next are fixed sentences: path and detail are left out even when set.
    case Case::invalidRange:
        return QStringLiteral("Введите диапазон внутри видео, где OUT больше IN.");
    case Case::frameUnavailable:
        return QStringLiteral("Не удалось получить выбранный кадр из исходного видео.");
    case Case::writingFailed:
        return withDetail(QStringLiteral("Не удалось записать видео"));
    // The detail stands inside the sentence here; MediaAsset::describe() passes the dimensions,
    // such as "40000 × 30000".
    case Case::pictureTooLarge:
        return QStringLiteral("Кадры этого видео слишком велики для просмотра (%1).").arg(reason);
    }
    return {};
}

QString MediaError::ffmpegText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // The result can be ignored, since av_strerror() writes a generic message for codes it does
    // not know.
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

} // namespace morvane::av
