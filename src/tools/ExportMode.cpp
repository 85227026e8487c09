/*
 * Gives each export mode its stored name and its Russian wording, and reads a stored name back
 * through the same EnumNames table.
 */
#include "tools/ExportMode.h"

namespace morvane {

QString rawValue(ExportMode mode) {
    return QString::fromUtf8(enumName(mode));
}

QString title(ExportMode mode) {
    switch (mode) {
    case ExportMode::lossless:
        return QStringLiteral("Без потерь");
    case ExportMode::precise:
        return QStringLiteral("Точный срез");
    }
    // Reached only by a value outside the enumeration; a mode added without a case above gets an
    // empty title.
    return {};
}

QString detailText(ExportMode mode) {
    switch (mode) {
    case ExportMode::lossless:
        return QStringLiteral(
            "Исходные кодеки и все дорожки. Начало по предыдущему ключевому кадру.");
    case ExportMode::precise:
        return QStringLiteral(
            "Точные границы. H.264 / AAC в MP4, с перекодированием видео и аудио.");
    }
    return {};
}

std::optional<ExportMode> exportModeFromRawValue(const QString& text) {
    return enumFromName<ExportMode>(text.toStdString());
}

} // namespace morvane
