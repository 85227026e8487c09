/*
 * Validates one mask sample and converts it to and from JSON. Decoding checks only the Base64
 * form; time, size and image content are judged by isValid, which leaves the costly image check to
 * the shared cache.
 */
#include "tracking/VideoBlurMaskSample.h"

#include "platform/JsonReader.h"
#include "tracking/BlurGeometryRules.h"
#include "tracking/VideoBlurMaskValidation.h"

namespace morvane {

bool VideoBlurMaskSample::isValid() const {
    if (!BlurGeometryRules::isWithinTimeLimit(time))
        return false;
    if (!png)
        return true;
    // The size limits come before the cache lookup, which has to hash the bytes and may decode
    // them.
    if (png->size() < minimumPngBytes || png->size() > maximumPngBytes)
        return false;
    return VideoBlurMaskValidation::shared().isValidPng(*png);
}

void to_json(Json& j, const VideoBlurMaskSample& sample) {
    j = Json{{"time", sample.time}, {"needsReview", sample.needsReview}};
    if (sample.png)
        j["png"] = sample.png->toBase64().toStdString();
}

void from_json(const Json& j, VideoBlurMaskSample& sample) {
    const ObjectReader r(j);
    sample.time = r.required<double>("time");
    if (const auto text = r.optional<std::string>("png")) {
        // By default Qt skips characters that are not Base64; with this flag damaged text fails
        // instead of yielding altered bytes.
        auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(*text),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw JsonError("png", "malformed Base64 data");
        sample.png = *decoded;
    } else {
        sample.png.reset();
    }
    sample.needsReview = r.required<bool>("needsReview");
}

} // namespace morvane
