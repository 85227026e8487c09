/*
 * Converts a display mode to its stored name and back, and gives it a Russian title.
 */
#include "subtitles/SubtitleDisplayMode.h"

namespace morvane {

QString rawValue(SubtitleDisplayMode mode) {
    return QString::fromUtf8(enumName(mode));
}

QString title(SubtitleDisplayMode mode) {
    switch (mode) {
    case SubtitleDisplayMode::sentence:
        return QStringLiteral("Вся реплика");
    case SubtitleDisplayMode::word:
        return QStringLiteral("По одному слову");
    }
    // Reached only for a value outside the enumerators.
    return {};
}

std::optional<SubtitleDisplayMode> subtitleDisplayModeFromRawValue(const QString& text) {
    return enumFromName<SubtitleDisplayMode>(text.toStdString());
}

} // namespace morvane
