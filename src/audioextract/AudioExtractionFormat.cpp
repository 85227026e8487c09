/*
 * Turns an extraction format into its raw name and back through the shared enum name helpers, and
 * into the title shown for it.
 */
#include "audioextract/AudioExtractionFormat.h"

namespace morvane {

QString rawValue(AudioExtractionFormat format) {
    return QString::fromUtf8(enumName(format));
}

QString title(AudioExtractionFormat format) {
    switch (format) {
    case AudioExtractionFormat::original:
        return QStringLiteral("Как в видео");
    case AudioExtractionFormat::mp3:
        return QStringLiteral("MP3");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

std::optional<AudioExtractionFormat> audioExtractionFormatFromRawValue(const QString& text) {
    return enumFromName<AudioExtractionFormat>(text.toStdString());
}

} // namespace morvane
