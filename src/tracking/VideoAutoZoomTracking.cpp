/*
 * Checks, samples and serialises the path of a tracked zoom. The geometry lives in the blur
 * region; this code adds smoothing between its samples, the search for unsure stretches, and
 * comparisons that tell whether the canvas and the source files are still those the path was made
 * for. isValid builds on hasRenderableGeometry, and firstReviewTime is reviewTime over the whole
 * region. Decoding checks structure only, so ranges and limits hold only once isValid has passed.
 */
#include "tracking/VideoAutoZoomTracking.h"

#include "platform/GraphemeCount.h"
#include "platform/JsonReader.h"
#include "platform/TimeBracket.h"
#include "reframe/VerticalReframe.h"
#include "tracking/TextTrackingMotion.h"
#include "tracking/TrackingProjection.h"

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

bool isUnit(double value) {
    return std::isfinite(value) && value >= 0 && value <= 1;
}

} // namespace

bool VideoAutoZoomTracking::operator==(const VideoAutoZoomTracking&) const = default;

bool VideoAutoZoomTracking::hasRenderableGeometry() const {
    return region.hasRenderableGeometry() && region.mode == VideoBlurMode::rectangle &&
           region.samples && !region.samples->empty() && isUnit(targetX) && isUnit(targetY);
}

bool VideoAutoZoomTracking::isValid() const {
    // The geometry test runs first and already demands a non-empty sample list, a rectangle region
    // and a target within 0…1.
    if (!hasRenderableGeometry() || !region.isValid())
        return false;
    if (!region.trackingProjection || !region.trackingProjection->isValid())
        return false;
    if (analysisPlan && !analysisPlan->isValid())
        return false;
    if (importedSourceIdentities.size() > maximumImportedSourceCount)
        return false;
    for (const auto& [path, identity] : importedSourceIdentities) {
        // A string never has more graphemes than UTF-16 units, so a path whose size is within the
        // limit needs no grapheme count. Only longer paths pay for the walk.
        if (path.isEmpty() || (path.size() > maximumImportedPathLength &&
                               graphemeCount(path) > maximumImportedPathLength))
            return false;
        if (graphemeCount(identity) != 64)
            return false;
    }
    return true;
}

// Starts from the region's own linear path and replaces it only where smoothing applies; every
// case that cannot be smoothed returns that raw centre unchanged.
ReframeSample::Center VideoAutoZoomTracking::center(double t) const {
    const ReframeSample::Center raw = region.trackingCenter(t, false);
    if (!smoothMotion || !region.samples || region.samples->size() < 3)
        return raw;
    const std::vector<ReframeSample>& samples = region.samples->vector();
    // Written as a negation so that a NaN time also takes the raw path. The strict bounds leave a
    // sample on both sides of t, which the lo + 1 below relies on.
    if (!(samples.front().time < t && t < samples.back().time))
        return raw;

    const std::size_t lo =
        timeBracket(samples, t, [](const ReframeSample& sample) { return sample.time; });
    const std::size_t hi = lo + 1;
    // An unsure sample holds its centre and an incoming centre marks a jump. Blending across
    // either would slide the picture where the path stands still or cuts.
    if (!samples[lo].confident || !samples[hi].confident || samples[hi].incomingCenter)
        return raw;

    // This predicate reports no boundary for any pair of times.
    const auto noBoundary = [](double, double) { return false; };
    const ReframeSample::Center from = TextTrackingMotion::center(samples, lo, noBoundary);
    const ReframeSample::Center to = TextTrackingMotion::center(samples, hi, noBoundary);
    // Linear share of the way between the two smoothed centres: with samples at 2.0 and 2.5, t =
    // 2.1 gives u = 0.2, so x from 0.4 to 0.5 yields 0.42.
    const double u = (t - samples[lo].time) / (samples[hi].time - samples[lo].time);
    const ReframeSample::Center smoothed{from.x + (to.x - from.x) * u,
                                         from.y + (to.y - from.y) * u};
    if (!std::isfinite(smoothed.x) || !std::isfinite(smoothed.y))
        return raw;
    return smoothed;
}

std::optional<double> VideoAutoZoomTracking::firstReviewTime() const {
    return reviewTime(region.start, region.end);
}

// Sample i answers for the time from its own to the next sample's, the last one up to region.end.
// With an unsure sample at 4 and the next at 6, the window (5, 8) returns 5 and (6, 8) skips that
// stretch, as touching ends do not overlap.
std::optional<double> VideoAutoZoomTracking::reviewTime(double a, double b) const {
    if (!region.samples)
        return std::nullopt;
    const std::vector<ReframeSample>& samples = region.samples->vector();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double next = i + 1 < samples.size() ? samples[i + 1].time : region.end;
        if (!samples[i].confident && b > samples[i].time && a < next)
            return std::max(a, samples[i].time);
    }
    return std::nullopt;
}

bool VideoAutoZoomTracking::matches(const TrackingCanvasState& canvas) const {
    return region.trackingProjection && region.trackingProjection->target == canvas &&
           region.trackingProjection->covers(region.start, region.end);
}

bool VideoAutoZoomTracking::matchesImportedSources(
    const std::map<QString, QString>& identities) const {
    // The whole maps are compared, so an added, removed or changed file each breaks the match.
    return importedSourceIdentities == identities;
}

void to_json(Json& j, const VideoAutoZoomTracking& tracking) {
    // Starting from an object writes an empty map as {}, which from_json accepts; it refuses any
    // value that is not an object.
    Json identities = Json::object();
    for (const auto& [path, identity] : tracking.importedSourceIdentities)
        identities[path.toStdString()] = identity;
    j = Json{{"region", tracking.region},
             {"targetX", tracking.targetX},
             {"targetY", tracking.targetY},
             {"smoothMotion", tracking.smoothMotion},
             {"importedSourceIdentities", identities}};
    if (tracking.analysisPlan)
        j["analysisPlan"] = *tracking.analysisPlan;
    if (tracking.layoutInvalidated)
        j["layoutInvalidated"] = *tracking.layoutInvalidated;
}

void from_json(const Json& j, VideoAutoZoomTracking& tracking) {
    const ObjectReader r(j);
    tracking.region = r.required<VideoBlurRegion>("region");
    tracking.analysisPlan = r.optional<VerticalReframe>("analysisPlan");
    tracking.targetX = r.required<double>("targetX");
    tracking.targetY = r.required<double>("targetY");
    tracking.smoothMotion = r.required<bool>("smoothMotion");
    tracking.layoutInvalidated = r.optional<bool>("layoutInvalidated");
    // This member is read from the raw JSON below, so its presence is tested by hand before j.at.
    if (!r.has("importedSourceIdentities"))
        throw JsonError("importedSourceIdentities", "required member is missing");
    const Json& identities = j.at("importedSourceIdentities");
    if (!identities.is_object())
        throw JsonError("importedSourceIdentities", "expected an object");
    // Entries from an earlier use of the object would otherwise mix with the decoded ones.
    tracking.importedSourceIdentities.clear();
    for (const auto& [path, identity] : identities.items()) {
        try {
            tracking.importedSourceIdentities[QString::fromStdString(path)] =
                decode<QString>(identity);
        } catch (const JsonError& e) {
            // The error is wrapped from the inside out, first with the path and then with the
            // member, so its location names the failing entry.
            throw e.insideMember(path).insideMember("importedSourceIdentities");
        }
    }
}

} // namespace morvane
