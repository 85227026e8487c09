#pragma once

#include "platform/Json.h"

#include <QString>

#include <array>
#include <optional>

namespace morvane {

// What an extraction writes: a stream copy of the chosen audio stream in a container that suits
// its codec, or an MP3. The raw value is also its id; `allAudioExtractionFormats` is the order in
// which the choices are offered.
enum class AudioExtractionFormat { original, mp3 };

template <> struct EnumNames<AudioExtractionFormat> {
    static constexpr std::array values{std::pair{AudioExtractionFormat::original, "original"},
                                       std::pair{AudioExtractionFormat::mp3, "mp3"}};
};

inline constexpr std::array allAudioExtractionFormats{AudioExtractionFormat::original,
                                                      AudioExtractionFormat::mp3};

QString rawValue(AudioExtractionFormat format);
QString title(AudioExtractionFormat format);
// Exact, case-sensitive; any other text is no format.
std::optional<AudioExtractionFormat> audioExtractionFormatFromRawValue(const QString& text);

} // namespace morvane
