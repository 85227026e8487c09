/*
 * Turns a timing source into its stored text and back through the EnumNames table, so both
 * directions share one spelling.
 */
#include "subtitles/SubtitleWordTimingSource.h"

namespace morvane {

QString rawValue(SubtitleWordTimingSource source) {
    return QString::fromUtf8(enumName(source));
}

std::optional<SubtitleWordTimingSource> subtitleWordTimingSourceFromRawValue(const QString& text) {
    return enumFromName<SubtitleWordTimingSource>(text.toStdString());
}

} // namespace morvane
