#pragma once

#include "platform/CowOptional.h"
#include "platform/CowVector.h"
#include "platform/Json.h"
#include "tracking/VideoAutoZoom.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace morvane {

struct VerticalReframe;

// The description of a text track's canvas that projects of older versions digested into a
// text's tracking signature: the source's size and duration, the plan as masks see it and the
// zooms without viewports. Written only, to recognise those signatures.
struct LegacyVideoTextContext {
    std::int64_t width = 0;
    std::int64_t height = 0;
    double duration = 0;
    CowOptional<VerticalReframe> plan;
    CowVector<VideoAutoZoom> zooms;

    // SHA-256 of the canonical JSON text, 64 lower-case hex digits; "" when it cannot be
    // written (a number that is not finite).
    QString digest() const;
};

void to_json(Json& j, const LegacyVideoTextContext& context);

} // namespace morvane
