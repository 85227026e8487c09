/*
 * Declares the text animations with their string names, a list of them all and a label lookup. A
 * new enumerator has to be added by hand to the enum, the names, the list and the switch in
 * title().
 */
#pragma once

#include "platform/Json.h"

#include <QString>

#include <array>

namespace morvane {

// The animation of a text's entry, and of its exit.
enum class VideoTextEnterAnimation { none, scale, bounce, blurFade };

// These names are separate from the displayed titles, so rewording a title leaves them unchanged.
template <> struct EnumNames<VideoTextEnterAnimation> {
    static constexpr std::array values{std::pair{VideoTextEnterAnimation::none, "none"},
                                       std::pair{VideoTextEnterAnimation::scale, "scale"},
                                       std::pair{VideoTextEnterAnimation::bounce, "bounce"},
                                       std::pair{VideoTextEnterAnimation::blurFade, "blurFade"}};
};

inline constexpr std::array allVideoTextEnterAnimations{
    VideoTextEnterAnimation::none, VideoTextEnterAnimation::scale, VideoTextEnterAnimation::bounce,
    VideoTextEnterAnimation::blurFade};

QString title(VideoTextEnterAnimation animation);

} // namespace morvane
