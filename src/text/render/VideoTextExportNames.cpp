/*
 * Decides from a text's settings whether it is drawn and which streams and commands it needs, so
 * that the graph and its command text follow the same rules.
 */
#include "text/render/VideoTextExportNames.h"

#include "text/VideoTextTrackingKeys.h"

namespace morvane {

// The pointers lead into the caller's list, which must outlive them; a text's place in the result
// is its number in stream names.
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
    // A foreground whose region is switched off counts as none.
    return text.foreground && text.foreground->region.enabled;
}

bool VideoTextExportNames::blurAnimates(const VideoTextOverlay& text) {
    return text.enterAnimation == VideoTextEnterAnimation::blurFade ||
           text.exitAnimation == VideoTextEnterAnimation::blurFade;
}

bool VideoTextExportNames::needsCommands(const VideoTextOverlay& text) {
    return text.trackingProjection.has_value() || blurAnimates(text);
}

// Not the same test as needsCommands(): a blur fade alone is no motion, while geometry times count
// only here.
bool VideoTextExportNames::moves(const VideoTextOverlay& text) {
    return text.trackingProjection.has_value() || !trackingGeometryTimes(text).empty();
}

} // namespace morvane
