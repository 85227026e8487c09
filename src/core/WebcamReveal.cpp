/*
 * Computes how strongly the camera is enlarged at a moment, cuts and moves reveals along the
 * timeline, and converts them to and from JSON. The start and end say when a reveal acts; the
 * envelope, which falls back to them when absent, says where its ramps lie. Reading checks no
 * ranges, which is left to isValid().
 */
#include "core/WebcamReveal.h"

#include "core/VideoMediaZoom.h"

#include "platform/JsonReader.h"
#include "platform/crypto/Digest.h"

#include <bit>
#include <cstdint>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// 365 × 24 × 3600.
constexpr double kYearLimit = 31'536'000;

} // namespace

bool WebcamReveal::isValid() const {
    for (double v : {start, end, coverage, rampIn, rampOut}) {
        if (!std::isfinite(v))
            return false;
    }
    if (!(start >= 0 && start < end && end <= kYearLimit))
        return false;
    if (presentation == WebcamPresentation::inset)
        return false;
    if (coverage < 0.4 || coverage > 0.95)
        return false;
    if (rampIn < 0.01 || rampIn > 10 || rampOut < 0.01 || rampOut > 10)
        return false;
    // Envelope bounds may be negative: a reveal of 10–20 cut at 15 and moved by −15 starts at 0
    // with its envelope at −5.
    for (const std::optional<double>& bound : {envelopeStart, envelopeEnd}) {
        if (bound && (!std::isfinite(*bound) || std::abs(*bound) > kYearLimit))
            return false;
    }
    return envelopeStart.value_or(start) < envelopeEnd.value_or(end);
}

double WebcamReveal::weight(double t) const {
    if (!std::isfinite(t) || t < start || t >= end)
        return 0;
    const double a = envelopeStart.value_or(start);
    const double b = envelopeEnd.value_or(end);
    // With an envelope of 3 and ramps of 2 and 4, k is 0.5, so the ramps become 1 and 2 and meet
    // without overlapping.
    const double k = std::min((b - a) / (rampIn + rampOut), 1.0);
    // A degenerate envelope gives an infinite or undefined ratio; the easing clamps it.
    const double in = VideoMediaZoom::ease((t - a) / (rampIn * k));
    const double out = VideoMediaZoom::ease((b - t) / (rampOut * k));
    return std::min(in, out);
}

std::optional<WebcamReveal> WebcamReveal::shifted(double offset, double clipStart,
                                                  double clipEnd) const {
    const double lo = std::max(clipStart, start);
    const double hi = std::min(clipEnd, end);
    // Negated so that a NaN clip bound also gives none.
    if (!(lo < hi))
        return std::nullopt;
    WebcamReveal copy = *this;
    copy.start = offset + lo;
    copy.end = offset + hi;
    // Taken from the whole reveal, not from the cut: 10–20 clipped to 15–18 and moved by 5 acts in
    // 20–23 with the envelope 15–25.
    copy.envelopeStart = offset + envelopeStart.value_or(start);
    copy.envelopeEnd = offset + envelopeEnd.value_or(end);
    return copy;
}

QUuid WebcamReveal::retimingID(double offset) const {
    if (offset == 0)
        return id;
    // The exact text decides the derived id, so another letter case, separator or number format
    // would change the ids of moved copies.
    const QString text = id.toString(QUuid::WithoutBraces).toUpper() + u':' +
                         QString::number(std::bit_cast<std::uint64_t>(offset));
    // The first 16 bytes of the digest become the id as they are.
    const QByteArray digest = QByteArray::fromHex(Digest::sha256(text.toUtf8()).toLatin1());
    return QUuid::fromRfc4122(digest.left(16));
}

void to_json(Json& j, const WebcamReveal& reveal) {
    j = Json{{"id", reveal.id},
             {"start", reveal.start},
             {"end", reveal.end},
             {"presentation", reveal.presentation},
             {"coverage", reveal.coverage},
             {"rampIn", reveal.rampIn},
             {"rampOut", reveal.rampOut}};
    if (reveal.envelopeStart)
        j["envelopeStart"] = *reveal.envelopeStart;
    if (reveal.envelopeEnd)
        j["envelopeEnd"] = *reveal.envelopeEnd;
}

void from_json(const Json& j, WebcamReveal& reveal) {
    const ObjectReader r(j);
    reveal.id = r.required<QUuid>("id");
    reveal.start = r.required<double>("start");
    reveal.end = r.required<double>("end");
    reveal.presentation = r.required<WebcamPresentation>("presentation");
    reveal.coverage = r.required<double>("coverage");
    reveal.rampIn = r.required<double>("rampIn");
    reveal.rampOut = r.required<double>("rampOut");
    reveal.envelopeStart = r.optional<double>("envelopeStart");
    reveal.envelopeEnd = r.optional<double>("envelopeEnd");
}

} // namespace morvane
