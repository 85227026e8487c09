#pragma once

#include "platform/Json.h"

#include <QByteArray>

#include <optional>

namespace morvane {

// The computed mask of a blur region at one reference time: an 8-bit grey PNG covering the
// region's pixel rectangle (0 = not masked, 255 = fully masked).
struct VideoBlurMaskSample {
    static constexpr qsizetype minimumPngBytes = 16;
    static constexpr qsizetype maximumPngBytes = 262144;

    double time = 0;
    // None: no mask was obtained for this frame.
    std::optional<QByteArray> png;
    // The analysis marked this frame for the user's review.
    bool needsReview = false;

    bool operator==(const VideoBlurMaskSample&) const = default;

    // The time within the time limit and, when a PNG is present, 16…262,144 bytes of one PNG
    // image of 1…512 pixels per side that decodes. Checks are cached by the PNG bytes.
    bool isValid() const;
};

// "time" and "needsReview" are required; "png" is Base64 text, written when present.
void to_json(Json& j, const VideoBlurMaskSample& sample);
void from_json(const Json& j, VideoBlurMaskSample& sample);

} // namespace morvane
