/*
 * Cuts webcam pieces at a moment in time by building a new list, leaving the given one as it was.
 */
#include "webcam/WebcamEditing.h"

#include <cmath>
#include <optional>

namespace morvane::WebcamEditing {

std::vector<VideoMediaOverlay> split(const std::vector<VideoMediaOverlay>& overlays,
                                     const QUuid& group, double time) {
    // A cut this close to a piece's bound would leave a sliver: the piece stays whole.
    constexpr double margin = 0.000001;
    if (!std::isfinite(time))
        return overlays;
    std::vector<VideoMediaOverlay> result;
    result.reserve(overlays.size() + 1);
    for (const VideoMediaOverlay& overlay : overlays) {
        // A piece from 2 to 5 cut at 3 becomes 2–3 and 3–5; a cut at 2.0000005 leaves it whole.
        const bool inside = time > overlay.start + margin && time < overlay.end - margin;
        std::optional<VideoMediaOverlay> first;
        std::optional<VideoMediaOverlay> second;
        if (overlay.webcamGroupID == group && inside) {
            first = overlay.trimmed(overlay.start, time);
            second = overlay.trimmed(time, overlay.end);
        }
        // trimmed() may return nothing; unless both halves exist the original is kept, so no part
        // is lost.
        if (!first || !second) {
            result.push_back(overlay);
            continue;
        }
        second->id = QUuid::createUuid();
        result.push_back(std::move(*first));
        result.push_back(std::move(*second));
    }
    return result;
}

} // namespace morvane::WebcamEditing
