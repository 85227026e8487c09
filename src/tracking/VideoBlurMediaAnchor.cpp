/*
 * Checks, compares and serialises the link between a blur region and its source video. Validity
 * and matching are separate: matches does not check limits, and decoding does not call isValid.
 */
#include "tracking/VideoBlurMediaAnchor.h"

#include "platform/JsonReader.h"
#include "tracking/BlurGeometryRules.h"

#include <cmath>

namespace morvane {

namespace {

constexpr qsizetype maximumIdentityBytes = 16384;

} // namespace

bool VideoBlurMediaAnchor::isValid() const {
    // The limit counts UTF-8 bytes rather than characters: a Cyrillic letter takes two, so 8,192
    // of them fill it.
    if (sourceIdentity.isEmpty() || sourceIdentity.toUtf8().size() > maximumIdentityBytes)
        return false;
    return std::isfinite(sourceDelta) && std::abs(sourceDelta) <= BlurGeometryRules::timeLimit;
}

bool VideoBlurMediaAnchor::matches(const VideoBlurMediaAnchor& other) const {
    // The tolerance absorbs rounding in the delta; a NaN delta matches nothing, itself included.
    return sourceIdentity == other.sourceIdentity &&
           std::abs(sourceDelta - other.sourceDelta) < 0.000001;
}

void to_json(Json& j, const VideoBlurMediaAnchor& anchor) {
    j = Json{{"sourceIdentity", anchor.sourceIdentity}, {"sourceDelta", anchor.sourceDelta}};
}

void from_json(const Json& j, VideoBlurMediaAnchor& anchor) {
    const ObjectReader r(j);
    anchor.sourceIdentity = r.required<QString>("sourceIdentity");
    anchor.sourceDelta = r.required<double>("sourceDelta");
}

} // namespace morvane
