/*
 * Decides whether a stored subject mask can be applied to a media overlay, and reads and writes it
 * as JSON. The mask lives in source time while callers speak timeline time, so sourceTime and
 * covers both shift by the overlay's source offset minus its start. Pictures have no running time
 * and are handled apart. covers checks isValid itself; matchesSource needs just the tracking
 * projection and compares it with the overlay's file.
 */
#include "media/VideoMediaBackgroundRemoval.h"

#include "media/VideoMediaOverlay.h"
#include "platform/JsonReader.h"
#include "reframe/VerticalReframe.h"
#include "tools/SourceIdentity.h"
#include "tracking/VideoAutoZoom.h"
#include "tracking/VideoForegroundBaseLayout.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace morvane {

bool VideoMediaBackgroundRemoval::isValid() const {
    if (!foreground.isValid())
        return false;
    const VideoBlurRegion& region = foreground.region;
    // The mask must be measured on the bare source frame of the overlay's media: the canvas
    // cannot carry a plan, auto zooms or base layouts of the main video.
    if (!region.trackingProjection || !region.trackingProjection->geometryIdentity)
        return false;
    const TrackingCanvasState& anchor = region.trackingProjection->anchor;
    // A base layout list that is present but empty passes, the same as an absent one.
    if (anchor.plan || !anchor.autoZooms.empty() ||
        (anchor.foregroundBaseLayouts && !anchor.foregroundBaseLayouts->empty()))
        return false;
    if (foreground.outlineEnabled)
        return false;
    // The reference time is optional; when set it lies in the half-open region range, so for 2–6
    // the value 2 passes and 6 does not.
    return !referenceTime || (std::isfinite(*referenceTime) && *referenceTime >= region.start &&
                              *referenceTime < region.end);
}

double VideoMediaBackgroundRemoval::sourceTime(const VideoMediaOverlay& overlay, double t) const {
    // The whole picture shares one mask, stored at the region's start, whatever t is.
    if (overlay.kind == VideoMediaKind::image)
        return foreground.region.start;
    return t + overlay.sourceOffset - overlay.start;
}

bool VideoMediaBackgroundRemoval::covers(const VideoMediaOverlay& overlay,
                                         std::optional<double> rangeStart,
                                         std::optional<double> rangeEnd) const {
    if (!isValid())
        return false;
    // A picture is checked over the fixed range 0–1, and the requested timeline range is ignored.
    if (overlay.kind == VideoMediaKind::image)
        return foreground.covers(0, 1, std::nullopt);
    // The request is clipped to the overlay. With start 10, source offset 2 and a request of
    // 12–15, the shift is -8 and the masks must cover 4–7.
    const double s = std::max(rangeStart.value_or(overlay.start), overlay.start);
    const double e = std::min(rangeEnd.value_or(overlay.end), overlay.end);
    const double shift = overlay.sourceOffset - overlay.start;
    return foreground.covers(s + shift, e + shift, std::nullopt);
}

bool VideoMediaBackgroundRemoval::matchesSource(const VideoMediaOverlay& overlay) const {
    const auto& projection = foreground.region.trackingProjection;
    if (!projection)
        return false;
    const TrackingCanvasState& anchor = projection->anchor;
    // Comparing sizes first settles a mismatch without touching the file.
    if (anchor.sourceWidth != overlay.sourceWidth || anchor.sourceHeight != overlay.sourceHeight)
        return false;
    // A missing or unreadable file cannot match.
    return TrackingReprojection::hasSourceIdentity(overlay.sourcePath, anchor.sourceIdentity);
}

void to_json(Json& j, const VideoMediaBackgroundRemoval& removal) {
    j = Json{{"foreground", removal.foreground}};
    // The key is written only when there is a time, and from_json reads it as optional to match.
    if (removal.referenceTime)
        j["referenceTime"] = *removal.referenceTime;
}

void from_json(const Json& j, VideoMediaBackgroundRemoval& removal) {
    const ObjectReader r(j);
    removal.foreground = r.required<VideoForegroundMask>("foreground");
    removal.referenceTime = r.optional<double>("referenceTime");
}

} // namespace morvane
