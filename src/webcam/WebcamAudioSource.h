#pragma once

#include "platform/Json.h"

#include <QString>

#include <array>
#include <utility>

namespace morvane {

// Whose sound accompanies the webcam pieces: the screencast's (every piece muted) or the
// camera's.
enum class WebcamAudioSource { screencast, camera };

template <> struct EnumNames<WebcamAudioSource> {
    static constexpr std::array values{std::pair{WebcamAudioSource::screencast, "screencast"},
                                       std::pair{WebcamAudioSource::camera, "camera"}};
};

QString webcamAudioSourceTitle(WebcamAudioSource source);

} // namespace morvane
