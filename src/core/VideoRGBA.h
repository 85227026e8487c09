#pragma once

#include "platform/Json.h"

#include <cstddef>

namespace morvane {

// One colour, not premultiplied; every component in 0…1.
struct VideoRGBA {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    static const VideoRGBA white;
    static const VideoRGBA black;

    bool operator==(const VideoRGBA&) const = default;

    // Every component finite and in 0…1 (−0 counts as 0).
    bool isValid() const;
};

inline constexpr VideoRGBA VideoRGBA::white{1, 1, 1, 1};
inline constexpr VideoRGBA VideoRGBA::black{0, 0, 0, 1};

void to_json(Json& j, const VideoRGBA& value);
// All four components are required.
void from_json(const Json& j, VideoRGBA& value);

} // namespace morvane

template <> struct std::hash<morvane::VideoRGBA> {
    std::size_t operator()(const morvane::VideoRGBA& value) const noexcept;
};
