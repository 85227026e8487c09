#include "text/editing/VideoTextEditing.h"

#include "document/FeatureTable.h"
#include "editor/EditorContext.h"
#include "editor/EditorViewModel.h"

#include <algorithm>

namespace morvane {

VideoTextEditing::VideoTextEditing(EditorContext& editorContext) : context(editorContext) {}

CowVector<VideoTextOverlay> VideoTextEditing::previewVideoTexts() const {
    const CowVector<VideoTextOverlay>& texts =
        context.document.selectionValue(FeatureTable::entry<VideoTextOverlay>());
    if (std::none_of(texts.begin(), texts.end(), [](const VideoTextOverlay& text) {
            return text.trackingBox.has_value() || text.foreground.has_value();
        }))
        return texts;
    std::vector<VideoTextOverlay> shown;
    shown.reserve(texts.size());
    for (VideoTextOverlay text : texts) {
        text.foreground.reset();
        if (text.trackingBox) {
            text.centerX = std::clamp(text.centerX, 0.0, 1.0);
            text.centerY = std::clamp(text.centerY, 0.0, 1.0);
            text.trackingBox.reset();
            text.trackingSamples.reset();
            text.trackingContextSignature.reset();
            text.trackingKeys = {};
            text.trackingRepairs.clear();
            text.trackingProjection.reset();
        }
        shown.push_back(std::move(text));
    }
    return CowVector<VideoTextOverlay>(std::move(shown));
}

} // namespace morvane
