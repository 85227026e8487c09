/*
 * Converts an alignment outcome to and from its raw name, both through the one EnumNames table so
 * that the two directions agree, and supplies the separate wording shown to the user.
 */
#include "audioreplace/AudioReplacementMatch.h"

namespace morvane {

QString rawValue(AudioReplacementMatch match) {
    return QString::fromUtf8(enumName(match));
}

QString title(AudioReplacementMatch match) {
    switch (match) {
    case AudioReplacementMatch::matched:
        return QStringLiteral("Совпадение найдено");
    case AudioReplacementMatch::ambiguous:
        return QStringLiteral("Нужна проверка позиции");
    case AudioReplacementMatch::unmatched:
        return QStringLiteral("Совпадение не найдено");
    case AudioReplacementMatch::silent:
        return QStringLiteral("Только тишина");
    case AudioReplacementMatch::failed:
        return QStringLiteral("Не удалось прочитать");
    }
    // Reached only by a value outside the enumerators, which gets a null string.
    return {};
}

std::optional<AudioReplacementMatch> audioReplacementMatchFromRawValue(const QString& text) {
    return enumFromName<AudioReplacementMatch>(text.toStdString());
}

} // namespace morvane
