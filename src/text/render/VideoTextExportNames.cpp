#include "text/render/VideoTextExportNames.h"

#include <algorithm>

namespace morvane {

std::vector<const VideoTextOverlay*>
VideoTextExportNames::visibleTexts(std::span<const VideoTextOverlay> texts, double start,
                                   double end) {
    std::vector<const VideoTextOverlay*> visible;
    for (const VideoTextOverlay& text : texts)
        if (text.intersects(start, end) && !text.text.isEmpty())
            visible.push_back(&text);
    return visible;
}

bool VideoTextExportNames::hasGlass(const VideoTextOverlay& text) {
    return text.style.backgroundEnabled &&
           text.style.backgroundMode == VideoTextBackgroundMode::blur;
}

bool VideoTextExportNames::subjectInFront(const VideoTextOverlay& text) {
    return text.foreground && text.foreground->region.enabled;
}

bool VideoTextExportNames::blurAnimates(const VideoTextOverlay& text) {
    return text.enterAnimation == VideoTextEnterAnimation::blurFade ||
           text.exitAnimation == VideoTextEnterAnimation::blurFade;
}

bool VideoTextExportNames::needsCommands(const VideoTextOverlay& text) {
    return text.trackingProjection.has_value() || blurAnimates(text);
}

std::vector<double> VideoTextExportNames::geometryTimes(const VideoTextOverlay& text) {
    std::vector<double> times;
    if (text.trackingSamples)
        for (const ReframeSample& sample : *text.trackingSamples)
            times.push_back(sample.time);
    for (const TextTrackingKey& key : text.trackingKeys)
        times.push_back(key.time);
    for (const TextTrackingRepairRange& repair : text.trackingRepairs) {
        times.push_back(repair.start);
        times.push_back(repair.end);
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

bool VideoTextExportNames::moves(const VideoTextOverlay& text) {
    return text.trackingProjection.has_value() || !geometryTimes(text).empty();
}

} // namespace morvane
